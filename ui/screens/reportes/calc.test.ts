import { describe, expect, it } from 'vitest';
import {
  centavos,
  clasificarNeto,
  saldoIva,
  esGuion,
  guionEnTotal,
  libroCanceladas,
  libroIva,
  mesAlCentavo,
  nombreMes,
  resumenCanceladas,
  totalesAnuales,
  type CfdiCancelado,
  type ReporteMensual,
} from './calc';
import { anioTrasLista, opcionesAnio } from '../../lib/anios';

const mes = (m: string, v: Partial<ReporteMensual> = {}): ReporteMensual => ({
  mes: m,
  iva_trasladado: 0,
  iva_acreditable: 0,
  iva_retenido: 0,
  isr_retenido: 0,
  ieps_trasladado: 0,
  ieps_acreditable: 0,
  iva_neto: 0,
  total_ingresos: 0,
  total_egresos: 0,
  ...v,
});

describe('month label', () => {
  it.each([
    ['2024-01', 'Enero'],
    ['2024-12', 'Diciembre'],
    ['2024-3', 'Marzo'],
    ['2024-13', '2024-13'],
    ['2024-00', '2024-00'],
    ['2024', '2024'],
    ['2024-xx', '2024-xx'],
    ['', ''],
  ])('%s → %s', (m, esperado) => expect(nombreMes(m)).toBe(esperado));
});

describe('zero and sign rules', () => {
  it.each([
    [0, 'cero'],
    [0.004, 'cero'],
    [-0.009, 'cero'],
    [0.01, 'pagar'],
    [1500, 'pagar'],
    [-0.01, 'favor'],
    [-1234.5, 'favor'],
  ] as const)('net %s is %s', (v, esperado) => expect(clasificarNeto(v)).toBe(esperado));

  it.each([
    [0, true],
    [-0, true],
    [0.001, false],
    [-5, false],
  ])('amount %s shows a dash: %s', (v, esperado) => expect(esGuion(v)).toBe(esperado));

  it.each([
    ['ieps_trasladado', 0, true],
    ['ieps_acreditable', -3, true],
    ['ieps_trasladado', 2, false],
    ['isr_retenido', 0, false],
    ['total_ingresos', 0, false],
  ] as const)('footer %s of %s shows a dash: %s', (c, v, esperado) => expect(guionEnTotal(c, v)).toBe(esperado));

  it.each([
    [3_569_051.01, { etiqueta: 'IVA a Enterar', monto: 3_569_051.01, tono: 'pagar' }],
    [-3_569_051.01, { etiqueta: 'IVA a favor', monto: 3_569_051.01, tono: 'favor' }],
    [0.004, { etiqueta: 'IVA a Enterar', monto: 0, tono: 'cero' }],
    [-0.004, { etiqueta: 'IVA a Enterar', monto: 0, tono: 'cero' }],
    [0.005, { etiqueta: 'IVA a Enterar', monto: 0.005, tono: 'pagar' }],
    [-0.005, { etiqueta: 'IVA a favor', monto: 0.005, tono: 'favor' }],
  ])('the summary tile of a net %s is labelled after its figure', (v, esperado) =>
    expect(saldoIva(v)).toEqual(esperado));
});

describe('year chain', () => {
  it.each([
    [['2024', '2023'], '2026', '2024'],
    [['2024', '2023'], '2023', '2023'],
    [[], '2026', '2026'],
  ])('years %j with %s held → %s', (anios, held, esperado) => expect(anioTrasLista(anios, held)).toBe(esperado));

  it.each([
    [['2024', '2022'], '2023', ['2024', '2023', '2022']],
    [['2024', '2022'], '2024', ['2024', '2022']],
    [['2024'], '', ['2024']],
    [['2024'], '202', ['2024', '202']],
  ])('options of %j holding %s', (anios, held, esperado) => expect(opcionesAnio(anios, held)).toEqual(esperado));
});

const CANCELADA: CfdiCancelado = {
  uuid: 'U', fecha: '2024-03-01T10:00:00', tipo: 'Pago', serie: '', folio: '7', rfc_emisor: 'A', nombre_emisor: 'N',
  rfc_receptor: 'B', nombre_receptor: 'M', subtotal: 0, total: 0, moneda: 'XXX', tipo_cambio: 1, metodo_pago: '',
};

