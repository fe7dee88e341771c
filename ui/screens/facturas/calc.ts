// The invoice grid's rules as plain functions: which CFDIs are listed, the totals strip, the
// year options, the period presets and the exported rows.
import { cuenta, MESES } from '../../lib/format';
import { totalEnPesos } from '../../lib/pesos';
import type { Cfdi } from '../../lib/types';
import type { RegistroFila } from '../../lib/xlsx';

export type Direccion = 'Todas' | 'Emitidas' | 'Recibidas';
export type Preset = 'todo' | 'este-mes' | 'mes-anterior' | null;

export interface Filtros {
  busqueda: string;
  direccion: Direccion;
  tipo: string; // "Todos" or a type
  estatus: string; // "Todos" or a status
  anio: string; // "todos" or YYYY
  mes: string; // "todos" or 01..12
}

export const FILTROS_INICIALES: Filtros = {
  busqueda: '',
  direccion: 'Todas',
  tipo: 'Todos',
  estatus: 'Todos',
  anio: 'todos',
  mes: 'todos',
};

// A separator no one types, so a search never matches across two fields.
const SEP = '\u0000';

const textoBusqueda = (c: Cfdi) =>
  [c.uuid, c.rfc_emisor, c.nombre_emisor, c.rfc_receptor, c.nombre_receptor, c.serie ?? '', c.folio ?? '']
    .join(SEP)
    .toLowerCase();

/** The lower-cased search text of each CFDI. */
export function indiceBusqueda(cfdis: Cfdi[]): string[] {
  return cfdis.map(textoBusqueda);
}

// The search texts by list, as far as they have been built: ahead of time, a slice at a time
// after a list arrives (`prepararIndice`), the rest at once when a search needs them first.
const indices = new WeakMap<Cfdi[], string[]>();

function indiceHecho(cfdis: Cfdi[]): string[] {
  let indice = indices.get(cfdis);
  if (!indice) indices.set(cfdis, (indice = []));
  return indice;
}

/** `indiceBusqueda` of the list, built once per list. */
export function indiceDe(cfdis: Cfdi[]): string[] {
  const indice = indiceHecho(cfdis);
  for (let i = indice.length; i < cfdis.length; i++) indice.push(textoBusqueda(cfdis[i]));
  return indice;
}

/** Builds `indiceDe(cfdis)` ahead, awaiting `pausa` between slices, while `sigue()` holds. */
export async function prepararIndice(cfdis: Cfdi[], pausa: () => Promise<void>, sigue: () => boolean): Promise<void> {
  const indice = indiceHecho(cfdis);
  while (indice.length < cfdis.length && sigue()) {
    const fin = Math.min(cfdis.length, indice.length + 1000);
    for (let i = indice.length; i < fin; i++) indice.push(textoBusqueda(cfdis[i]));
    await pausa();
  }
}

/** Which CFDIs pass every filter but the direction (the totals' base), with `indice` from
 *  `indiceBusqueda` for the same list (only read when there is a search). */
function pasaSinDireccion(c: Cfdi, texto: string, f: Filtros, busqueda: string): boolean {
  if (f.tipo !== 'Todos' && c.tipo !== f.tipo) return false;
  if (f.estatus !== 'Todos' && c.estatus !== f.estatus) return false;
  if (f.anio !== 'todos') {
    if (!c.fecha || !c.fecha.startsWith(f.anio)) return false;
    if (f.mes !== 'todos' && c.fecha.slice(5, 7) !== f.mes) return false;
  }
  return busqueda === '' || texto.includes(busqueda);
}

export interface Totales {
  ingresos: number;
  gastos: number;
  nomina: number;
  neto: number;
}

/** One flag per CFDI of the list: listed in the grid or not. */
export function mascaraVisibles(cfdis: Cfdi[], indice: string[], rfc: string, f: Filtros): Uint8Array {
  return filtrar(cfdis, indice, rfc, f).mascara;
}

export interface Filtrado {
  mascara: Uint8Array;
  totales: Totales;
  /** The CFDIs passing every filter but the direction, by index, ascending. */
  base: Int32Array;
}

/** The grid's flags and the totals strip in one pass over the list (it runs per keystroke).
 *  `candidatos`, the `base` of an earlier pass over the same list whose filters were these with
 *  a search contained in this one, narrows the pass to what can still match. */
