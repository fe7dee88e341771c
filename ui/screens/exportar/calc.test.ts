import { describe, expect, it } from 'vitest';
import {
  libroConceptos,
  libroConceptosColumna,
  libroIeps,
  libroImpuestos,
  libroNominaDesglosada,
  redondear2,
  redondearTasa,
  SIN_CONCEPTOS,
  SIN_DESGLOSE,
  SIN_IEPS,
  SIN_IMPUESTOS,
  SinDatos,
  textoTasa,
  type ConceptoDetalle,
  type ImpuestoDetalle,
  type NominaDesglosadaRow,
} from './calc';

const concepto = (uuid: string, clave: string, descripcion: string, importe: number): ConceptoDetalle => ({
  uuid,
  fecha: '2024-05-10T12:00:00',
  tipo_cfdi: 'Ingreso',
  serie: 'A',
  folio: '1',
  rfc_emisor: 'E',
  nombre_emisor: 'Emisor',
  rfc_receptor: 'R',
  nombre_receptor: 'Receptor',
  moneda: 'MXN',
  tipo_cambio: 1,
  clave_prod_serv: clave,
  descripcion,
  cantidad: 1.005,
  clave_unidad: 'H87',
  unidad: '',
  valor_unitario: importe,
  importe,
  descuento: 0,
});

const impuesto = (tipo: string, tasa: number, base: number, importe: number, tr = 'Traslado'): ImpuestoDetalle => ({
  uuid: 'U1',
  fecha: '2024-05-10T12:00:00',
  tipo_cfdi: 'Ingreso',
  rfc_emisor: 'E',
  nombre_emisor: 'Emisor',
  rfc_receptor: 'R',
  nombre_receptor: 'Receptor',
  subtotal: 100,
  total: 116,
  moneda: 'MXN',
  tipo_impuesto: tipo,
  traslado_retencion: tr,
  tasa,
  base_impuesto: base,
  importe,
});

describe('an empty feed', () => {
  it.each([
    ['concepts by row', () => libroConceptos([], 'X', '2024'), SIN_CONCEPTOS],
    ['concepts by column', () => libroConceptosColumna([], 'X', '2024'), SIN_CONCEPTOS],
    ['taxes', () => libroImpuestos([], 'X', '2024'), SIN_IMPUESTOS],
    ['IEPS', () => libroIeps([], 'X', '2024'), SIN_IEPS],
    ['payroll breakdown', () => libroNominaDesglosada([], 'X', '2024'), SIN_DESGLOSE],
  ])('%s: says so, no workbook', (_n, construir, texto) => expect(construir).toThrow(new SinDatos(texto)));
});

describe('rounding', () => {
  it.each([
    [2.675, 2.68],
    [1.005, 1],
    [0.265, 0.27],
    [100.005, 100.01],
    [-12.345, -12.34],
    [0, 0],
  ])('redondear2(%s) = %s', (x, r) => expect(redondear2(x)).toBe(r));

  it.each([
    [0.0125, 0.0125],
    [0.16, 0.16],
    [0.106667, 0.106667],
    [0.1066666666, 0.106667],
    [0.265, 0.265],
  ])('a rate %s is written %s', (x, r) => expect(redondearTasa(x)).toBe(r));

  it.each([
    [0.08, '8%'],
    [0.265, '27%'],
    [0.27, '27%'],
    [0.3, '30%'],
    [0.0125, '1%'],
  ])('IEPS rate %s reads %s', (x, t) => expect(textoTasa(x)).toBe(t));
});

