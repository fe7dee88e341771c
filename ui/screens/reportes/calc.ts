// Reportes: month labels, the zero and sign rules of the amount cells, the annual sums, the
// declaration summary, and the rows of its two workbooks.
import { nombreMes } from '../../lib/meses';
import { centavos, suma, type LibroExport } from '../../components/exportes';
import { esPesos, totalEnPesos } from '../../lib/pesos';

export interface ReporteMensual {
  mes: string;
  iva_trasladado: number;
  iva_acreditable: number;
  iva_retenido: number;
  isr_retenido: number;
  ieps_trasladado: number;
  ieps_acreditable: number;
  iva_neto: number;
  total_ingresos: number;
  total_egresos: number;
}

export interface CfdiCancelado {
  uuid: string;
  fecha: string;
  tipo: string;
  serie: string;
  folio: string;
  rfc_emisor: string;
  nombre_emisor: string;
  rfc_receptor: string;
  nombre_receptor: string;
  subtotal: number;
  total: number;
  moneda: string;
  /** The CFDI's exchange rate to pesos (1 when it states none). */
  tipo_cambio: number;
  metodo_pago: string;
}

export { centavos, nombreMes };

/** A month's amount cell: a dim dash for exactly 0, else the amount. */
export const esGuion = (v: number) => v === 0;

export type Neto = 'cero' | 'pagar' | 'favor';

/** The net VAT cell: about zero (grey), to pay (red) or a balance in favour (green, the negative
 *  amount written as every screen writes one: -$1,234.50). */
export function clasificarNeto(v: number): Neto {
  if (Math.abs(v) < 0.01) return 'cero';
  return v > 0 ? 'pagar' : 'favor';
}

export const CAMPOS_MONTO = [
  'total_ingresos',
  'total_egresos',
  'iva_trasladado',
  'iva_acreditable',
  'iva_retenido',
  'isr_retenido',
  'ieps_trasladado',
  'ieps_acreditable',
  'iva_neto',
] as const;
export type CampoMonto = (typeof CAMPOS_MONTO)[number];

export type Totales = Record<CampoMonto, number>;

/** A month as it is shown and written: each figure to the cent. */
export function mesAlCentavo(f: ReporteMensual): ReporteMensual {
  const r = { ...f };
  for (const c of CAMPOS_MONTO) r[c] = centavos(f[c]) / 100;
  return r;
}

/** The nine annual sums of the months as shown, added in cents: the annual row is the sum of
 *  the month rows above it. */
export function totalesAnuales(filas: ReporteMensual[]): Totales {
  const t = {} as Totales;
  for (const c of CAMPOS_MONTO) t[c] = suma(filas, (f) => centavos(f[c])) / 100;
  return t;
}

/** The footer shows the IEPS sums only when above 0; the other sums always. */
export const guionEnTotal = (campo: CampoMonto, v: number) =>
  (campo === 'ieps_trasladado' || campo === 'ieps_acreditable') && !(v > 0);

/** The summary's last tile, labelled after what its figure is: the VAT to remit, or the balance in
 *  favour as the amount in favour; a sum that rounds to $0.00 is neither. */
export function saldoIva(ivaNeto: number): { etiqueta: string; monto: number; tono: Neto } {
  // Rounded as the amount is written: half a cent away from zero.
  const centavos = Math.sign(ivaNeto) * Math.round(Math.abs(ivaNeto) * 100);
  if (centavos > 0) return { etiqueta: 'IVA a Enterar', monto: ivaNeto, tono: 'pagar' };
  if (centavos < 0) return { etiqueta: 'IVA a favor', monto: -ivaNeto, tono: 'favor' };
  return { etiqueta: 'IVA a Enterar', monto: 0, tono: 'cero' };
}

/** The months and their TOTAL, every amount a whole number of cents. */
export function libroIva(filas: ReporteMensual[], rfc: string, anio: string): LibroExport {
  const t = totalesAnuales(filas);
  const registro = (mes: string, periodo: string, v: Totales | ReporteMensual) => ({
    Mes: mes,
    Período: periodo,
    'Ingresos (total)': v.total_ingresos,
    'Egresos (total)': v.total_egresos,
    'IVA Trasladado': v.iva_trasladado,
    'IVA Acreditable': v.iva_acreditable,
    'IVA Retenido': v.iva_retenido,
    'ISR Retenido': v.isr_retenido,
    'IEPS Trasladado': v.ieps_trasladado,
    'IEPS Acreditable': v.ieps_acreditable,
    'IVA Neto a Pagar': v.iva_neto,
  });
  return {
    hojas: [
      {
        nombre: `IVA-ISR ${anio}`,
        registros: [...filas.map((f) => registro(nombreMes(f.mes), f.mes, mesAlCentavo(f))), registro('TOTAL', '', t)],
        anchos: [14, 10, 16, 16, 16, 16, 14, 14, 16, 16, 18],
      },
    ],
    archivo: `Reporte_IVA_ISR_${rfc}_${anio}.xlsx`,
  };
}

/** The count and the total in pesos, each CFDI at its own exchange rate; whether any is in
 *  another currency, which the screen then says. */
export function resumenCanceladas(filas: CfdiCancelado[]) {
  return {
    cuantos: filas.length,
    total: suma(filas, totalEnPesos),
    enOtraMoneda: filas.some((f) => !esPesos(f.moneda)),
  };
}

export function libroCanceladas(filas: CfdiCancelado[], rfc: string): LibroExport {
  return {
    hojas: [
      {
        nombre: 'Canceladas',
        registros: filas.map((f) => ({
          UUID: f.uuid,
          Fecha: f.fecha,
          Tipo: f.tipo,
          Serie: f.serie,
          Folio: f.folio,
          'RFC Emisor': f.rfc_emisor,
          Emisor: f.nombre_emisor,
          'RFC Receptor': f.rfc_receptor,
          Receptor: f.nombre_receptor,
          Subtotal: f.subtotal,
          Total: f.total,
          Moneda: f.moneda,
          'Método Pago': f.metodo_pago,
        })),
        anchos: [38, 12, 8, 6, 8, 14, 30, 14, 30, 12, 12, 6, 12],
      },
    ],
    archivo: `CFDIs_Cancelados_${rfc}.xlsx`,
  };
}
