import { describe, expect, it } from 'vitest';
import type { Cfdi } from '../../lib/types';
import { cfdi } from './muestras';
import {
  calcularTotales,
  etiquetaPeriodo,
  filasExport,
  filtrar,
  filtrarFilas,
  FILTROS_INICIALES,
  indiceBusqueda,
  nombreExport,
  opcionesAnios,
  periodoPreset,
  type Filtros,
  mensajeImportacion,
} from './calc';

const YO = 'AAA010101AAA';
const OTRO = 'BBB020202BBB';


// Newest first, as the core lists them.
const LISTA: Cfdi[] = [
  cfdi({ uuid: 'E1', fecha: '2024-04-02T09:00:00', serie: 'A', folio: 'F-77', total: 1000 }),
  cfdi({ uuid: 'R1', fecha: '2024-03-20T09:00:00', rfc_emisor: OTRO, nombre_emisor: 'Nómina Proveedora', rfc_receptor: YO, nombre_receptor: 'Yo SA', total: 300 }),
  cfdi({ uuid: 'AUTO', fecha: '2024-03-15T09:00:00', rfc_receptor: YO, nombre_receptor: 'Yo SA', total: 50 }),
  cfdi({ uuid: 'N1', tipo: 'Nomina', fecha: '2024-03-01T09:00:00', rfc_receptor: 'EMP010101XXX', nombre_receptor: 'Empleado', total: 200 }),
  cfdi({ uuid: 'EG1', tipo: 'Egreso', fecha: '2023-12-31T23:59:59', total: 40 }),
  cfdi({ uuid: 'C1', estatus: 'Cancelado', fecha: '2023-11-05T10:00:00', total: 999 }),
  cfdi({ uuid: 'USD1', fecha: '2023-03-05T10:00:00', moneda: 'USD', tipo_cambio: 17.5, total: 10 }),
  cfdi({ uuid: 'AJENO', fecha: '2022-01-01T10:00:00', rfc_emisor: OTRO, rfc_receptor: 'CCC030303CCC' }),
  cfdi({ uuid: 'SINFECHA', fecha: '' }),
];

const f = (p: Partial<Filtros>): Filtros => ({ ...FILTROS_INICIALES, ...p });
const uuids = (cs: Cfdi[]) => cs.map((c) => c.uuid);

describe('listed rows', () => {
  it.each<[string, string, Partial<Filtros>, string[]]>([
    ['no working RFC: none', '', {}, []],
    ['"Todas": issuer or receiver, loaded order kept', YO, {}, ['E1', 'R1', 'AUTO', 'N1', 'EG1', 'C1', 'USD1', 'SINFECHA']],
    ['"Emitidas" includes the self-issued', YO, { direccion: 'Emitidas' }, ['E1', 'AUTO', 'N1', 'EG1', 'C1', 'USD1', 'SINFECHA']],
    ['"Recibidas" includes the self-issued', YO, { direccion: 'Recibidas' }, ['R1', 'AUTO']],
    ['the RFC compares case-sensitively', YO.toLowerCase(), {}, []],
    ['type', YO, { tipo: 'Nomina' }, ['N1']],
    ['status', YO, { estatus: 'Cancelado' }, ['C1']],
    ['a year; a CFDI without date fails it', YO, { anio: '2024' }, ['E1', 'R1', 'AUTO', 'N1']],
    ['year and month by the month digits', YO, { anio: '2024', mes: '03' }, ['R1', 'AUTO', 'N1']],
    ['a month of another year', YO, { anio: '2023', mes: '03' }, ['USD1']],
    ['"a" matches a serie "A"', YO, { busqueda: 'a', tipo: 'Ingreso', anio: '2024', mes: '04' }, ['E1']],
    ['search by folio', YO, { busqueda: 'f-77' }, ['E1']],
    ['null serie and folio count as empty', YO, { busqueda: 'null' }, []],
    ['upper-case search is lower-cased', YO, { busqueda: 'USD1' }, ['USD1']],
    ['a trailing space is not trimmed', YO, { busqueda: 'yo sa ' }, []],
    ['accents are not folded', YO, { busqueda: 'nomina' }, []],
    ['accented search', YO, { busqueda: 'nómina' }, ['R1']],
    ['no match across two fields', YO, { busqueda: 'sa' + 'otro' }, []],
  ])('%s', (_n, rfc, filtros, esperado) => {
    expect(uuids(filtrarFilas(LISTA, rfc, f(filtros)))).toEqual(esperado);
  });
});