export function filtrar(cfdis: Cfdi[], indice: string[], rfc: string, f: Filtros, candidatos?: Int32Array): Filtrado {
  const mascara = new Uint8Array(cfdis.length);
  let ingresos = 0;
  let gastos = 0;
  let nomina = 0;
  const n = candidatos ? candidatos.length : rfc ? cfdis.length : 0;
  const base = new Int32Array(n);
  let nb = 0;
  if (rfc) {
    const busqueda = f.busqueda.toLowerCase();
    for (let k = 0; k < n; k++) {
      const i = candidatos ? candidatos[k] : k;
      const c = cfdis[i];
      const emisor = c.rfc_emisor === rfc;
      const receptor = c.rfc_receptor === rfc;
      if ((!emisor && !receptor) || !pasaSinDireccion(c, indice[i], f, busqueda)) continue;
      base[nb++] = i;
      if (f.direccion === 'Todas' || (f.direccion === 'Emitidas' ? emisor : receptor)) mascara[i] = 1;
      if (c.estatus !== 'Vigente') continue;
      if (c.tipo === 'Ingreso' || c.tipo === 'Egreso') {
        // A credit note undoes part of a sale or a purchase.
        const pesos = c.tipo === 'Egreso' ? -totalEnPesos(c) : totalEnPesos(c);
        if (emisor) ingresos += pesos;
        if (receptor) gastos += pesos;
      } else if (c.tipo === 'Nomina') {
        nomina += totalEnPesos(c);
      }
    }
  }
  return { mascara, totales: { ingresos, gastos, nomina, neto: ingresos - gastos - nomina }, base: base.subarray(0, nb) };
}

/** The listed CFDIs in the loaded order. */
export function filtrarFilas(cfdis: Cfdi[], rfc: string, f: Filtros, indice = indiceBusqueda(cfdis)): Cfdi[] {
  const m = mascaraVisibles(cfdis, indice, rfc, f);
  return cfdis.filter((_, i) => m[i] === 1);
}

/** The totals strip: 'Vigente' CFDIs passing the filters with the direction taken as "Todas";
 *  amounts in pesos, credit notes subtracting from the tile of their direction. */
export function calcularTotales(cfdis: Cfdi[], indice: string[], rfc: string, f: Filtros): Totales {
  return filtrar(cfdis, indice, rfc, f).totales;
}

/** Years of the whole loaded list (every RFC), newest first. */
export function opcionesAnios(cfdis: Cfdi[]): string[] {
  const s = new Set<string>();
  let previo = '';
  for (const c of cfdis) {
    // The list comes in date order: a year is cut out only where it changes.
    if (previo.length === 4 && c.fecha?.startsWith(previo)) continue;
    previo = (c.fecha ?? '').slice(0, 4);
    if (previo) s.add(previo);
  }
  return [...s].sort().reverse();
}

const dos = (n: number) => String(n).padStart(2, '0');

/** Year and month a preset selects, by the local clock. */
export function periodoPreset(preset: Exclude<Preset, null>, now: Date): { anio: string; mes: string } {
  if (preset === 'todo') return { anio: 'todos', mes: 'todos' };
  let y = now.getFullYear();
  let m = now.getMonth() + 1;
  if (preset === 'mes-anterior') {
    m -= 1;
    if (m === 0) {
      m = 12;
      y -= 1;
    }
  }
  return { anio: String(y), mes: dos(m) };
}

/** "Marzo 2024", "Año 2024", or "" without a year. */
export function etiquetaPeriodo(anio: string, mes: string): string {
  if (anio === 'todos') return '';
  if (mes === 'todos') return `Año ${anio}`;
  return `${MESES[Number(mes) - 1]} ${anio}`;
}

export const ANCHOS_EXPORT = [38, 20, 20, 10, 12, 8, 8, 14, 40, 14, 40, 8, 12, 12, 12, 6, 10, 10, 10, 12];

/** One exported row per CFDI, in the order given. */
export function filasExport(cfdis: Cfdi[]): RegistroFila[] {
  return cfdis.map((c) => ({
    UUID: c.uuid,
    Fecha: c.fecha,
    'Fecha Timbrado': c.fecha_timbrado,
    Tipo: c.tipo,
    Estatus: c.estatus,
    Serie: c.serie ?? '',
    Folio: c.folio ?? '',
    RFC_Emisor: c.rfc_emisor,
    Emisor: c.nombre_emisor,
    RFC_Receptor: c.rfc_receptor,
    Receptor: c.nombre_receptor,
    Uso_CFDI: c.uso_cfdi,
    Subtotal: c.subtotal,
    Descuento: c.descuento,
    Total: c.total,
    Moneda: c.moneda,
    Tipo_Cambio: c.tipo_cambio,
    Metodo_Pago: c.metodo_pago ?? '',
    Forma_Pago: c.forma_pago ?? '',
    Lugar_Expedicion: c.lugar_expedicion,
  }));
}

/** "CFDIs_" and the current UTC date. */
export function nombreExport(now: Date): string {
  return `CFDIs_${now.toISOString().slice(0, 10)}.xlsx`;
}

/** The import's result line: new and updated CFDIs, then the files that gave none, when any. */
export function mensajeImportacion(nuevos: number, actualizados: number, omitidos: number): string {
  const grupo = (n: number) => n.toLocaleString('es-MX');
  const base = `${cuenta(nuevos, 'nuevo', 'nuevos', grupo)} · ${cuenta(actualizados, 'actualizado', 'actualizados', grupo)}`;
  return omitidos > 0 ? `${base} · ${grupo(omitidos)} ${omitidos === 1 ? 'archivo omitido' : 'archivos omitidos'}` : base;
}
