// Exportar Excel: the five workbooks built from the core's detail feeds.
import { formatDate } from '../../lib/format';
import type { Fila, LibroExport } from '../../components/exportes';
import { redondear2 } from '../../lib/xlsx';

export interface ConceptoDetalle {
  uuid: string;
  fecha: string;
  tipo_cfdi: string;
  serie: string;
  folio: string;
  rfc_emisor: string;
  nombre_emisor: string;
  rfc_receptor: string;
  nombre_receptor: string;
  moneda: string;
  tipo_cambio: number;
  clave_prod_serv: string;
  descripcion: string;
  cantidad: number;
  clave_unidad: string;
  unidad: string;
  valor_unitario: number;
  importe: number;
  descuento: number;
}

export interface ImpuestoDetalle {
  uuid: string;
  fecha: string;
  tipo_cfdi: string;
  rfc_emisor: string;
  nombre_emisor: string;
  rfc_receptor: string;
  nombre_receptor: string;
  subtotal: number;
  total: number;
  moneda: string;
  tipo_impuesto: string;
  traslado_retencion: string;
  tasa: number;
  base_impuesto: number;
  importe: number;
}

export interface NominaDesglosadaRow {
  uuid: string;
  fecha: string;
  rfc_emisor: string;
  nombre_receptor: string;
  rfc_receptor: string;
  curp_trabajador: string;
  fecha_pago: string;
  /** The type ("O", "E") of the payroll complement the line came from. */
  tipo_nomina: string;
  version_nomina: string;
  /** "Percepcion", "Deduccion" or "OtroPago" (such as the employment subsidy). */
  categoria: string;
  tipo_concepto: string;
  concepto: string;
  importe_gravado: number;
  importe_exento: number;
  importe: number;
}

export { redondear2 };

/** A rate with 6 decimals: 0.0125 stays 0.0125 (2 decimals would write it 0.01). */
export const redondearTasa = (n: number) => Math.round(n * 1e6) / 1e6;

export const SIN_CONCEPTOS = 'No se encontraron conceptos para los filtros seleccionados.';
export const SIN_IMPUESTOS = 'No se encontraron impuestos para los filtros seleccionados.';
export const SIN_IEPS = 'No se encontraron registros de IEPS para los filtros seleccionados.';
export const SIN_DESGLOSE =
  'No se encontraron percepciones/deducciones desglosadas. Reimporta los XMLs de nómina para actualizar la BD.';

/** Thrown by a builder when its feed holds nothing to export; the screen shows the text. */
export class SinDatos extends Error {}

const archivo = (base: string, rfc: string, anio: string) => `${base}_${rfc}_${anio}.xlsx`;

// A feed with nothing in it is said so, never saved as an empty workbook.
export function libroConceptos(feed: ConceptoDetalle[], rfc: string, anio: string): LibroExport {
  if (feed.length === 0) throw new SinDatos(SIN_CONCEPTOS);
  const registros = feed.map((c) => ({
    UUID: c.uuid,
    Fecha: formatDate(c.fecha),
    Tipo: c.tipo_cfdi,
    Serie: c.serie,
    Folio: c.folio,
    RFC_Emisor: c.rfc_emisor,
    Emisor: c.nombre_emisor,
    RFC_Receptor: c.rfc_receptor,
    Receptor: c.nombre_receptor,
    Moneda: c.moneda,
    Tipo_Cambio: c.tipo_cambio,
    Clave_ProdServ: c.clave_prod_serv,
    Descripcion: c.descripcion,
    Cantidad: redondear2(c.cantidad),
    Clave_Unidad: c.clave_unidad,
    Unidad: c.unidad,
    Valor_Unitario: redondear2(c.valor_unitario),
    Importe: redondear2(c.importe),
    Descuento: redondear2(c.descuento),
  }));
  return { hojas: [{ nombre: 'Conceptos', registros, ajustar: true }], archivo: archivo('Conceptos', rfc, anio) };
}

