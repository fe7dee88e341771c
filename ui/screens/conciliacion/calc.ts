// Conciliación PPD: the shown rows, the state counts and amounts over all rows, the ageing of
// what is still owed, the totals of the shown rows, and the workbook. A row's amounts are in its
// invoice's currency; every sum is in pesos, each invoice at its own exchange rate.
import { parseInstant } from '../../lib/format';
import { enPesos, esPesos } from '../../lib/pesos';
import { suma, type LibroExport } from '../../components/exportes';

export interface ConciliacionRow {
  uuid_ppd: string;
  fecha: string;
  serie: string;
  folio: string;
  rfc_emisor: string;
  nombre_emisor: string;
  rfc_receptor: string;
  nombre_receptor: string;
  total: number;
  moneda: string;
  tipo_cambio: number;
  total_pagado: number;
  saldo_insoluto: number;
  num_pagos: number;
  ultimo_pago: string;
  estado: string;
}

export const ESTADOS = ['Pagado', 'Parcial', 'Pendiente'] as const;
export type Estado = (typeof ESTADOS)[number];

/** One of a row's amounts in pesos, at its invoice's exchange rate. */
export const pesos = (f: ConciliacionRow, importe: number) => enPesos(importe, f.moneda, f.tipo_cambio);

export function filasVisibles(filas: ConciliacionRow[], filtro: string): ConciliacionRow[] {
  return filtro === '' ? filas : filas.filter((f) => f.estado === filtro);
}

export interface PorEstado {
  cuantos: number;
  /** "Pendiente": the balances owed; "Pagado" and "Parcial": the invoice totals. */
  monto: number;
}

/** Counts and amounts per state over all rows (whatever the filter shows). */
export function porEstado(filas: ConciliacionRow[]): Record<Estado, PorEstado> {
  const out = {} as Record<Estado, PorEstado>;
  for (const e of ESTADOS) {
    const de = filas.filter((f) => f.estado === e);
    out[e] = {
      cuantos: de.length,
      monto: suma(de, (f) => pesos(f, e === 'Pendiente' ? f.saldo_insoluto : f.total)),
    };
  }
  return out;
}

export function totalesVisibles(filas: ConciliacionRow[]) {
  return {
    total: suma(filas, (f) => pesos(f, f.total)),
    pagado: suma(filas, (f) => pesos(f, f.total_pagado)),
    saldo: suma(filas, (f) => pesos(f, f.saldo_insoluto)),
  };
}

export const CUBETAS = ['≤ 30 días', '31–60 días', '61–90 días', '> 90 días'] as const;
const DIA_MS = 86_400_000;

/** Whole days from the invoice's date (local time) to `ahora`; null when the date is unreadable. */
export function diasDesde(fecha: string, ahora: Date): number | null {
  const d = parseInstant(fecha);
  if (!d || Number.isNaN(d.getTime())) return null;
  return Math.floor((ahora.getTime() - d.getTime()) / DIA_MS);
}

export function cubeta(fecha: string, ahora: Date): number {
  const dias = diasDesde(fecha, ahora);
  if (dias === null) return 3;
  if (dias <= 30) return 0;
  if (dias <= 60) return 1;
  if (dias <= 90) return 2;
  return 3;
}

/** What a state card's amount counts: a "Pendiente" invoice has had no payment at all, so its
 *  amount is a balance nothing has reduced; the partly paid balances are aged beside it. */
export function etiquetaMontoEstado(e: (typeof ESTADOS)[number]): string {
  return e === 'Pendiente' ? 'Saldo sin ningún pago:' : 'Monto total:';
}

/** The ageing panel's heading: it counts every balance still owed, partial ones included, so it
 *  says so rather than repeat the "Pendiente" card's word over a different figure. */
export const TITULO_ANTIGUEDAD = 'Antigüedad del saldo por cobrar (pendientes y parciales)';

/** The ageing of receivables over all rows that still owe something: the pending ones and the
 *  partly paid ones (their balance is owed as much as a pending invoice's). */
export function antiguedad(filas: ConciliacionRow[], ahora: Date): PorEstado[] {
  const out = CUBETAS.map(() => ({ cuantos: 0, monto: 0 }));
  for (const f of filas) {
    if (f.estado !== 'Pendiente' && f.estado !== 'Parcial') continue;
    const c = out[cubeta(f.fecha, ahora)];
    c.cuantos += 1;
    c.monto += pesos(f, f.saldo_insoluto);
  }
  return out;
}

export function libroConciliacion(filas: ConciliacionRow[], rfc: string, anio: string): LibroExport {
  return {
    hojas: [
      {
        nombre: 'Conciliación PPD',
        registros: filas.map((f) => ({
          UUID: f.uuid_ppd,
          Fecha: f.fecha,
          Serie: f.serie,
          Folio: f.folio,
          'RFC Emisor': f.rfc_emisor,
          Emisor: f.nombre_emisor,
          'RFC Receptor': f.rfc_receptor,
          Receptor: f.nombre_receptor,
          'Total Factura': f.total,
          Moneda: f.moneda,
          // The rate the sums used: pesos are at 1 whatever rate the CFDI states.
          'Tipo Cambio': esPesos(f.moneda) ? 1 : f.tipo_cambio,
          'Total Pagado': f.total_pagado,
          'Saldo Insoluto': f.saldo_insoluto,
          'Núm. Pagos': f.num_pagos,
          'Último Pago': f.ultimo_pago,
          Estado: f.estado,
        })),
        anchos: [38, 12, 6, 8, 14, 30, 14, 30, 14, 6, 10, 14, 14, 10, 12, 10],
      },
    ],
    archivo: `Conciliacion_PPD_${rfc}_${anio}.xlsx`,
  };
}