describe('totals strip', () => {
  const idx = indiceBusqueda(LISTA);
  it.each<[string, Partial<Filtros>, [number, number, number, number]]>([
    // Ingresos: E1 1000 + AUTO 50 + USD1 10 × 17.5 − EG1 40 + SINFECHA 116; Gastos: R1 300 + AUTO 50; Nómina: N1 200.
    ['all: self-issued adds to both, a credit note subtracts, Cancelado adds nothing, dollars in pesos', {}, [1301, 350, 200, 751]],
    ['type "Egreso": the credit note alone', { tipo: 'Egreso' }, [-40, 0, 0, -40]],
    ['status "Cancelado": all zero', { estatus: 'Cancelado' }, [0, 0, 0, 0]],
    ['the month only', { anio: '2024', mes: '03' }, [50, 350, 200, -500]],
    ['the search narrows them too', { busqueda: 'auto' }, [50, 50, 0, 0]],
  ])('%s', (_n, filtros, [i, g, n, neto]) => {
    for (const direccion of ['Todas', 'Emitidas', 'Recibidas'] as const)
      expect(calcularTotales(LISTA, idx, YO, f({ ...filtros, direccion }))).toEqual({ ingresos: i, gastos: g, nomina: n, neto });
  });
  it('no working RFC: zeros', () => {
    expect(calcularTotales(LISTA, idx, '', f({}))).toEqual({ ingresos: 0, gastos: 0, nomina: 0, neto: 0 });
  });
});

describe('totals in pesos, credit notes subtracting', () => {
  const emitida = (p: Partial<Cfdi> & { uuid: string }) => cfdi(p);
  const recibida = (p: Partial<Cfdi> & { uuid: string }) => cfdi({ rfc_emisor: OTRO, rfc_receptor: YO, ...p });
  it.each<[string, Cfdi[], [number, number, number, number]]>([
    // USD 2,500.00 at 17.25 is 43,125.00.
    ['USD invoice received', [recibida({ uuid: 'U', moneda: 'USD', tipo_cambio: 17.25, total: 2500 })], [0, 43125, 0, -43125]],
    ['USD invoice issued', [emitida({ uuid: 'U', moneda: 'USD', tipo_cambio: 17.25, total: 2500 })], [43125, 0, 0, 43125]],
    // No positive rate: the amount as stated.
    ['USD with a zero rate', [emitida({ uuid: 'U', moneda: 'USD', tipo_cambio: 0, total: 2500 })], [2500, 0, 0, 2500]],
    ['XXX is no currency', [emitida({ uuid: 'P', tipo: 'Nomina', moneda: 'XXX', tipo_cambio: 20, total: 10 })], [0, 0, 10, -10]],
    ['credit note issued', [emitida({ uuid: 'I', total: 1160 }), emitida({ uuid: 'E', tipo: 'Egreso', total: 116 })], [1044, 0, 0, 1044]],
    ['credit note received', [recibida({ uuid: 'I', total: 1160 }), recibida({ uuid: 'E', tipo: 'Egreso', total: 116 })], [0, 1044, 0, -1044]],
    // USD 58.00 at 20.00 is 1,160.00.
    [
      'credit note in USD',
      [emitida({ uuid: 'I', total: 2320 }), emitida({ uuid: 'E', tipo: 'Egreso', moneda: 'USD', tipo_cambio: 20, total: 58 })],
      [1160, 0, 0, 1160],
    ],
    ['a month with only a credit note from a supplier', [recibida({ uuid: 'E', tipo: 'Egreso', total: 116 })], [0, -116, 0, 116]],
  ])('%s', (_n, lista, [i, g, n, neto]) => {
    expect(calcularTotales(lista, indiceBusqueda(lista), YO, f({}))).toEqual({ ingresos: i, gastos: g, nomina: n, neto });
  });
});

describe('narrowing from an earlier pass', () => {
  it('gives what a full pass gives, for each step of typing, deleting and another direction', () => {
    const idx = indiceBusqueda(LISTA);
    let previo: { busqueda: string; base: Int32Array } | null = null;
    const pasos: Partial<Filtros>[] = ['y', 'yo', 'yo ', 'yo s', 'yo', 'n', 'nó', 'nóm', ''].map((b) => ({ busqueda: b }));
    pasos.push({ busqueda: 'a', direccion: 'Recibidas' }, { busqueda: 'au', direccion: 'Recibidas' });
    for (const p of pasos) {
      const filtros = f(p);
      const b = filtros.busqueda.toLowerCase();
      const candidatos = previo && b.includes(previo.busqueda) ? previo.base : undefined;
      const r = filtrar(LISTA, idx, YO, filtros, candidatos);
      const completo = filtrar(LISTA, idx, YO, filtros);
      expect([Array.from(r.mascara), r.totales, Array.from(r.base)]).toEqual([
        Array.from(completo.mascara), completo.totales, Array.from(completo.base),
      ]);
      previo = { busqueda: b, base: r.base };
    }
  });
});

