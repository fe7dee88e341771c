import { describe, expect, it } from 'vitest';
import {
  agruparPorMes,
  agruparPorTrabajador,
  buscarTrabajadores,
  cuentaTrabajadores,
  libroNomina,
  textoDias,
  tipoNomina,
  totalesAnio,
  type NominaDetalle,
} from './calc';

const n = (fecha: string, rfc: string, nombre: string, v: Partial<NominaDetalle> = {}): NominaDetalle => ({
  uuid: `U-${fecha}-${rfc}-${nombre}`,
  fecha,
  fecha_pago: fecha.slice(0, 10),
  tipo_nomina: 'O',
  rfc_receptor: rfc,
  nombre_receptor: nombre,
  curp_trabajador: '',
  num_seguridad_social: '',
  tipo_contrato: '',
  num_dias_pagados: 15,
  salario_base: 0,
  salario_diario_integrado: 0,
  total_percepciones: 1000,
  total_deducciones: 100,
  total_otros_pagos: 0,
  neto: 900,
  ...v,
});

// Newest first, as the core sends them.
const FILAS = [
  n('2024-04-30T10:00:00', 'BBB010101BB1', 'Beatriz', { curp_trabajador: '' }),
  n('2024-04-15T10:00:00', 'AAA010101AA1', 'Álvaro', { num_dias_pagados: 15.5, total_otros_pagos: 50 }),
  n('2024-03-31T10:00:00', 'AAA010101AA1', 'Álvaro', { curp_trabajador: 'CURPVIEJA' }),
  n('2024-03-15T10:00:00', 'AAA010101AA1', 'Álvaro'),
];

describe('grouping by month', () => {
  it('counts CFDIs and distinct receiver RFCs per month, months ascending', () => {
    const meses = agruparPorMes(FILAS);
    expect(meses.map((m) => [m.mes, m.cfdi_count, m.trabajadores, m.neto, m.total_otros_pagos])).toEqual([
      ['2024-03', 2, 1, 1800, 0],
      ['2024-04', 2, 2, 1800, 50],
    ]);
  });
});

describe('grouping by worker', () => {
  it('fixes the texts from the newest CFDI and sorts by name', () => {
    const t = agruparPorTrabajador(FILAS);
    expect(t.map((w) => [w.nombre_receptor, w.cfdi_count, w.curp, w.dias_pagados])).toEqual([
      ['Álvaro', 3, '', 45.5],
      ['Beatriz', 1, '', 15],
    ]);
  });

  it.each([
    [[n('2024-01-01', '', 'X', { curp_trabajador: 'C1' }), n('2024-01-02', '', 'Y', { curp_trabajador: 'C1' })], 1, 1],
    [[n('2024-01-01', '', 'Ana'), n('2024-01-02', '', 'Berta')], 2, 1],
    [[n('2024-01-01', 'R1', 'Ana'), n('2024-01-02', 'R2', 'Ana')], 2, 2],
  ])('keys: %# → %i rows in the table, %i on the card', (filas, tabla, tarjeta) => {
    expect(agruparPorTrabajador(filas)).toHaveLength(tabla);
    expect(cuentaTrabajadores(filas)).toBe(tarjeta);
  });

  it('keeps the order of first appearance between equal names', () => {
    const filas = [n('2024-01-02', 'R2', 'Ana'), n('2024-01-01', 'R1', 'Ana')];
    expect(agruparPorTrabajador(filas).map((t) => t.rfc_receptor)).toEqual(['R2', 'R1']);
  });

  it.each([
    ['', 2],
    ['álv', 1],
    ['bbb0', 1],
    ['curpvieja', 0],
    ['zzz', 0],
  ])('search "%s" keeps %i workers', (q, cuantos) => {
    expect(buscarTrabajadores(agruparPorTrabajador(FILAS), q)).toHaveLength(cuantos);
  });
});

