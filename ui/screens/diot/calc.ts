// DIOT: the period, the search, the totals over all lines, the two number formats, what each
// line could not declare, the comparison with the VAT report and the workbook.
import { MESES, formatEntero, formatMoney } from '../../lib/format';
import { suma, type LibroExport } from '../../components/exportes';

/** A line as obtener_diot gives it; it goes back to generar_txt_diot whole, all 53 fields. The
 *  fields after `iva_retenido` here are the core's notes for the screen (the file ignores them). */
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
  iva_acred_16?: number;
  iva_acred_rfn?: number;
  iva_acred_rfs?: number;
  devoluciones_16?: number;
  devoluciones_rfn?: number;
  devoluciones_rfs?: number;
  base_no_objeto?: number;
  /** "", "norte", "sur" or "norte y sur": the border region of the 8 % acts. */
  region_8?: string;
  /** A CFDI at 8 % was issued outside the border states: the northern region was assumed. */
  region_8_supuesta?: boolean;
  devoluciones_no_declaradas?: number;
  iva_no_declarado?: number;
  valor_no_declarado?: number;
  retencion_no_declarada?: number;
  tasa_cero_sin_factor?: number;
  /** Per rate section ("16", "rfn", "rfs"), what it could not declare, beside the value of its
   *  acts and all its refunds. */
  no_declarado_por_seccion?: NoDeclaradoSeccion[];
  /** IVA of lines stored without their rate, or with a 3.2 rate written as a fraction taken for
   *  percent (CFDI 3.2 read by an earlier version): not declared. */
  iva_sin_tasa?: number;
  lineas_sin_tasa?: number;
  /** Rate-0 lines of CFDIs that state no factor (CFDI 3.2): declared at 0 %. */
  tasa_cero_cfdi_32?: number;
  /** Lines whose CFDI states no base: IVA ÷ rate was used. */
  bases_calculadas?: number;
  /** Credit notes at 8 % whose region came from the month's 8 % purchases, or from their own
   *  place of issue, since no stored related CFDI gave it. */
  notas_region_mes?: number;
  notas_region_propia?: number;
  /** CFDI 3.2 stored with their type as written by an earlier version: a credit note among them
   *  counted as a purchase. */
  cfdi_32_sin_tipo?: number;
  /** No amount of the line goes into the file. */
  sin_montos?: boolean;
  [campo: string]: unknown;
}

export interface NoDeclaradoSeccion {
  seccion: string;
  valor: number;
  devoluciones: number;
  devoluciones_no_declaradas: number;
  iva_no_declarado: number;
}

const n = (v: number | undefined) => v ?? 0;

/** "una línea" or "3 líneas". */
const cuantas = (k: number, uno: string, varios: string) => (k === 1 ? `una ${uno}` : `${formatEntero(k)} ${varios}`);

const SECCIONES: Record<string, string> = {
  '16': 'a 16 %',
  rfn: 'a 8 % en la región fronteriza norte',
  rfs: 'a 8 % en la región fronteriza sur',
};

const ARCHIVO_SAT = 'El archivo del SAT no admite devoluciones mayores que el valor de los actos ni IVA negativo.';
const ART_7 = 'El IVA restituido disminuye el IVA acreditable de tu declaración del mes (art. 7 LIVA).';

/** What one rate section could not declare, and why: its own credit notes against its own
 *  purchases, never the month's as a whole. */
