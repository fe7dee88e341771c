// Shared formatters for amounts and dates ("es-MX"). Dates are read digit by digit: the
// JavaScript date parser takes a date-only text as UTC midnight (the previous day in Mexico),
// and WebKit's parser refuses the database's "YYYY-MM-DD HH:MM:SS".
import { esPesos } from './pesos';

/** Formats `amount` in `currency` ("MXN" when empty or absent): $1,234.50, -$0.50. A currency
 *  text that is no currency code gives the plain number with 2 to 3 decimals and the text. A
 *  negative amount that rounds to zero (a float sum's leftover) shows no minus sign. */
export function formatMoney(amount: number, currency?: string | null): string {
  const cur = currency || 'MXN';
  try {
    return new Intl.NumberFormat('es-MX', { style: 'currency', currency: cur, signDisplay: 'negative' }).format(amount);
  } catch {
    const n = new Intl.NumberFormat('es-MX', {
      minimumFractionDigits: 2,
      maximumFractionDigits: 3,
      signDisplay: 'negative',
    }).format(amount);
    return `${n} ${cur}`;
  }
}

/** A net balance in pesos with its sign always written: "+$1,234.50", "-$1,234.50", "+$0.00" for
 *  what rounds to zero. The negative one is the page's one way of writing a negative amount. */
export function formatSaldo(amount: number): string {
  const texto = formatMoney(amount);
  return texto.startsWith('-') ? texto : `+${texto}`;
}

/** An amount in its own currency, through formatMoney: pesos (esPesos, or no currency stated) as
 *  "$1,160.00", any other currency with its code ("USD 1,160.00"), read in any case. */
export function formatMoneyEn(amount: number, moneda: string | null | undefined): string {
  return formatMoney(amount, esPesos(moneda) ? 'MXN' : (moneda ?? '').trim().toUpperCase());
}

/** An amount of a CFDI in its own currency; null for an amount of 0 in "XXX", the SAT's code for
 *  no currency, which a payment CFDI carries (its amounts are those of its payment complement):
 *  the formatter would write "¤0.00" in the window and "XXX 0.00" elsewhere. */
export function importeCfdi(importe: number, moneda: string | null | undefined): string | null {
  if ((moneda ?? '').trim().toUpperCase() === 'XXX' && importe === 0) return null;
  return formatMoneyEn(importe, moneda);
}

/** What stands for the total of a CFDI without an amount (importeCfdi). */
export function sinImporte(tipo: string): string {
  return tipo === 'Pago' ? 'Sin importe (pago)' : 'Sin importe';
}

const MESES_RFC2822: Record<string, number> = {
  jan: 0, feb: 1, mar: 2, apr: 3, may: 4, jun: 5, jul: 6, aug: 7, sep: 8, oct: 9, nov: 10, dec: 11,
};

function offsetMinutes(zone: string): number | null {
  if (zone === 'Z' || zone === 'GMT' || zone === 'UT' || zone === 'UTC') return 0;
  const m = /^([+-])(\d{2}):?(\d{2})$/.exec(zone);
  if (!m) return null;
  const v = Number(m[2]) * 60 + Number(m[3]);
  return m[1] === '-' ? -v : v;
}

function instant(y: number, mo: number, d: number, h: number, mi: number, s: number, offset: number): Date {
  return new Date(Date.UTC(y, mo, d, h, mi, s) - offset * 60_000);
}

/** A calendar date: the local day a text names (local fields of the returned Date). */
interface Dia {
  year: number;
  month: number; // 1-12
  day: number;
}

/** Reads a date text as an instant. Handles ISO dates and date-times (without a zone: local
 *  time; with Z or an offset: that instant), database times "YYYY-MM-DD HH:MM:SS" (UTC) and
 *  RFC 2822 dates; null when the text is none of these. */
export function parseInstant(text: string): Date | null {
  const t = text.trim();
  let m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (m) return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?$/.exec(t);
  if (m) {
    const [y, mo, d, h, mi, s] = [m[1], m[2], m[3], m[4], m[5], m[6] ?? '0'].map(Number);
    if (m[7] === undefined) return new Date(y, mo - 1, d, h, mi, s);
    const off = offsetMinutes(m[7]);
    return off === null ? null : instant(y, mo - 1, d, h, mi, s, off);
  }
  m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(t);
  if (m) {
    const [y, mo, d, h, mi, s] = m.slice(1, 7).map(Number);
    return instant(y, mo - 1, d, h, mi, s, 0);
  }
  m = /^(?:[A-Za-z]{3},\s*)?(\d{1,2})\s+([A-Za-z]{3})\s+(\d{4})\s+(\d{2}):(\d{2})(?::(\d{2}))?\s+(\S+)$/.exec(t);
  if (m) {
    const mo = MESES_RFC2822[m[2].toLowerCase()];
    const off = offsetMinutes(m[7]);
    if (mo === undefined || off === null) return null;
    return instant(Number(m[3]), mo, Number(m[1]), Number(m[4]), Number(m[5]), Number(m[6] ?? '0'), off);
  }
  return null;
}

function diaDe(text: string): Dia | null {
  // A date-only text, or a date-time without a zone, is its own calendar date in every zone.
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)?$/.exec(text.trim());
  if (m) return { year: Number(m[1]), month: Number(m[2]), day: Number(m[3]) };
  const d = parseInstant(text);
  if (!d || Number.isNaN(d.getTime())) return null;
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() };
}

const dos = (n: number) => String(n).padStart(2, '0');

/** dd/mm/yyyy of a date text ("" for an empty text); a text that is no date is shown as it is. */
export function formatDate(text: string | null | undefined): string {
  if (!text) return '';
  const dia = diaDe(text);
  if (!dia) return text;
  return `${dos(dia.day)}/${dos(dia.month)}/${String(dia.year).padStart(4, '0')}`;
}

/** Whole days from the start of today (local midnight) to the instant `text` names, rounded
 *  up; NaN when the text is no date. */
export function daysUntil(text: string, now: Date = new Date()): number {
  const d = parseInstant(text);
  if (!d) return Number.NaN;
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.ceil((d.getTime() - midnight.getTime()) / 86_400_000) + 0;
}

export const MESES = [
  'Enero', 'Febrero', 'Marzo', 'Abril', 'Mayo', 'Junio',
  'Julio', 'Agosto', 'Septiembre', 'Octubre', 'Noviembre', 'Diciembre',
];

/** A whole number or a count with the es-MX digit grouping: 1,234,567. */
export function formatEntero(n: number): string {
  return n.toLocaleString('es-MX');
}

/** A count with its noun in number: "1 XML", "2 XMLs", "1 nuevo importado". The figure is
 *  written by `escribir` (plain digits unless told). */
export function cuenta(n: number, uno: string, varios: string, escribir: (n: number) => string = String): string {
  return `${escribir(n)} ${n === 1 ? uno : varios}`;
}

/** The file name at the end of a path ("/home/ana/FIEL/ana.cer" gives "ana.cer"): what tells a
 *  chosen .cer from a .key when the field is too narrow for the whole path. */
export const nombreArchivo = (ruta: string) => ruta.slice(ruta.lastIndexOf('/') + 1);