describe('figures', () => {
  it('year totals over all rows', () => {
    expect(totalesAnio(FILAS)).toEqual({ percepciones: 4000, deducciones: 400, otros: 50, neto: 3600 });
  });

  it.each([
    [15 + 15.5, '30.5'],
    [0.1 + 0.2, '0.3'],
    [15.1 + 15.2 + 15.3, '45.6'],
    [1 / 3, '0.333'],
    [30, '30'],
  ])('days %s read %s', (dias, texto) => expect(textoDias(dias)).toBe(texto));

  it.each([
    ['O', 'Ordinaria'],
    ['E', 'Extraordinaria'],
    ['X', 'X'],
    ['', ''],
    ['O,E', 'Ordinaria y Extraordinaria'],
    ['E,O', 'Extraordinaria y Ordinaria'],
  ])('payroll type %s', (t, esperado) => expect(tipoNomina(t)).toBe(esperado));
});

describe('workbook', () => {
  it('has three sheets from all rows, whatever the search', () => {
    const libro = libroNomina(FILAS, 'EKU9003173C9', '2024');
    expect(libro.archivo).toBe('Nomina_EKU9003173C9_2024.xlsx');
    expect(libro.hojas.map((h) => [h.nombre, h.registros.length])).toEqual([
      ['Por Mes', 2],
      ['Por Trabajador', 2],
      ['Detalle CFDIs', 4],
    ]);
    expect(libro.hojas[0].registros[0]).toMatchObject({ Mes: 'Marzo', Período: '2024-03', 'CFDIs emitidos': 2 });
    expect(libro.hojas[1].registros[0]).toMatchObject({ Nombre: 'Álvaro', 'Días pagados': 45.5 });
    expect(libro.hojas[2].registros[0]).toMatchObject({ 'Tipo nómina': 'Ordinaria', 'Fecha pago': '2024-04-30' });
    expect(libro.hojas[2].anchos).toBeUndefined();
  });
});

describe('workbook sums', () => {
  it('writes the sums of "Por Mes" and "Por Trabajador" in whole cents', () => {
    // Three receipts of one worker whose float sums carry noise: 42370.350000000006,
    // 25648.649999999998 and 0.30000000000000004; the nets add up exactly.
    const filas = [
      n('2024-05-31T10:00:00', 'AAA010101AA1', 'Álvaro', { total_otros_pagos: 0.1, neto: 5574 }),
      n('2024-05-15T10:00:00', 'AAA010101AA1', 'Álvaro', { total_otros_pagos: 0.2, neto: 5574.1 }),
      n('2024-05-01T10:00:00', 'AAA010101AA1', 'Álvaro', { total_otros_pagos: 0, neto: 5573.9 }),
    ].map((f) => ({ ...f, total_percepciones: 14123.45, total_deducciones: 8549.55 }));
    const sumas = ['Percepciones', 'Deducciones', 'Otros pagos', 'Neto'];
    const [mes, trabajador, detalle] = libroNomina(filas, 'R', '2024').hojas;
    for (const hoja of [mes, trabajador])
      expect(sumas.map((k) => hoja.registros[0][k]), hoja.nombre).toEqual([42370.35, 25648.65, 0.3, 16722]);
    // Each CFDI's own line stays as received.
    expect(detalle.registros.map((r) => r['Otros pagos'])).toEqual([0.1, 0.2, 0]);
  });

  it('writes each worker\'s Neto in whole cents, half a cent rounding up', () => {
    // Beatriz's nets add to 0.30000000000000004; Carlos's to 1.005, which a double holds just
    // below the half cent.
    const filas = [
      n('2024-06-30T10:00:00', 'BBB010101BB1', 'Beatriz', { neto: 0.1 }),
      n('2024-06-15T10:00:00', 'BBB010101BB1', 'Beatriz', { neto: 0.2 }),
      n('2024-06-30T10:00:00', 'CCC010101CC1', 'Carlos', { neto: 0.5 }),
      n('2024-06-15T10:00:00', 'CCC010101CC1', 'Carlos', { neto: 0.505 }),
    ];
    const trabajador = libroNomina(filas, 'R', '2024').hojas[1];
    expect(trabajador.registros.map((r) => [r.Nombre, r.Neto])).toEqual([
      ['Beatriz', 0.3],
      ['Carlos', 1.01],
    ]);
  });
});
