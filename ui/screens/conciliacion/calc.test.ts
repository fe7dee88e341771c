import { describe, expect, it } from 'vitest';
import {
  etiquetaMontoEstado,
  antiguedad,
  cubeta,
  filasVisibles,
  libroConciliacion,
  porEstado,
  totalesVisibles,
  type ConciliacionRow,
} from './calc';

const AHORA = new Date(2024, 5, 30, 12, 0, 0); // 30 June 2024, noon, local time

const fila = (estado: string, fecha: string, total: number, pagado: number, saldo: number): ConciliacionRow => ({
  uuid_ppd: `U-${estado}-${fecha}`,
  fecha,
  serie: '',
  folio: '',
  rfc_emisor: 'E',
  nombre_emisor: 'Emisor',
  rfc_receptor: 'R',
  nombre_receptor: 'Receptor',
  total,
  moneda: 'MXN',
  tipo_cambio: 1,
  total_pagado: pagado,
  saldo_insoluto: saldo,
  num_pagos: pagado > 0 ? 1 : 0,
  ultimo_pago: '',
  estado,
});

const FILAS = [
  fila('Pendiente', '2024-06-20T09:00:00', 100, 0, 100), // 10 days
  fila('Parcial', '2024-05-15T09:00:00', 300, 100, 200), // 46 days
  fila('Pagado', '2024-04-01T09:00:00', 50, 50, 0),
  fila('Pendiente', '2024-01-02T09:00:00', 70, 0, 70), // 180 days
  fila('Raro', '2024-06-01T09:00:00', 5, 0, 5),
];

describe('state figures', () => {
  it('counts and amounts cover all rows, whatever the filter', () => {
    expect(porEstado(FILAS)).toEqual({
      Pagado: { cuantos: 1, monto: 50 },
      Parcial: { cuantos: 1, monto: 300 },
      Pendiente: { cuantos: 2, monto: 170 },
    });
  });

  it.each([
    ['', 5, { total: 525, pagado: 150, saldo: 375 }],
    ['Pendiente', 2, { total: 170, pagado: 0, saldo: 170 }],
    ['Parcial', 1, { total: 300, pagado: 100, saldo: 200 }],
    ['Raro', 1, { total: 5, pagado: 0, saldo: 5 }],
  ])('filter "%s" shows %i rows with their totals', (filtro, n, totales) => {
    const v = filasVisibles(FILAS, filtro);
    expect(v).toHaveLength(n);
    expect(totalesVisibles(v)).toEqual(totales);
  });
});

describe('sums in pesos', () => {
  // A USD invoice of 1,160.00 at 17.25 (20,010.00 in pesos) beside one of 1,000 pesos.
  const usd = { ...fila('Pendiente', '2024-06-20T09:00:00', 1160, 0, 1160), moneda: 'USD', tipo_cambio: 17.25 };
  const usdParcial = { ...fila('Parcial', '2024-06-21T09:00:00', 100, 40, 60), moneda: 'usd', tipo_cambio: 20 };
  const mxn = fila('Pendiente', '2024-06-20T09:00:00', 1000, 0, 1000);
  const mxnConTc = { ...fila('Pagado', '2024-06-20T09:00:00', 50, 50, 0), moneda: 'mxn', tipo_cambio: 17 };
  const filas = [usd, usdParcial, mxn, mxnConTc];

  it('totals each invoice at its own rate', () => {
    expect(totalesVisibles(filas)).toEqual({ total: 20010 + 2000 + 1000 + 50, pagado: 800 + 50, saldo: 20010 + 1200 + 1000 });
  });

  it('cards and ageing in pesos', () => {
    expect(porEstado(filas)).toEqual({
      Pagado: { cuantos: 1, monto: 50 },
      Parcial: { cuantos: 1, monto: 2000 },
      Pendiente: { cuantos: 2, monto: 21010 },
    });
    expect(antiguedad(filas, AHORA)[0]).toEqual({ cuantos: 3, monto: 20010 + 1200 + 1000 });
  });
});

describe('what each pending figure counts', () => {
  it.each([
    ['Pagado', 'Monto total:'],
    ['Parcial', 'Monto total:'],
    ['Pendiente', 'Saldo sin ningún pago:'],
  ] as const)('%s card', (e, t) => expect(etiquetaMontoEstado(e)).toBe(t));
});

describe('ageing', () => {
  it.each([
    ['2024-05-30T13:00:00', 0], // 30 days 23 hours
    ['2024-05-30T12:00:00', 1], // 31 days
    ['2024-05-01T12:00:00', 1], // 60 days
    ['2024-04-30T12:00:00', 2], // 61 days
    ['2024-04-01T12:00:00', 2], // 90 days
    ['2024-03-31T12:00:00', 3],
    ['2024-08-01T00:00:00', 0], // in the future
    ['no es fecha', 3],
    ['', 3],
  ])('%s falls in bucket %i', (fecha, esperado) => expect(cubeta(fecha, AHORA)).toBe(esperado));

  it('ages every row that still owes, partly paid ones with their balance, over all rows', () => {
    expect(antiguedad(FILAS, AHORA)).toEqual([
      { cuantos: 1, monto: 100 },
      { cuantos: 1, monto: 200 },
      { cuantos: 0, monto: 0 },
      { cuantos: 1, monto: 70 },
    ]);
  });
});

describe('workbook', () => {
  it('holds the shown rows in order with the dates as stored', () => {
    const libro = libroConciliacion(filasVisibles(FILAS, 'Pendiente'), 'EKU9003173C9', '2024');
    expect(libro.archivo).toBe('Conciliacion_PPD_EKU9003173C9_2024.xlsx');
    const [hoja] = libro.hojas;
    expect(hoja.nombre).toBe('Conciliación PPD');
    expect(hoja.registros.map((r) => r.Fecha)).toEqual(['2024-06-20T09:00:00', '2024-01-02T09:00:00']);
    expect(Object.keys(hoja.registros[0])).toEqual([
      'UUID', 'Fecha', 'Serie', 'Folio', 'RFC Emisor', 'Emisor', 'RFC Receptor', 'Receptor', 'Total Factura',
      'Moneda', 'Tipo Cambio', 'Total Pagado', 'Saldo Insoluto', 'Núm. Pagos', 'Último Pago', 'Estado',
    ]);
    expect(hoja.anchos).toHaveLength(16);
    expect(hoja.registros[0].Moneda).toBe('MXN');
  });

  // The rate each row was summed at, as the screen does: pesos at 1 whatever the CFDI states.
  it.each([
    ['MXN', 1, 1],
    ['mxn', 17, 1],
    ['XXX', 20, 1],
    ['USD', 17.25, 17.25],
    ['usd', 20, 20],
  ])('"Tipo Cambio" of %s stating %s is %s', (moneda, tc, esperado) => {
    const f = { ...fila('Pendiente', '2024-06-20T09:00:00', 100, 0, 100), moneda, tipo_cambio: tc };
    expect(libroConciliacion([f], 'R', '2024').hojas[0].registros[0]['Tipo Cambio']).toBe(esperado);
  });
});