describe('concepts', () => {
  it('rows: one per line, dates as dd/mm/yyyy, amounts in cents', () => {
    const libro = libroConceptos([concepto('U1', '01010101', 'Uno', 10.005)], '', '');
    expect(libro.archivo).toBe('Conceptos__.xlsx');
    expect(libro.hojas[0]).toMatchObject({ nombre: 'Conceptos', ajustar: true });
    expect(libro.hojas[0].registros[0]).toMatchObject({ Fecha: '10/05/2024', Cantidad: 1, Importe: 10.01, Unidad: '' });
  });

  it('pivot: later equal keys replace, keys cut at 60 units, union of columns in first-seen order', () => {
    const largo = 'D'.repeat(70);
    const feed = [
      concepto('U1', '111', 'Uno', 1),
      concepto('U1', '111', 'Uno', 2),
      concepto('U2', '222', largo, 3),
      concepto('U2', '222', largo + 'X', 4),
      concepto('U2', '111', 'Uno', 5),
    ];
    const [hoja] = libroConceptosColumna(feed, 'R', '2024').hojas;
    expect(hoja.nombre).toBe('Conceptos Columna');
    const clave2 = `[222] ${largo}`.slice(0, 60);
    expect(hoja.registros).toHaveLength(2);
    expect(hoja.registros[0]['[111] Uno']).toBe(2);
    expect(hoja.registros[0][clave2]).toBeUndefined();
    expect(hoja.registros[1][clave2]).toBe(4);
    const union: string[] = [];
    for (const r of hoja.registros) for (const k of Object.keys(r)) if (!union.includes(k)) union.push(k);
    expect(union).toEqual(['UUID', 'Fecha', 'Tipo', 'RFC_Emisor', 'Emisor', 'RFC_Receptor', 'Receptor', '[111] Uno', clave2]);
  });
});

describe('taxes', () => {
  it('splits by tax, keeps unknown codes in "Todos" only, rounds the rate to 6 decimals', () => {
    const feed = [impuesto('ISR', 0.0125, 100, 1.25, 'Retencion'), impuesto('IVA', 0.16, 100, 16), impuesto('008', 0.1, 1, 1)];
    const libro = libroImpuestos(feed, 'R', '2024');
    expect(libro.archivo).toBe('Impuestos_R_2024.xlsx');
    expect(libro.hojas.map((h) => [h.nombre, h.registros.length])).toEqual([
      ['Todos', 3],
      ['IVA', 1],
      ['ISR', 1],
    ]);
    expect(libro.hojas[0].registros[0].Tasa).toBe(0.0125);
  });

  it('IEPS by rate: detail and one summary row per exact rate, ascending', () => {
    const feed = [
      impuesto('IEPS', 0.27, 10, 2.7),
      impuesto('IEPS', 0.265, 100.005, 26.5),
      impuesto('IEPS', 0.265, 100, 26.5, 'Retencion'),
      impuesto('IVA', 0.16, 100, 16),
    ];
    const libro = libroIeps(feed, 'R', '2024');
    expect(libro.archivo).toBe('IEPS_MultiTasa_R_2024.xlsx');
    expect(libro.hojas[0].nombre).toBe('IEPS Detalle');
    expect(libro.hojas[0].registros.map((r) => r.Tasa_IEPS)).toEqual(['27%', '27%', '27%']);
    expect(libro.hojas[1].registros).toEqual([
      { Tasa: '27%', Num_CFDIs: 2, Base_Total: 200.01, Importe_Total: 53 },
      { Tasa: '27%', Num_CFDIs: 1, Base_Total: 10, Importe_Total: 2.7 },
    ]);
    expect(() => libroIeps([impuesto('IVA', 0.16, 1, 1)], '', '')).toThrow(SIN_IEPS);
  });
});