/** One row per CFDI, one column per concept key ("[clave] descripción", first 60 UTF-16 units);
 *  a later line with the same key replaces the amount. Columns: the union in order of first
 *  appearance. */
export function libroConceptosColumna(feed: ConceptoDetalle[], rfc: string, anio: string): LibroExport {
  if (feed.length === 0) throw new SinDatos(SIN_CONCEPTOS);
  const porUuid = new Map<string, Fila>();
  for (const c of feed) {
    let r = porUuid.get(c.uuid);
    if (!r) {
      r = {
        UUID: c.uuid,
        Fecha: formatDate(c.fecha),
        Tipo: c.tipo_cfdi,
        RFC_Emisor: c.rfc_emisor,
        Emisor: c.nombre_emisor,
        RFC_Receptor: c.rfc_receptor,
        Receptor: c.nombre_receptor,
      };
      porUuid.set(c.uuid, r);
    }
    r[`[${c.clave_prod_serv}] ${c.descripcion}`.slice(0, 60)] = redondear2(c.importe);
  }
  return {
    hojas: [{ nombre: 'Conceptos Columna', registros: [...porUuid.values()], ajustar: true }],
    archivo: archivo('Conceptos_Columna', rfc, anio),
  };
}

export function libroImpuestos(feed: ImpuestoDetalle[], rfc: string, anio: string): LibroExport {
  if (feed.length === 0) throw new SinDatos(SIN_IMPUESTOS);
  const registros = feed.map((i) => ({
    UUID: i.uuid,
    Fecha: formatDate(i.fecha),
    Tipo_CFDI: i.tipo_cfdi,
    RFC_Emisor: i.rfc_emisor,
    Emisor: i.nombre_emisor,
    RFC_Receptor: i.rfc_receptor,
    Receptor: i.nombre_receptor,
    Subtotal: redondear2(i.subtotal),
    Total: redondear2(i.total),
    Moneda: i.moneda,
    Impuesto: i.tipo_impuesto,
    Tipo: i.traslado_retencion,
    Tasa: redondearTasa(i.tasa),
    Base: redondear2(i.base_impuesto),
    Importe: redondear2(i.importe),
  }));
  const hojas = [{ nombre: 'Todos', registros, ajustar: true }];
  for (const imp of ['IVA', 'ISR', 'IEPS']) {
    const de = registros.filter((r) => r.Impuesto === imp);
    if (de.length > 0) hojas.push({ nombre: imp, registros: de, ajustar: true });
  }
  return { hojas, archivo: archivo('Impuestos', rfc, anio) };
}

/** 0.08 → "8%", 0.265 → "27%" (a half going up). */
export const textoTasa = (tasa: number) => `${Math.round(tasa * 100)}%`;

export function libroIeps(feed: ImpuestoDetalle[], rfc: string, anio: string): LibroExport {
  const ieps = feed.filter((i) => i.tipo_impuesto === 'IEPS');
  if (ieps.length === 0) throw new SinDatos(SIN_IEPS);
  const detalle = ieps.map((i) => ({
    UUID: i.uuid,
    Fecha: formatDate(i.fecha),
    RFC_Emisor: i.rfc_emisor,
    Emisor: i.nombre_emisor,
    RFC_Receptor: i.rfc_receptor,
    Receptor: i.nombre_receptor,
    Tipo: i.traslado_retencion,
    Tasa_IEPS: textoTasa(i.tasa),
    Base: redondear2(i.base_impuesto),
    Importe_IEPS: redondear2(i.importe),
  }));
  const porTasa = new Map<number, { n: number; base: number; importe: number }>();
  for (const i of ieps) {
    const t = porTasa.get(i.tasa) ?? { n: 0, base: 0, importe: 0 };
    t.n += 1;
    t.base += i.base_impuesto;
    t.importe += i.importe;
    porTasa.set(i.tasa, t);
  }
  const resumen = [...porTasa.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([tasa, t]) => ({
      Tasa: textoTasa(tasa),
      Num_CFDIs: t.n,
      Base_Total: redondear2(t.base),
      Importe_Total: redondear2(t.importe),
    }));
  return {
    hojas: [
      { nombre: 'IEPS Detalle', registros: detalle, ajustar: true },
      { nombre: 'IEPS por Tasa', registros: resumen, ajustar: true },
    ],
    archivo: archivo('IEPS_MultiTasa', rfc, anio),
  };
}

