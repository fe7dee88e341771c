import { describe, expect, it } from 'vitest';
import {
  alertaParte,
  botonesTarjeta,
  pestanaAlertas,
  sinAlertas,
  statsPorTipo,
  textoExito,
  textoListado,
  totalListas,
} from './calc';

describe('list buttons while a list changes', () => {
  it.each([
    ['69-B', { importando: null, descargando: null }, false, 'Descargar del SAT', 'CSV local'],
    ['69-B', { importando: null, descargando: '69-B' }, true, 'Descargando…', 'CSV local'],
    ['69-Firmes', { importando: null, descargando: '69-B' }, true, 'Descargar del SAT', 'CSV local'],
    ['69-Firmes', { importando: '69-Firmes', descargando: null }, true, 'Descargar del SAT', 'Importando…'],
    ['69-B', { importando: '69-Firmes', descargando: null }, true, 'Descargar del SAT', 'CSV local'],
  ])('%s with %j', (tipo, o, deshabilitados, descargar, importar) => {
    expect(botonesTarjeta(tipo, o)).toEqual({ deshabilitados, descargar, importar });
  });
});

describe('alert badge tint', () => {
  const l = (tipo: string, situacion = '') => ({ tipo, situacion });
  it.each([
    ['a definitive 69-B party', [l('69-B', 'Definitivo')], 'red', '69-B: Definitivo'],
    ['a presumed one', [l('69-B', 'Presunto')], 'orange', '69-B: Presunto'],
    ['one cleared', [l('69-B', 'Desvirtuado')], 'neutral', '69-B: Desvirtuado'],
    ['one cleared by a court', [l('69-B', 'Sentencia Favorable')], 'neutral', '69-B: Sentencia Favorable'],
    ['a 69-B party without situation', [l('69-B')], 'red', '69-B'],
    ['a firm credit', [l('69-Firmes', 'FIRMES')], 'yellow', '69-Firmes: FIRMES'],
    ['not locatable', [l('69-NoLocalizados', 'NO LOCALIZADO')], 'orange', '69-NoLocalizados: NO LOCALIZADO'],
    // The situation says it on another list too, in any case and with accents.
    ['not locatable on the demandable list', [l('69-Exigibles', 'NO LOCALIZADO')], 'orange', '69-Exigibles: NO LOCALIZADO'],
    ["not locatable on a user's own list, beside a firm credit", [l('69-Firmes', 'FIRMES'), l('mi lista', 'No Localízado')],
      'orange', 'mi lista: No Localízado'],
    ["a user's own list", [l('mi lista', 'Situación desconocida')], 'yellow', 'mi lista: Situación desconocida'],
    ['accents and case', [l('mi lista', 'PRESUNTO'), l('otra', 'desvirtuado')], 'orange', 'mi lista: PRESUNTO'],
    // On several lists, the most serious current listing sets the tint, whatever the situation texts' order.
    ['cleared by a court, yet not locatable', [l('69-B', 'Sentencia Favorable'), l('69-NoLocalizados', 'NO LOCALIZADO')],
      'orange', '69-NoLocalizados: NO LOCALIZADO'],
    ['cleared, yet firm', [l('69-B', 'Desvirtuado'), l('69-Firmes', 'FIRMES')], 'yellow', '69-Firmes: FIRMES'],
    ['definitive and firm', [l('69-Firmes', 'FIRMES'), l('69-B', 'Definitivo')], 'red', '69-B: Definitivo'],
    ['presumed and not locatable: the first of equals', [l('69-B', 'Presunto'), l('69-NoLocalizados', 'NO LOCALIZADO')],
      'orange', '69-B: Presunto'],
    ['firm and demandable', [l('69-Exigibles', 'EXIGIBLES'), l('69-Firmes', 'FIRMES')], 'yellow', '69-Exigibles: EXIGIBLES'],
  ])('%s', (_n, listas, tinte, origen) => {
    const a = alertaParte(listas);
    expect(a.tinte).toBe(tinte);
    expect(textoListado(a.listados[0])).toBe(origen);
    expect(a.listados).toHaveLength(listas.length);
  });
});

describe('statistics and texts', () => {
  const stats = [
    { tipo: '69-B', total: 12345, fecha_actualizacion: '2025-03-04 10:11:12' },
    { tipo: '69-Firmes', total: 5, fecha_actualizacion: '2025-03-05 00:00:00' },
  ];
  it('maps by type and adds the totals', () => {
    expect(statsPorTipo(stats).get('69-Firmes')?.total).toBe(5);
    expect(statsPorTipo(stats).has('69-Exigibles')).toBe(false);
    expect(totalListas(stats)).toBe(12350);
    expect(totalListas([])).toBe(0);
  });
  it.each([
    [0, 'Alertas en mis CFDIs'],
    [3, 'Alertas en mis CFDIs (3)'],
  ])('tab with %i alerts', (n, t) => expect(pestanaAlertas(n)).toBe(t));
  it('success texts', () => {
    expect(textoExito('69-B', 0, 'importados')).toBe('69-B: 0 registros importados');
    expect(textoExito('69-B', 7, 'descargados del SAT')).toBe('69-B: 7 registros descargados del SAT');
  });
});

describe('an empty alerts table', () => {
  it.each([
    [0, 'Sin listas para verificar', 'Importa las listas del SAT primero para poder verificar.', false],
    [1, 'Sin alertas detectadas', 'Ningún emisor ni receptor de tus CFDIs aparece en las listas negras del SAT.', true],
  ])('with %d listed RFCs', (total, titulo, detalle, verificado) =>
    expect(sinAlertas(total)).toEqual({ titulo, detalle, verificado }));
});