describe('payroll breakdown', () => {
  const linea = (rfc: string, categoria: string, v: Partial<NominaDesglosadaRow>): NominaDesglosadaRow => ({
    uuid: 'U',
    fecha: '2024-05-15T00:00:00',
    rfc_emisor: 'E',
    nombre_receptor: `Nombre ${rfc}`,
    rfc_receptor: rfc,
    curp_trabajador: 'CURP',
    fecha_pago: '2024-05-15',
    tipo_nomina: 'O',
    version_nomina: '1.2',
    categoria,
    tipo_concepto: '001',
    concepto: 'Sueldo',
    importe_gravado: 0,
    importe_exento: 0,
    importe: 0,
    ...v,
  });

  it('perceptions, deductions and a summary per worker from unrounded sums', () => {
    const feed = [
      linea('A', 'Percepcion', { importe_gravado: 100.005 }),
      linea('A', 'Percepcion', { importe_gravado: 0.004, importe_exento: 0.001 }),
      linea('A', 'Deduccion', { importe: 10 }),
      linea('', 'Percepcion', { importe_exento: 5, nombre_receptor: '' }),
    ];
    const libro = libroNominaDesglosada(feed, 'E', '2024');
    expect(libro.archivo).toBe('Nomina_Desglosada_E_2024.xlsx');
    expect(libro.hojas.map((h) => h.nombre)).toEqual(['Percepciones', 'Deducciones', 'Resumen Trabajadores']);
    expect(libro.hojas[0].registros[0]).toMatchObject({
      Fecha: '15/05/2024',
      Fecha_Pago: '15/05/2024',
      Tipo_Nómina: 'O',
      Importe_Gravado: 100.01,
      Total: 100.01,
    });
    expect(libro.hojas[2].registros).toEqual([
      {
        RFC_Trabajador: 'A',
        Trabajador: 'Nombre A',
        Total_Percepciones: 100.01,
        Total_Deducciones: 10,
        Total_Otros_Pagos: 0,
        Neto: 90.01,
      },
      { RFC_Trabajador: '', Trabajador: '', Total_Percepciones: 5, Total_Deducciones: 0, Total_Otros_Pagos: 0, Neto: 5 },
    ]);
  });

  it('the net paid adds the other payments, as the CFDI total does; each line keeps its complement type', () => {
    // 11,000 + 1,500 + 1,500 - 1,450.43 + 123.45 = 12,673.02, the CFDI's total.
    const feed = [
      linea('A', 'Percepcion', { importe_gravado: 11000 }),
      linea('A', 'Percepcion', {
        tipo_nomina: 'E', tipo_concepto: '002', concepto: 'Gratificación anual', importe_gravado: 1500, importe_exento: 1500,
      }),
      linea('A', 'OtroPago', { tipo_concepto: '002', concepto: 'Subsidio para el empleo', importe: 123.45 }),
      linea('A', 'Deduccion', { tipo_concepto: '002', concepto: 'ISR', importe: 1450.43 }),
      linea('B', 'OtroPago', { tipo_concepto: '002', concepto: 'Subsidio para el empleo', importe: 0.005 }),
    ];
    const libro = libroNominaDesglosada(feed, '', '');
    expect(libro.hojas.map((h) => h.nombre)).toEqual(['Percepciones', 'Deducciones', 'Otros Pagos', 'Resumen Trabajadores']);
    expect(libro.hojas[0].registros.map((r) => [r.Tipo_Nómina, r.Concepto, r.Total])).toEqual([
      ['O', 'Sueldo', 11000],
      ['E', 'Gratificación anual', 3000],
    ]);
    expect(libro.hojas[2].registros).toEqual([
      expect.objectContaining({ Tipo_Nómina: 'O', Tipo_OtroPago: '002', Concepto: 'Subsidio para el empleo', Importe: 123.45 }),
      expect.objectContaining({ RFC_Trabajador: 'B', Importe: 0.01 }),
    ]);
    expect(Object.keys(libro.hojas[2].registros[0]).slice(9)).toEqual(['Tipo_OtroPago', 'Concepto', 'Importe']);
    expect(libro.hojas[3].registros).toEqual([
      {
        RFC_Trabajador: 'A',
        Trabajador: 'Nombre A',
        Total_Percepciones: 14000,
        Total_Deducciones: 1450.43,
        Total_Otros_Pagos: 123.45,
        Neto: 12673.02,
      },
      { RFC_Trabajador: 'B', Trabajador: 'Nombre B', Total_Percepciones: 0, Total_Deducciones: 0, Total_Otros_Pagos: 0.01, Neto: 0.01 },
    ]);
  });

  it('perceptions only: no deductions sheet; nothing: refused with its text', () => {
    const libro = libroNominaDesglosada([linea('A', 'Percepcion', { importe_gravado: 1 })], '', '');
    expect(libro.hojas.map((h) => h.nombre)).toEqual(['Percepciones', 'Resumen Trabajadores']);
    expect(() => libroNominaDesglosada([], '', '')).toThrow(SIN_DESGLOSE);
  });
});