describe('annual sums and workbook', () => {
  const filas = [
    mes('2024-01', { total_ingresos: 0.1, iva_trasladado: 16, iva_neto: 16 }),
    mes('2024-02', { total_ingresos: 0.2, iva_acreditable: 40, iva_neto: -40 }),
    mes('2024-xx', { isr_retenido: 10 }),
  ];

  it('sums every amount over all rows, in cents', () => {
    const t = totalesAnuales(filas);
    expect(t.total_ingresos).toBe(0.3);
    expect(t.iva_neto).toBe(-24);
    expect(t.isr_retenido).toBe(10);
    expect(t.ieps_trasladado).toBe(0);
  });

  it.each([
    [9184891.473712, 918489147],
    [1.005, 101],
    [-1.005, -101],
    [2.675, 268],
    [0.125, 13],
    [-0.125, -13],
    [1.0049, 100],
    [-0.004, 0],
    [16747082.834999, 1674708283],
    [0, 0],
  ])('%s is %s cents, a half away from zero', (v, esperado) => {
    expect(centavos(v)).toBe(esperado);
    expect(Object.is(centavos(v), -0)).toBe(false);
  });

  it('the annual row is the sum of the months as shown, on screen and in the workbook', () => {
    // Three months that each show .00 but add to a cent more unrounded.
    const meses = [
      mes('2024-01', { iva_acreditable: 100.004, iva_neto: -100.004 }),
      mes('2024-02', { iva_acreditable: 200.004, iva_neto: -200.004 }),
      mes('2024-03', { iva_acreditable: 300.004, iva_neto: -300.004, total_ingresos: 9184891.473712 }),
    ];
    expect(meses.map((m) => mesAlCentavo(m).iva_acreditable)).toEqual([100, 200, 300]);
    expect(mesAlCentavo(meses[2]).total_ingresos).toBe(9184891.47);
    const t = totalesAnuales(meses);
    expect([t.iva_acreditable, t.iva_neto, t.total_ingresos]).toEqual([600, -600, 9184891.47]);
    const registros = libroIva(meses, 'R', '2024').hojas[0].registros;
    expect(registros.map((r) => r['IVA Acreditable'])).toEqual([100, 200, 300, 600]);
    expect(registros.map((r) => r['IVA Neto a Pagar'])).toEqual([-100, -200, -300, -600]);
    for (const r of registros)
      for (const [k, v] of Object.entries(r))
        if (typeof v === 'number') expect(Number.isInteger(Number((v * 100).toPrecision(15))), `${r.Mes} ${k} ${v}`).toBe(true);
    expect(registros[2]['Ingresos (total)']).toBe(9184891.47);
  });

  it('writes one record a month and a TOTAL record', () => {
    const libro = libroIva(filas, 'EKU9003173C9', '2024');
    expect(libro.archivo).toBe('Reporte_IVA_ISR_EKU9003173C9_2024.xlsx');
    const [hoja] = libro.hojas;
    expect(hoja.nombre).toBe('IVA-ISR 2024');
    expect(hoja.registros).toHaveLength(4);
    expect(Object.keys(hoja.registros[0])).toEqual([
      'Mes', 'Período', 'Ingresos (total)', 'Egresos (total)', 'IVA Trasladado', 'IVA Acreditable',
      'IVA Retenido', 'ISR Retenido', 'IEPS Trasladado', 'IEPS Acreditable', 'IVA Neto a Pagar',
    ]);
    expect(hoja.registros.map((r) => [r.Mes, r['Período']])).toEqual([
      ['Enero', '2024-01'], ['Febrero', '2024-02'], ['2024-xx', '2024-xx'], ['TOTAL', ''],
    ]);
    expect(hoja.registros[3]['Ingresos (total)']).toBe(0.3);
    expect(hoja.anchos).toEqual([14, 10, 16, 16, 16, 16, 14, 14, 16, 16, 18]);
  });

  // The note "Sumas en pesos" is shown only when some total was taken from another currency.
  it.each([
    ['a payment CFDI alone ("XXX")', ['XXX'], false],
    ['pesos written "mxn" alone', ['mxn'], false],
    ['CFDI 3.2 pesos alone', ['Pesos', 'M.N.'], false],
    ['dollars alone', ['USD'], true],
    ['pesos and euros', ['MXN', 'XXX', 'eur'], true],
  ])('cancelled summary of %s says it adds in pesos: %s', (_, monedas, nota) => {
    const filas = monedas.map((moneda) => ({ ...CANCELADA, moneda, tipo_cambio: 17 }));
    expect(resumenCanceladas(filas).enOtraMoneda).toBe(nota);
  });

  it('cancelled summary and workbook', () => {
    const c = (total: number, moneda = 'USD', tipo_cambio = 1): CfdiCancelado => ({
      uuid: 'U', fecha: '2024-03-01T10:00:00', tipo: 'Ingreso', serie: '', folio: '7', rfc_emisor: 'A',
      nombre_emisor: 'N', rfc_receptor: 'B', nombre_receptor: 'M', subtotal: total, total, moneda, tipo_cambio,
      metodo_pago: '',
    });
    // Each total in pesos at its own rate: USD 1,160 at 17.25 is 20,010; "usd" is dollars too.
    expect(resumenCanceladas([c(1160, 'USD', 17.25), c(116, 'MXN'), c(10, 'usd', 20), c(5, 'XXX', 3)])).toEqual({
      cuantos: 4, total: 20010 + 116 + 200 + 5, enOtraMoneda: true,
    });
    expect(resumenCanceladas([c(10, 'MXN'), c(2.5, 'MXN')])).toEqual({ cuantos: 2, total: 12.5, enOtraMoneda: false });
    // Pesos in CFDI 3.2's words count as pesos, at 1.
    expect(resumenCanceladas([c(1160, 'Pesos'), c(1160, 'M.N.', 17)])).toEqual({ cuantos: 2, total: 2320, enOtraMoneda: false });
    // A rate the CFDI does not state (0) leaves its total as it is.
    expect(resumenCanceladas([c(10, 'EUR', 0)]).total).toBe(10);
    const libro = libroCanceladas([c(10)], '');
    expect(libro.archivo).toBe('CFDIs_Cancelados_.xlsx');
    expect(libro.hojas[0].nombre).toBe('Canceladas');
    expect(libro.hojas[0].registros[0]).toMatchObject({ Fecha: '2024-03-01T10:00:00', Total: 10, 'Método Pago': '' });
  });
});
