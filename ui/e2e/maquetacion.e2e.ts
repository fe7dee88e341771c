// What the screens show at the window's opening size (1280×800) and at its minimum (900×600), in
// Chromium over dorvex-test-bridge, on a company's year of data with figures in the hundreds of
// millions (tests/helpers/anio_de_datos.js): no money figure or table header is cut or runs into
// its neighbour, no button wraps, the columns a screen is read for are whole and in view at
// 1280×800 without scrolling the page, at 900×600 a table's first column stays in view and its
// sideways scroll bar shows without scrolling down, and at both a table scrolled sideways anywhere
// shows each figure whole or not at all. The download screen's banner of a request left
// unfinished, with its button "Importar XMLs descargados", is whole at 900, 1280 and 1500 wide.
// The same check runs in the real window (tests/shell_maquetacion.test.sh); a screen's address
// loaded directly is the page.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness, guardarFielDePrueba } from './harness';
import { cargarFiel, ipc, RFC } from './descargaPagina';

const YO = 'AAA010101AAA';
const leer = (f: string) => readFileSync(resolve(__dirname, '../../tests/helpers', f), 'utf8').trim().replace(/;$/, '');
const REVISAR = leer('maquetacion.js');
const anioDeDatos = new Function(`return (${leer('anio_de_datos.js')})`)() as (o: { n: number }) => unknown[];
const CFDIS = anioDeDatos({ n: 300 });
// The longest figures lie in last month, the DIOT's period: the yearly screens are set to its year.
const hoy = new Date();
const ANIO = String(new Date(hoy.getFullYear(), hoy.getMonth() - 1, 1).getFullYear());

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
  const res = await fetch(h.url + 'ipc/guardar_cfdis', { method: 'POST', body: JSON.stringify({ cfdis: CFDIS }) });
  expect(await res.json()).toBe(CFDIS.length);
  await h.page.goto(h.url);
  await guardarFielDePrueba(h.page, YO);
});
afterAll(async () => {
  await h?.close();
});

const CIENTOS_DE_MILLONES = /\$[1-9]\d\d,\d{3},\d{3}\.\d\d/;
const CIENTOS_DE_MILLONES_NEGATIVO = /-\$[1-9]\d\d,\d{3},\d{3}\.\d\d/;
const texto = (id: string) => h.page.getByTestId(id).innerText().catch(() => '');
const enElAnio = async () => {
  const anio = h.page.getByTestId('selector-anio');
  await expect.poll(() => anio.locator('option').allTextContents()).toContain(ANIO);
  await anio.selectOption(ANIO);
};
const PANTALLAS: [string, string, () => Promise<unknown>, string[]][] = [
  ['Inicio', '/', () => expect.poll(() => texto('resumen-mes')).toContain('$'), []],
  [
    'Facturas',
    '/facturas',
    () => {
      const n = CFDIS.length.toLocaleString('es-MX');
      return expect.poll(() => texto('linea-facturas')).toContain(`${n} de ${n} CFDIs`);
    },
    ['Fecha', 'Emisor', 'Receptor', 'Total'],
  ],
  [
    'Reportes',
    '/reportes',
    async () => {
      await enElAnio();
      await expect.poll(() => texto('tabla-iva')).toMatch(CIENTOS_DE_MILLONES_NEGATIVO);
    },
    ['Mes', 'Ingresos', 'Gastos', 'IVA Trasladado', 'IVA Acreditable', 'IVA Neto'],
  ],
  [
    'Conciliación PPD',
    '/conciliacion',
    async () => {
      await enElAnio();
      await expect.poll(() => texto('tabla-conciliacion')).toContain('$443,210,987.65');
    },
    ['Total', 'Pagado', 'Saldo'],
  ],
  [
    'Nómina por mes',
    '/nomina',
    async () => {
      await enElAnio();
      await expect.poll(() => texto('tabla-nomina')).toMatch(CIENTOS_DE_MILLONES);
    },
    ['Neto'],
  ],
  [
    'Nómina por trabajador',
    '/nomina',
    async () => {
      await enElAnio();
      await h.page.getByRole('tab', { name: 'Por trabajador' }).click();
      await expect.poll(() => h.page.getByTestId('tabla-nomina').locator('th').count()).toBe(9);
    },
    ['Neto'],
  ],
  [
    'DIOT',
    '/diot',
    () => expect.poll(() => texto('tabla-diot')).toMatch(/\b9\d\d,\d{3},\d{3}\b/),
    ['RFC / Proveedor', 'Total ops.', 'IVA 16%'],
  ],
];
// The screens a table is read on; DIOT's table follows its note and tiles, below the fold at 900×600.
const CON_BARRA = new Set(['/facturas', '/reportes', '/conciliacion', '/nomina']);

