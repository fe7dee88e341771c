import { describe, expect, it } from 'vitest';
import { enPesos, esPesos } from './pesos';

describe('amounts in pesos', () => {
  it.each([
    ['USD at its rate', 1160, 'USD', 17.25, 20010],
    ['a lower-case code is the same currency', 1160, 'usd', 17.25, 20010],
    ['"mxn" with a rate is pesos', 1160, 'mxn', 17, 1160],
    ['"MXN" with a rate is pesos', 1160, 'MXN', 17, 1160],
    ['"XXX" is no currency', 10, 'xxx', 20, 10],
    ['pesos in CFDI 3.2\'s words are pesos', 1160, 'M.N.', 17, 1160],
    ['no rate: as stated', 1160, 'USD', 0, 1160],
    ['a negative rate: as stated', 1160, 'USD', -1, 1160],
  ])('%s', (_, importe, moneda, tc, want) => {
    expect(enPesos(importe, moneda, tc)).toBe(want);
  });

  it.each([
    ['MXN', true],
    [' mxn ', true],
    ['XXX', true],
    ['Pesos', true],
    ['M.N.', true],
    ['m.n.', true],
    ['Pesos Mexicanos', true],
    ['USD', false],
    ['DOLARES', false],
    ['', false],
  ])('%j is pesos: %s', (m, want) => expect(esPesos(m)).toBe(want));
});
