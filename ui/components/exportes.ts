// A workbook as the screens build it from the rows they hold: sheets of row records (column
// header → value, in column order), each with optional widths of its first columns.

export type ValorCelda = string | number;
export type Fila = Record<string, ValorCelda>;

export interface HojaExport {
  nombre: string;
  registros: Fila[];
  /** Widths in characters of the first columns; absent: the writer's default. */
  anchos?: number[];
  /** Widths fitted to the first record's keys and the values. */
  ajustar?: boolean;
}

export interface LibroExport {
  hojas: HojaExport[];
  archivo: string;
}

/** Sum of `campo` over `filas`, from 0, in order. */
export function suma<T>(filas: T[], campo: (f: T) => number): number {
  let s = 0;
  for (const f of filas) s += campo(f);
  return s;
}

/** An amount in whole cents, an exact half away from zero. The core's sums carry float noise
 *  (1.005 is held as 1.00499…), so the amount is first read to 15 significant digits. */
export function centavos(v: number): number {
  return Math.sign(v) * Math.round(Number((Math.abs(v) * 100).toPrecision(15))) + 0;
}

/** Serie/folio as the tables show it: "A-12", "12", or "" when both are empty. */
export function serieFolio(serie: string | null | undefined, folio: string | null | undefined): string {
  if (serie) return `${serie}-${folio ?? ''}`;
  return folio ?? '';
}