describe.each([
  [1280, 800],
  [900, 600],
])('at %d×%d', (ancho, alto) => {
  it.each(PANTALLAS)('%s', async (_n, ruta, listo, claves) => {
    await h.page.setViewportSize({ width: ancho, height: alto });
    // Loaded by its own address, as a reload does: the bridge serves the page for it.
    await h.page.goto(h.url + ruta.slice(1));
    await listo();
    const opciones =
      ancho === 1280
        ? { claves, sinDesplazarPagina: ruta !== '/', desplazar: ruta !== '/' }
        : { primeraColumna: true, barraLateral: CON_BARRA.has(ruta), desplazar: ruta !== '/' };
    const r = (await h.page.evaluate(`(${REVISAR})(${JSON.stringify(opciones)})`)) as {
      fallas: string[];
      montos: number;
      desplazadas: number;
    };
    expect(r.fallas).toEqual([]);
    expect(r.montos).toBeGreaterThan(0);
    // The grid is wider than what 900 px leave it: it is scrolled through.
    if (ancho === 900 && ruta === '/facturas') expect(r.desplazadas).toBe(1);
  });
});

// A request of the SAT's test e.firma killed with its packages on disk: the banner offers to store
// them. Its line and buttons share the column's width at every size.
it('the banner of a request left unfinished, at 900, 1280 and 1500 wide', async () => {
  const p = h.page;
  expect(
    await ipc(h, 'guardar_solicitud', {
      id: 'R-PENDIENTE',
      rfc: RFC,
      tipo: 'recibidos',
      fechaInicio: '2026-11-01T00:00:00',
      fechaFin: '2026-11-30T23:59:59',
      destinoDir: '',
    }),
  ).toBeNull();
  const paquete = (orden: number) => ({ id_paquete: `P${orden}`, orden, estado: 'Descargado', xmls: 100, motivo: '' });
  expect(
    await ipc(h, 'actualizar_solicitud', {
      id: 'R-PENDIENTE',
      estado: 'Descargando',
      totalPaquetes: 2,
      paquetesDescargados: 2,
      xmlsProcesados: 200,
      paquetes: [paquete(1), paquete(2)],
    }),
  ).toBeNull();
  // The e.firma loaded as the first one, through its file dialogs.
  await p.setViewportSize({ width: 1280, height: 800 });
  await p.evaluate(() => localStorage.clear());
  await p.goto(h.url + 'descarga');
  await cargarFiel(h);
  const banner = p.getByTestId('banner-pendiente');
  await banner.getByRole('button', { name: 'Importar XMLs descargados' }).waitFor();

  const fallas: Record<number, string[]> = {};
  for (const [ancho, alto] of [
    [900, 600],
    [1280, 800],
    [1500, 900],
  ]) {
    await p.setViewportSize({ width: ancho, height: alto });
    await expect.poll(() => p.evaluate(() => innerWidth)).toBe(ancho);
    await expect.poll(() => banner.innerText()).toContain('recibidos · 01/11/2026 – 30/11/2026 · Estado: Descargando');
    fallas[ancho] = ((await p.evaluate(`(${REVISAR})({})`)) as { fallas: string[] }).fallas;
  }
  expect(fallas).toEqual({ 900: [], 1280: [], 1500: [] });
});