describe('year options, presets and the period label', () => {
  it('years of every RFC, newest first, empties dropped, repeated merged', () => {
    expect(opcionesAnios(LISTA)).toEqual(['2024', '2023', '2022']);
    expect(opcionesAnios([])).toEqual([]);
    // Out of date order, and dates too short to hold a year.
    const fechas = ['2021-01-01', '20', '2024-05-01', '2021-02-02', '', '202', '2020-01-01', '2024'];
    expect(opcionesAnios(fechas.map((fecha, i) => cfdi({ uuid: `U${i}`, fecha })))).toEqual([
      '2024', '2021', '2020', '202', '20',
    ]);
  });
  it.each<[string, 'todo' | 'este-mes' | 'mes-anterior', Date, { anio: string; mes: string }]>([
    ['"Todo"', 'todo', new Date(2024, 5, 15), { anio: 'todos', mes: 'todos' }],
    ['"Este mes" mid-year', 'este-mes', new Date(2024, 5, 15), { anio: '2024', mes: '06' }],
    ['"Este mes" in December', 'este-mes', new Date(2024, 11, 31, 23, 59), { anio: '2024', mes: '12' }],
    ['"Mes anterior" mid-year', 'mes-anterior', new Date(2024, 9, 1), { anio: '2024', mes: '09' }],
    ['"Mes anterior" in January', 'mes-anterior', new Date(2025, 0, 1, 0, 0), { anio: '2024', mes: '12' }],
  ])('%s', (_n, preset, now, esperado) => expect(periodoPreset(preset, now)).toEqual(esperado));
  it.each([
    ['todos', 'todos', ''],
    ['2024', 'todos', 'Año 2024'],
    ['2024', '03', 'Marzo 2024'],
    ['2023', '12', 'Diciembre 2023'],
  ])('label of %s-%s', (a, m, e) => expect(etiquetaPeriodo(a, m)).toBe(e));
});

describe('exported rows', () => {
  it('the twenty columns in order, absent texts as empty, numbers untouched, the order given', () => {
    const filas = filasExport([
      cfdi({ uuid: 'X', serie: null, folio: null, metodo_pago: null, forma_pago: null, total: 0.1 + 0.2 }),
      cfdi({ uuid: 'Y', serie: 'A', folio: '00123', moneda: 'USD', tipo_cambio: 17.25 }),
    ]);
    expect(Object.keys(filas[0])).toEqual([
      'UUID', 'Fecha', 'Fecha Timbrado', 'Tipo', 'Estatus', 'Serie', 'Folio', 'RFC_Emisor', 'Emisor', 'RFC_Receptor',
      'Receptor', 'Uso_CFDI', 'Subtotal', 'Descuento', 'Total', 'Moneda', 'Tipo_Cambio', 'Metodo_Pago', 'Forma_Pago',
      'Lugar_Expedicion',
    ]);
    expect(filas.map((r) => r.UUID)).toEqual(['X', 'Y']);
    expect([filas[0].Serie, filas[0].Folio, filas[0].Metodo_Pago, filas[0].Forma_Pago]).toEqual(['', '', '', '']);
    expect(filas[0].Total).toBe(0.30000000000000004);
    expect([filas[1].Folio, filas[1].Tipo_Cambio, filas[1].Fecha]).toEqual(['00123', 17.25, '2024-03-10T10:00:00']);
  });
  it('the file name carries the UTC date', () => {
    expect(nombreExport(new Date(Date.UTC(2024, 0, 31, 23, 30)))).toBe('CFDIs_2024-01-31.xlsx');
  });
});

describe('import result line', () => {
  it.each([
    [4, 1, 0, '4 nuevos · 1 actualizado'],
    [1, 4, 11, '1 nuevo · 4 actualizados · 11 archivos omitidos'],
    [0, 0, 1, '0 nuevos · 0 actualizados · 1 archivo omitido'],
    [1200, 0, 2500, '1,200 nuevos · 0 actualizados · 2,500 archivos omitidos'],
  ])('%d new, %d updated, %d skipped', (n, a, o, texto) => expect(mensajeImportacion(n, a, o)).toBe(texto));
});
