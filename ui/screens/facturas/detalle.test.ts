import { describe, expect, it } from 'vitest';
import { FORMA_PAGO, METODO_PAGO, USO_CFDI } from './catalogos';
import { conDescripcion, formatTasa, importeCfdi, serieFolio, sinImporte, tipoNomina } from './detalle';

describe('drawer texts', () => {
  it.each([
    [0, '0%'],
    [0.16, '16%'],
    [0.08, '8%'],
    [0.07, '7%'],
    [0.14, '14%'],
    [0.3, '30%'],
    [0.265, '26.5000%'],
    [0.106667, '10.6667%'],
    [0.0125, '1.2500%'],
  ])('rate %d -> %s', (t, e) => expect(formatTasa(t)).toBe(e));
  it.each([
    ['Tasa', '0%'],
    ['Exento', 'Exento'],
    ['', '0%'],
  ])('a rate-0 line of factor %j -> %s', (f, e) => expect(formatTasa(0, f)).toBe(e));
  it.each([
    ['A', '123', 'A — 123'],
    [null, '123', '123'],
    ['A', null, 'A'],
    ['', '', ''],
    [null, null, ''],
  ])('serie %j folio %j', (s, f, e) => expect(serieFolio(s, f)).toBe(e));
  it.each([
    ['O', 'Ordinaria'],
    ['E', 'Extraordinaria'],
    ['', 'Extraordinaria'],
    ['O,E', 'Ordinaria y Extraordinaria'],
  ])('payroll type %j', (t, e) => expect(tipoNomina(t)).toBe(e));
  it.each([
    [FORMA_PAGO, '04', '04 — Tarjeta de crédito'],
    [FORMA_PAGO, '99', '99 — Por definir'],
    [METODO_PAGO, 'PPD', 'PPD — Pago en parcialidades o diferido'],
    [USO_CFDI, 'G03', 'G03 — Gastos en general'],
    [USO_CFDI, 'CN01', 'CN01 — Nómina'],
    [FORMA_PAGO, '77', '77'],
    [FORMA_PAGO, '', ''],
    [FORMA_PAGO, null, null],
  ])('catalogue code %#: %j reads %j', (cat, clave, e) => expect(conDescripcion(cat, clave)).toBe(e));
  it.each([
    [0, 'XXX', null],
    [0, 'xxx', null],
    [0, ' XXX ', null],
    // Only a payment's 0 has no amount; a figure in "XXX" is read as pesos, as everywhere else.
    [12.5, 'XXX', '$12.50'],
    [0, 'MXN', '$0.00'],
    [0, '', '$0.00'],
    [580, 'USD', 'USD\u00a0580.00'],
    [-1234.5, 'MXN', '-$1,234.50'],
  ])('amount %d in %j reads %j', (importe, moneda, e) => expect(importeCfdi(importe, moneda)).toBe(e));
  it.each([
    ['Pago', 'Sin importe (pago)'],
    ['Traslado', 'Sin importe'],
  ])('a %s without amount', (tipo, e) => expect(sinImporte(tipo)).toBe(e));
});