function notaSeccion(s: NoDeclaradoSeccion): string {
  const sec = SECCIONES[s.seccion] ?? s.seccion;
  const partes = [
    s.devoluciones_no_declaradas > 0
      ? `devoluciones, descuentos o bonificaciones por ${formatMoney(s.devoluciones_no_declaradas)}`
      : '',
    s.iva_no_declarado > 0 ? `IVA restituido por ${formatMoney(s.iva_no_declarado)}` : '',
  ].filter(Boolean);
  const porque =
    s.devoluciones_no_declaradas <= 0
      ? `El IVA de las notas de crédito del mes ${sec} excede el IVA de las compras del mes ${sec} a este proveedor.`
      : s.valor > 0
        ? `Las notas de crédito del mes ${sec} (${formatMoney(s.devoluciones)} de valor) exceden las compras del ` +
          `mes ${sec} a este proveedor (${formatMoney(s.valor)}).`
        : `Las notas de crédito del mes ${sec} (${formatMoney(s.devoluciones)} de valor) no tienen compras del ` +
          `mes ${sec} a este proveedor de las que descontarse.`;
  return [`No declarado ${sec}: ${partes.join(' e ')}.`, porque, ARCHIVO_SAT, s.iva_no_declarado > 0 ? ART_7 : '']
    .filter(Boolean)
    .join(' ');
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

/** The region the 8 % acts were declared in, as the line says it; "" without 8 % acts. */
export function regionOcho(l: DiotLinea): string {
  if (!l.region_8) return '';
  const base = `IVA 8 %: región fronteriza ${l.region_8}`;
  return l.region_8_supuesta
    ? `${base} (el código postal de expedición de algún CFDI no está en un estado fronterizo: se usó la región norte).`
    : `${base}, según el código postal de expedición del CFDI.`;
}

/** What the line could not declare and why, what had to be assumed or worked out for it, one
 *  note each, and whether it goes into the file; none when it declared it all as stated. */
export function notasLinea(l: DiotLinea): string[] {
  const notas: string[] = [];
  const secciones = l.no_declarado_por_seccion ?? [];
  for (const s of secciones) notas.push(notaSeccion(s));
  const dev = n(l.devoluciones_no_declaradas);
  const iva = n(l.iva_no_declarado);
  if (secciones.length === 0 && (dev > 0 || iva > 0)) {
    const partes = [
      dev > 0 ? `devoluciones, descuentos o bonificaciones por ${formatMoney(dev)}` : '',
      iva > 0 ? `IVA restituido por ${formatMoney(iva)}` : '',
    ].filter(Boolean);
    notas.push([`No declarado: ${partes.join(' e ')}.`, ARCHIVO_SAT, iva > 0 ? ART_7 : ''].filter(Boolean).join(' '));
  }
  if (n(l.valor_no_declarado) > 0)
    notas.push(
      `No declarado: ${formatMoney(n(l.valor_no_declarado))} de actos a tasa 0 %, exentos o no objeto que las ` +
        'notas de crédito dejan por debajo de cero; el archivo no admite valores negativos.',
    );
  if (n(l.retencion_no_declarada) > 0)
    notas.push(
      `No declarado: ${formatMoney(n(l.retencion_no_declarada))} de IVA retenido que las notas de crédito dejan ` +
        'por debajo de cero.',
    );
  const sinFactor = n(l.tasa_cero_sin_factor);
  if (sinFactor > 0)
    notas.push(
      `${sinFactor === 1 ? 'Una línea' : `${formatEntero(sinFactor)} líneas`} de IVA a tasa 0 guardada${
        sinFactor === 1 ? '' : 's'
      } sin su tipo de factor se declar${sinFactor === 1 ? 'ó' : 'aron'} como exenta${sinFactor === 1 ? '' : 's'}; ` +
        'reimporta la carpeta de XML para distinguir la tasa 0 % de lo exento.',
    );
  const sinTasa = n(l.lineas_sin_tasa);
  if (sinTasa > 0)
    notas.push(
      `No declarado: IVA por ${formatMoney(n(l.iva_sin_tasa))} de ${cuantas(sinTasa, 'línea', 'líneas')} ` +
        `guardada${sinTasa === 1 ? '' : 's'} sin su tasa o con ella mal leída: CFDI 3.2 importados con una versión ` +
        'anterior, que no leía bien la tasa de ese formato. Reimporta la carpeta de XML para declararlo.',
    );
  const sinTipo = n(l.cfdi_32_sin_tipo);
  if (sinTipo > 0)
    notas.push(
      `${sinTipo === 1 ? 'Un CFDI 3.2' : `${formatEntero(sinTipo)} CFDI 3.2`} de este proveedor se ` +
        `guard${sinTipo === 1 ? 'ó' : 'aron'} con una versión anterior, que no leía el tipo de ese formato ` +
        '(ingreso, egreso, traslado): una nota de crédito cuenta como compra y el reporte de IVA deja fuera su ' +
        'total. Reimporta la carpeta de XML para leerlo.',
    );
  const cero32 = n(l.tasa_cero_cfdi_32);
  if (cero32 > 0)
    notas.push(
      `${cero32 === 1 ? 'Una línea' : `${formatEntero(cero32)} líneas`} de IVA a tasa 0 de CFDI 3.2 se ` +
        `declar${cero32 === 1 ? 'ó' : 'aron'} a tasa 0 %: ese formato no indica el tipo de factor, así que no ` +
        'distingue lo exento.',
    );
  const calculadas = n(l.bases_calculadas);
  if (calculadas > 0)
    notas.push(
      `La base de ${cuantas(calculadas, 'línea', 'líneas')} de IVA se calculó como IVA ÷ tasa: los CFDI 3.2 y 3.3 ` +
        'no indican la base en los impuestos del comprobante. Los 3.3 la indican en sus conceptos: si se importaron ' +
        'con una versión anterior, que no la guardaba, reimporta la carpeta de XML.',
    );
  // CFDIs stored by an earlier version have no related CFDIs kept: importing them again adds them.
  const reimporta = (k: number) =>
    `Si se ${k === 1 ? 'importó' : 'importaron'} con una versión anterior, que no guardaba los CFDI relacionados, reimporta ` +
    'la carpeta de XML.';
  const delMes = n(l.notas_region_mes);
  if (delMes > 0)
    notas.push(
      `La región fronteriza de ${cuantas(delMes, 'nota', 'notas')} de crédito a 8 % se tomó de las compras a 8 % ` +
        `del mes a este proveedor, todas de esa región, pues no tiene${delMes === 1 ? '' : 'n'} guardado un CFDI ` +
        `relacionado de una sola región. ${reimporta(delMes)}`,
    );
  const propia = n(l.notas_region_propia);
  if (propia > 0)
    notas.push(
      `La región fronteriza de ${cuantas(propia, 'nota', 'notas')} de crédito a 8 % se tomó de su propio código ` +
        `postal de expedición, pues no tiene${propia === 1 ? '' : 'n'} guardado un CFDI relacionado de una sola ` +
        `región ni hay compras a 8 % del mes a este proveedor de una sola región. ${reimporta(propia)}`,
    );
  if (l.sin_montos) notas.push('No se incluye en el TXT: no tiene montos que declarar este mes.');
  return notas;
}

/** The lines that go into the batch file: those with some amount to declare. */
export const lineasTxt = (lineas: DiotLinea[]) => lineas.filter((l) => !l.sin_montos);

/** The creditable IVA the lines declare (general and border sections). */
export const ivaDeclarado = (l: DiotLinea) => n(l.iva_acred_16) + n(l.iva_acred_rfn) + n(l.iva_acred_rfs);

export interface ComparacionIva {
  /** The month's creditable IVA as the DIOT declares it, whole pesos. */
  diot: number;
  /** The VAT report's `iva_acreditable` for the month. */
  reporte: number;
  /** diot − reporte. */
  diferencia: number;
  /** Each cause of the difference with its amount; empty when both agree. */
  causas: string[];
}

/** The DIOT's creditable IVA against the VAT report's for the same month: what the file could
 *  not declare, the IVA of lines stored without their rate, the rounding of each supplier to
 *  whole pesos, and the IVA of received CFDIs the DIOT leaves out (payment receipts, payroll). */
export function compararIva(lineas: DiotLinea[], reporte: number): ComparacionIva {
  const diot = suma(lineas, ivaDeclarado);
  const diferencia = diot - reporte;
  const causas: string[] = [];
  if (Math.abs(diferencia) < 0.005) return { diot, reporte, diferencia: 0, causas };
  const noDeclarado = suma(lineas, (l) => n(l.iva_no_declarado));
  if (noDeclarado > 0)
    causas.push(
      'IVA restituido por notas de crédito que excede el de las compras del mes a su proveedor a la misma tasa y ' +
        `región, que la DIOT no declara: ${formatMoney(noDeclarado)}.`,
    );
  const sinTasa = suma(lineas, (l) => n(l.iva_sin_tasa));
  if (sinTasa !== 0)
    causas.push(
      'IVA de líneas guardadas sin su tasa o con ella mal leída (CFDI 3.2 importados con una versión anterior), que ' +
        'la DIOT no declara: ' +
        `${formatMoney(sinTasa)}.`,
    );
  const resto = diferencia - noDeclarado + sinTasa;
  // Each supplier's figure of each rate is rounded to whole pesos once: half a peso at most.
  const redondeo = lineas.length * 1.5;
  if (Math.abs(resto) >= 0.005) {
    if (Math.abs(resto) <= redondeo) causas.push(`Redondeo a pesos de cada proveedor: ${formatMoney(resto)}.`);
    else if (resto < 0)
      causas.push(
        `IVA de CFDIs recibidos que la DIOT no incluye (complementos de pago o nómina): ${formatMoney(-resto)}.`,
      );
    else causas.push(`Diferencia que la DIOT no explica: ${formatMoney(resto)}; revisa los CFDIs recibidos del mes.`);
  }
  return { diot, reporte, diferencia, causas };
}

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
          'No Objeto': n(l.base_no_objeto),
          Devoluciones: n(l.devoluciones_16) + n(l.devoluciones_rfn) + n(l.devoluciones_rfs),
          'Región 8%': l.region_8 ?? '',
          Observaciones: notasLinea(l).join(' '),
        })),
        anchos: [18, 14, 14, 40, 10, 18, 12, 10, 10, 12, 14, 12, 14, 12, 60],
      },
    ],
    archivo: `DIOT_${rfc}_${periodo}.xlsx`,
  };
}

export const archivoTxt = (rfc: string, periodo: string) => `DIOT_${rfc}_${periodo}.txt`;
