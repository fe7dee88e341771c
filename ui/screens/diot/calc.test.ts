import { describe, expect, it } from 'vitest';
import {
  archivoTxt,
  celdaMonto,
  celdaTotal,
  libroDiot,
  lineasVisibles,
  mesYAnio,
  periodoAnterior,
  totalesDiot,
  type DiotLinea,
} from './calc';

const linea = (rfc: string, nombre: string, v: Partial<DiotLinea> = {}): DiotLinea => ({
  tipo_tercero: rfc ? '04' : '15',
  tipo_operacion: rfc ? '03' : '87',
  rfc_tercero: rfc,
  nombre,
  num_cfdi: 1,
  total_operaciones: 1160,
  iva_16: 160,
  iva_8: 0,
  iva_0: 0,
  iva_exento: 0,
  iva_retenido: 0,
  base_16: 1000,
  ...v,
});

const LINEAS = [linea('AAA010101AAA', 'Acme', { num_cfdi: 2, total_operaciones: 1234567 }), linea('', 'Público')];

describe('period', () => {
  it.each([
    [new Date(2025, 2, 1), '2025-02'],
    [new Date(2025, 2, 31, 23, 59), '2025-02'],
    [new Date(2026, 0, 10), '2025-12'],
  ])('opened %s → %s', (hoy, esperado) => expect(periodoAnterior(hoy)).toBe(esperado));

  it.each([
    ['2025-01', { mes: 'Enero', anio: '2025' }],
    ['2025-13', { mes: '13', anio: '2025' }],
    ['', { mes: '', anio: '' }],
  ])('%s is read as %j', (p, esperado) => expect(mesYAnio(p)).toEqual(esperado));
});

describe('figures', () => {
  it('totals cover all lines, the search only the view', () => {
    expect(lineasVisibles(LINEAS, 'acm')).toHaveLength(1);
    expect(lineasVisibles(LINEAS, 'aaa0')).toHaveLength(1);
    expect(lineasVisibles(LINEAS, 'nadie')).toHaveLength(0);
    expect(totalesDiot(LINEAS)).toEqual({
      num_cfdi: 3,
      total_operaciones: 1235727,
      iva_16: 320,
      iva_8: 0,
      iva_0: 0,
      iva_exento: 0,
      iva_retenido: 0,
    });
  });

  it.each([
    [0, '—'],
    [1234567, '1,234,567'],
    [-5, '-5'],
  ])('amount cell %s', (v, t) => expect(celdaMonto(v)).toBe(t));

  it.each([
    ['iva_16', 0, '0'],
    ['total_operaciones', 0, '0'],
    ['iva_8', 0, '—'],
    ['iva_retenido', 1500, '1,500'],
  ] as const)('footer %s of %s', (c, v, t) => expect(celdaTotal(c, v)).toBe(t));
});

describe('exports', () => {
  it('writes every line with its kind of third party, named after the period', () => {
    const libro = libroDiot(LINEAS, '', '2025-03');
    expect(libro.archivo).toBe('DIOT__2025-03.xlsx');
    expect(libro.hojas[0].nombre).toBe('DIOT 2025-03');
    expect(libro.hojas[0].registros.map((r) => r['Tipo Tercero'])).toEqual(['04 - Nacional', '15 - Global/Sin RFC']);
    expect(Object.keys(libro.hojas[0].registros[0])).toHaveLength(11);
    expect(archivoTxt('EKU9003173C9', '2025-03')).toBe('DIOT_EKU9003173C9_2025-03.txt');
  });
});
