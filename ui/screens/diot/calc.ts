// DIOT: the period, the search, the totals over all lines, the two number formats and the
// workbook.
import { MESES, formatEntero } from '../../lib/format';
import { suma, type LibroExport } from '../../components/exportes';

/** A line as obtener_diot gives it; it goes back to generar_txt_diot whole, all 53 fields. */
export interface DiotLinea {
  tipo_tercero: string;
  tipo_operacion: string;
  rfc_tercero: string;
  nombre: string;
  num_cfdi: number;
  total_operaciones: number;
  iva_16: number;
  iva_8: number;
  iva_0: number;
  iva_exento: number;
  iva_retenido: number;
  [campo: string]: unknown;
}

const dos = (n: number) => String(n).padStart(2, '0');

/** The month before the one of `hoy` (local clock), as YYYY-MM. */
export function periodoAnterior(hoy: Date): string {
  const d = new Date(hoy.getFullYear(), hoy.getMonth() - 1, 1);
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}`;
}

/** Month name and year of a period; the month part itself when it is no month 1 to 12. */
export function mesYAnio(periodo: string): { mes: string; anio: string } {
  const [anio = '', parte = ''] = periodo.split('-');
  const m = parseInt(parte, 10);
  return { mes: m >= 1 && m <= 12 ? MESES[m - 1] : parte, anio };
}

export function lineasVisibles(lineas: DiotLinea[], busqueda: string): DiotLinea[] {
  if (busqueda === '') return lineas;
  const q = busqueda.toLowerCase();
  return lineas.filter((l) => l.rfc_tercero.toLowerCase().includes(q) || l.nombre.toLowerCase().includes(q));
}

export const CAMPOS_TOTAL = [
  'num_cfdi',
  'total_operaciones',
  'iva_16',
  'iva_8',
  'iva_0',
  'iva_exento',
  'iva_retenido',
] as const;
export type TotalesDiot = Record<(typeof CAMPOS_TOTAL)[number], number>;

/** Sums over all lines (the search does not change them). */
export function totalesDiot(lineas: DiotLinea[]): TotalesDiot {
  const t = {} as TotalesDiot;
  for (const c of CAMPOS_TOTAL) t[c] = suma(lineas, (l) => l[c]);
  return t;
}

/** Whole pesos with es-MX grouping: 1,234,567. */
export const miles = formatEntero;

/** An amount cell: a dash for exactly 0. */
export const celdaMonto = (n: number) => (n === 0 ? '—' : miles(n));

/** The footer: operations and 16 % VAT always; the other sums only when above 0. */
export const celdaTotal = (campo: (typeof CAMPOS_TOTAL)[number], n: number) =>
  campo === 'num_cfdi' || campo === 'total_operaciones' || campo === 'iva_16' || n > 0 ? miles(n) : '—';

export function libroDiot(lineas: DiotLinea[], rfc: string, periodo: string): LibroExport {
  return {
    hojas: [
      {
        nombre: `DIOT ${periodo}`,
        registros: lineas.map((l) => ({
          'Tipo Tercero': l.tipo_tercero === '04' ? '04 - Nacional' : '15 - Global/Sin RFC',
          'Tipo Operación': l.tipo_operacion,
          RFC: l.rfc_tercero,
          Nombre: l.nombre,
          'Núm. CFDIs': l.num_cfdi,
          'Total Operaciones': l.total_operaciones,
          'IVA 16%': l.iva_16,
          'IVA 8%': l.iva_8,
          'IVA 0%': l.iva_0,
          Exento: l.iva_exento,
          'IVA Retenido': l.iva_retenido,
        })),
        anchos: [18, 14, 14, 40, 10, 18, 12, 10, 10, 12, 14],
      },
    ],
    archivo: `DIOT_${rfc}_${periodo}.xlsx`,
  };
}

export const archivoTxt = (rfc: string, periodo: string) => `DIOT_${rfc}_${periodo}.txt`;