export function libroNominaDesglosada(feed: NominaDesglosadaRow[], rfc: string, anio: string): LibroExport {
  if (feed.length === 0) throw new SinDatos(SIN_DESGLOSE);
  const comunes = (n: NominaDesglosadaRow) => ({
    UUID: n.uuid,
    Fecha: formatDate(n.fecha),
    Fecha_Pago: formatDate(n.fecha_pago),
    Tipo_Nómina: n.tipo_nomina,
    Version: n.version_nomina,
    RFC_Emisor: n.rfc_emisor,
    RFC_Trabajador: n.rfc_receptor,
    Trabajador: n.nombre_receptor,
    CURP: n.curp_trabajador,
  });
  const percepciones = feed.filter((n) => n.categoria === 'Percepcion');
  const deducciones = feed.filter((n) => n.categoria === 'Deduccion');
  const otrosPagos = feed.filter((n) => n.categoria === 'OtroPago');
  const hojas = [];
  if (percepciones.length > 0)
    hojas.push({
      nombre: 'Percepciones',
      ajustar: true,
      registros: percepciones.map((n) => ({
        ...comunes(n),
        Tipo_Percepcion: n.tipo_concepto,
        Concepto: n.concepto,
        Importe_Gravado: redondear2(n.importe_gravado),
        Importe_Exento: redondear2(n.importe_exento),
        Total: redondear2(n.importe_gravado + n.importe_exento),
      })),
    });
  if (deducciones.length > 0)
    hojas.push({
      nombre: 'Deducciones',
      ajustar: true,
      registros: deducciones.map((n) => ({
        ...comunes(n),
        Tipo_Deduccion: n.tipo_concepto,
        Concepto: n.concepto,
        Importe: redondear2(n.importe),
      })),
    });
  if (otrosPagos.length > 0)
    hojas.push({
      nombre: 'Otros Pagos',
      ajustar: true,
      registros: otrosPagos.map((n) => ({
        ...comunes(n),
        Tipo_OtroPago: n.tipo_concepto,
        Concepto: n.concepto,
        Importe: redondear2(n.importe),
      })),
    });
  // What the worker was paid, as the CFDI's total says: perceptions less deductions plus the
  // other payments (the employment subsidy among them).
  const trabajadores = new Map<string, { nombre: string; per: number; ded: number; otros: number }>();
  for (const n of feed) {
    let t = trabajadores.get(n.rfc_receptor);
    if (!t) {
      t = { nombre: n.nombre_receptor ?? '', per: 0, ded: 0, otros: 0 };
      trabajadores.set(n.rfc_receptor, t);
    }
    if (n.categoria === 'Percepcion') t.per += n.importe_gravado + n.importe_exento;
    else if (n.categoria === 'Deduccion') t.ded += n.importe;
    else if (n.categoria === 'OtroPago') t.otros += n.importe;
  }
  hojas.push({
    nombre: 'Resumen Trabajadores',
    ajustar: true,
    registros: [...trabajadores.entries()].map(([rfcT, t]) => ({
      RFC_Trabajador: rfcT,
      Trabajador: t.nombre,
      Total_Percepciones: redondear2(t.per),
      Total_Deducciones: redondear2(t.ded),
      Total_Otros_Pagos: redondear2(t.otros),
      Neto: redondear2(t.per - t.ded + t.otros),
    })),
  });
  return { hojas, archivo: archivo('Nomina_Desglosada', rfc, anio) };
}
