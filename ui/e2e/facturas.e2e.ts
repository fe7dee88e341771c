// The Facturas screen in Chromium over dorvex-test-bridge, with a store filled by guardar_cfdis.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Request, Route } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHarness, type Harness, guardarFielDePrueba } from './harness';

const YO = 'AAA010101AAA';
const FIXTURES = process.env.DORVEX_FIXTURES_DIR ?? resolve(__dirname, '../../../shared/fixtures');
const LECTOR = resolve(__dirname, '../../tests/helpers/leer_xlsx.py');

let h: Harness;
let ipc: string[] = [];

const uuid = (n: number) => `0000000${n}-AAAA-4BBB-8CCC-DDDDDDDDDDDD`.slice(-36);

function registro(n: number, p: Record<string, unknown>) {
  return {
    uuid: uuid(n),
    version: '4.0',
    tipo: 'Ingreso',
    estatus: 'Vigente',
    serie: null,
    folio: null,
    fecha: '2024-03-01T10:00:00',
    fecha_timbrado: '2024-03-01T10:05:00',
    sello_cfd: '',
    no_certificado_sat: '',
    rfc_emisor: YO,
    nombre_emisor: 'Mi Empresa SA',
    lugar_expedicion: '06000',
    rfc_receptor: 'CLI010101CL1',
    nombre_receptor: 'Cliente Uno',
    uso_cfdi: 'G03',
    subtotal: 1000,
    descuento: 0,
    total: 1160,
    moneda: 'MXN',
    tipo_cambio: 1,
    metodo_pago: 'PUE',
    forma_pago: '03',
    condiciones_pago: null,
    impuestos: [],
    conceptos: [],
    nomina: null,
    pagos: [],
    ...p,
  };
}

const concepto = (descripcion: string, importe: number, descuento = 0) => ({
  clave_prod_serv: '84111506',
  descripcion,
  cantidad: 2,
  clave_unidad: 'E48',
  unidad: null,
  valor_unitario: importe / 2,
  importe,
  descuento,
});

// Newest first: 1, 2, 3, … by date.
const CFDIS = [
  registro(1, {
    fecha: '2024-03-20T09:00:00',
    serie: 'A',
    folio: '101',
    nombre_receptor: '=1+1',
    impuestos: [{ tipo: 'IVA', traslado_retencion: 'Traslado', tasa: 0.16, importe: 160, base_impuesto: 1000 }],
    conceptos: [concepto('Servicio contable', 600, 50), concepto('Asesoría', 400)],
  }),
  registro(2, {
    fecha: '2024-03-10T09:00:00',
    rfc_emisor: 'PRO010101PR1',
    nombre_emisor: 'Proveedor Dólares Inc',
    rfc_receptor: YO,
    nombre_receptor: 'Mi Empresa SA',
    moneda: 'USD',
    tipo_cambio: 17.5,
    subtotal: 500,
    total: 580,
    impuestos: [{ tipo: 'IVA', traslado_retencion: 'Traslado', tasa: 0.16, importe: 80, base_impuesto: 500 }],
    conceptos: [concepto('Licencia anual', 500)],
  }),
  registro(3, {
    fecha: '2024-02-28T09:00:00',
    tipo: 'Nomina',
    rfc_receptor: 'EMP010101EM1',
    nombre_receptor: '<img src=x onerror="window.__pwn=1">Empleado',
    total: 300,
    nomina: {
      version_nomina: '1.2',
      tipo_nomina: 'O',
      fecha_pago: '2024-02-28',
      fecha_inicial_pago: '2024-02-16',
      fecha_final_pago: '2024-02-28',
      num_dias_pagados: 13,
      total_percepciones: 350,
      total_deducciones: 50,
      total_otros_pagos: 0,
      rfc_patron: 'Y1234567890',
      curp_trabajador: 'XEXX010101HNEXXXA4',
      num_seguridad_social: '12345678901',
      tipo_contrato: '01',
      tipo_jornada: '01',
      salario_base: 100,
      salario_diario_integrado: 105,
      percepciones: [],
      deducciones: [],
    },
  }),
  registro(4, { fecha: '2023-12-31T23:00:00', tipo: 'Egreso', total: 40, nombre_receptor: 'Cliente Dos' }),
  registro(5, { fecha: '2023-06-01T09:00:00', rfc_receptor: YO, nombre_receptor: 'Mi Empresa SA', total: 50 }),
  registro(6, { fecha: '2022-01-01T09:00:00', rfc_emisor: 'OTR010101OT1', rfc_receptor: 'OTR020202OT2' }),
];

async function abrirFacturas() {
  await h.page.goto(h.url);
  await guardarFielDePrueba(h.page, YO);
  await h.page.reload();
  await h.page.getByRole('navigation').getByRole('link', { name: 'Facturas', exact: true }).click();
  await expect.poll(() => filas().count()).toBe(5);
}

const filas = () => h.page.getByTestId('fila-cfdi');
const linea = () => h.page.getByTestId('linea-facturas').innerText();
const drawer = () => h.page.getByTestId('detalle');
const uuidsFilas = async () =>
  (await filas().locator('td:last-child span').evaluateAll((els) => els.map((e) => e.getAttribute('title')))) as string[];
const llamadas = (op: string) => ipc.filter((n) => n === op).length;

beforeAll(async () => {
  // Small parts: every list this file loads comes in several, as a large store's does.
  h = await startHarness({ bridgeArgs: ['--part-size', '700'] });
  const res = await fetch(h.url + 'ipc/guardar_cfdis', { method: 'POST', body: JSON.stringify({ cfdis: CFDIS }) });
  expect(await res.json()).toBe(CFDIS.length);
  h.page.on('request', (r: Request) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/ipc/')) ipc.push(decodeURIComponent(u.pathname.slice(5)));
  });
});
afterAll(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.control('reset', {});
  await h.page.unrouteAll();
  ipc = [];
  await abrirFacturas();
});

describe('Facturas grid', () => {
  it('lists the working RFC\'s CFDIs newest first with the header line and the totals', async () => {
    expect(await linea()).toBe(`5 de 6 CFDIs · ${YO}`);
    expect(await uuidsFilas()).toEqual([1, 2, 3, 4, 5].map(uuid));
    const total = (l: string) => h.page.getByTestId(`total-${l}`).innerText();
    // In pesos: Ingresos 1160 + 50 (self-issued) − 40 (a credit note), Gastos USD 580 × 17.5 + 50,
    // Nómina 300.
    expect(await total('Ingresos vigentes')).toBe('Ingresos vigentes\n$1,170.00');
    expect(await total('Gastos vigentes')).toBe('Gastos vigentes\n$10,200.00');
    expect(await total('Nómina vigente')).toBe('Nómina vigente\n$300.00');
    expect(await total('Saldo neto')).toBe('Saldo neto\n-$9,330.00');
    await expect.poll(() => filas().nth(1).innerText()).toContain('USD');
    // Supplier text stays text.
    expect(await filas().nth(2).getByTitle('<img src=x onerror="window.__pwn=1">Empleado').count()).toBe(1);
    expect(await h.page.evaluate(() => (window as unknown as { __pwn?: number }).__pwn)).toBeUndefined();
  });

  it('search, direction, type and period filters; totals ignore the direction', async () => {
    const p = h.page;
    await p.getByPlaceholder('Buscar RFC, nombre, UUID…').fill('dólares');
    await expect.poll(uuidsFilas).toEqual([uuid(2)]);
    await p.getByPlaceholder('Buscar RFC, nombre, UUID…').fill('');
    await p.getByRole('button', { name: 'Recibidas' }).click();
    await expect.poll(uuidsFilas).toEqual([uuid(2), uuid(5)]);
    expect(await p.getByTestId('total-Saldo neto').innerText()).toBe('Saldo neto\n-$9,330.00');
    await p.getByRole('button', { name: 'Todas' }).click();
    await p.getByLabel('Tipo').selectOption('Nomina');
    await expect.poll(uuidsFilas).toEqual([uuid(3)]);
    await p.getByLabel('Tipo').selectOption('Todos');

    expect(await p.getByLabel('Año').locator('option').allInnerTexts()).toEqual(['Todos los años', '2024', '2023', '2022']);
    expect(await p.getByLabel('Mes').isDisabled()).toBe(true);
    await p.getByLabel('Año').selectOption('2024');
    await expect.poll(linea).toBe(`3 de 6 CFDIs · ${YO} · Año 2024`);
    await p.getByLabel('Mes').selectOption('03');
    await expect.poll(linea).toBe(`2 de 6 CFDIs · ${YO} · Marzo 2024`);
    expect(await p.getByRole('button', { name: 'Todo', exact: true }).getAttribute('aria-pressed')).toBe('false');
    await p.getByRole('button', { name: 'Quitar filtro de periodo' }).click();
    await expect.poll(linea).toBe(`5 de 6 CFDIs · ${YO}`);
    expect(await p.getByLabel('Mes').isDisabled()).toBe(true);

    await p.getByLabel('Estatus').selectOption('Cancelado');
    await expect.poll(async () => (await p.getByTestId('sin-filas').innerText()).replace(/\n+/g, '\n')).toBe(
      'No hay CFDIs para este RFC y periodo.\nDescarga tus XMLs desde la sección Descarga Masiva.',
    );
    expect(await p.getByRole('button', { name: 'Exportar Excel' }).isDisabled()).toBe(true);
  });

  it('sorting: "Fecha" cycles unsorted, ascending, descending; "Total" starts descending, by amount', async () => {
    const p = h.page;
    const fecha = p.getByRole('columnheader', { name: 'Fecha' });
    await fecha.getByRole('button').click();
    await expect.poll(() => fecha.getAttribute('aria-sort')).toBeNull();
    expect(await uuidsFilas()).toEqual([1, 2, 3, 4, 5].map(uuid));
    await fecha.getByRole('button').click();
    await expect.poll(uuidsFilas).toEqual([5, 4, 3, 2, 1].map(uuid));
    const total = p.getByRole('columnheader', { name: 'Total' }).getByRole('button');
    await total.click();
    await expect.poll(uuidsFilas).toEqual([1, 2, 3, 5, 4].map(uuid));
    // 40, 50, 300, 580, 1,160: as text, 1160 would come first.
    await total.click();
    await expect.poll(uuidsFilas).toEqual([4, 5, 3, 2, 1].map(uuid));
  });
});

describe('detail drawer', () => {
  it('shows the detail in the CFDI\'s currency, closes with Escape', async () => {
    const p = h.page;
    await filas().nth(1).click();
    await expect.poll(() => drawer().getByRole('region', { name: 'Conceptos (1)' }).count()).toBe(1);
    const texto = await drawer().innerText();
    expect(texto).toContain('Tipo de cambio\n17.5');
    // The SAT's codes with their catalogue's description.
    expect(texto).toContain('Método de pago\nPUE — Pago en una sola exhibición');
    expect(texto).toContain('Forma de pago\n03 — Transferencia electrónica de fondos');
    expect(texto).toContain('Uso CFDI\nG03 — Gastos en general');
    expect(texto).toContain('Total\nUSD\u00a0580.00');
    expect(await drawer().getByRole('region', { name: 'Impuestos' }).innerText()).toContain('IVA\tTras.\t16%\tUSD\u00a0500.00\tUSD\u00a080.00');
    expect(texto).not.toContain('Cargando detalle…');
    await p.keyboard.press('Escape');
    await expect.poll(() => drawer().innerText()).toBe('');

    await filas().nth(2).click();
    await expect.poll(() => drawer().getByRole('region', { name: 'Nómina' }).count()).toBe(1);
    const nomina = await drawer().getByRole('region', { name: 'Nómina' }).innerText();
    expect(nomina).toContain('Tipo\nOrdinaria');
    expect(nomina).toContain('Período\n16/02/2024 – 28/02/2024');
    expect(nomina).toContain('Días pagados\n13');
    await p.getByTestId('fondo-detalle').click({ position: { x: 10, y: 10 } });
    await expect.poll(() => drawer().innerText()).toBe('');
  });

  // CFDI 1's call is held until CFDI 2's detail is shown, then answers as the core did or with a refusal.
  it.for([
    ['succeeds', null],
    ['fails', 'CFDI no encontrado: Query returned no rows'],
  ] as const)('an answer for a CFDI no longer selected never replaces the shown one (it %s)', async ([, error]) => {
    const p = h.page;
    let soltar: () => void = () => {};
    const retenida = new Promise<void>((r) => (soltar = r));
    let respondida: Promise<unknown> = Promise.resolve();
    await p.route('**/ipc/obtener_cfdi_detalle', async (route: Route) => {
      const body = JSON.parse(route.request().postData() ?? '{}');
      if (body.uuid !== uuid(1)) return route.continue();
      const res = error === null ? await route.fetch() : null;
      const status = res?.status() ?? 400;
      const json = res ? await res.text() : JSON.stringify(error);
      respondida = retenida.then(() => route.fulfill({ status, contentType: 'application/json', body: json }));
    });
    await filas().nth(0).click();
    await expect.poll(() => drawer().innerText()).toContain('Cargando detalle…');
    expect(await drawer().getByTestId('uuid-detalle').innerText()).toBe(uuid(1));
    await p.keyboard.press('Escape');
    await expect.poll(() => drawer().innerText()).toBe('');
    await filas().nth(1).click();
    await expect.poll(() => drawer().getByRole('region', { name: 'Conceptos (1)' }).count()).toBe(1);

    const llega = p.waitForResponse((r) => r.url().endsWith('/ipc/obtener_cfdi_detalle') && r.request().postData()?.includes(uuid(1)) === true);
    soltar();
    await respondida;
    await (await llega).finished();
    // Let the page run what the late answer queued before looking.
    await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(await drawer().getByTestId('uuid-detalle').allInnerTexts(), 'the drawer shows CFDI 2').toEqual([uuid(2)]);
    const texto = await drawer().innerText();
    expect(texto, "CFDI 2's detail stays").toContain('Licencia anual');
    expect(texto, "nothing of CFDI 1's answer").not.toMatch(/Servicio contable|A — 101|CFDI no encontrado/);
    expect(texto).not.toContain('Cargando detalle…');
  });

  it('a failed detail leaves the listed fields, without the loading line', async () => {
    const p = h.page;
    await p.route('**/ipc/obtener_cfdi_detalle', (route: Route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('CFDI no encontrado: Query returned no rows') }),
    );
    await filas().nth(0).click();
    await expect.poll(() => drawer().innerText()).toContain('Serie / Folio\nA — 101');
    await expect.poll(() => drawer().innerText()).not.toContain('Cargando detalle…');
    expect(await drawer().getByRole('region', { name: 'Impuestos' }).count()).toBe(0);
  });
});

describe('re-import', () => {
  it('cancel makes no call; a folder imports and reloads; a failure shows its text', async () => {
    const p = h.page;
    await h.control('dialog', { op: 'dialog|open', answer: null });
    await p.getByRole('button', { name: 'Importar XMLs' }).click();
    await expect.poll(async () => (await h.calls()).filter((c) => c.op === 'plugin:dialog|open').length).toBe(1);
    await expect.poll(() => llamadas('get_config')).toBe(1);
    expect(llamadas('reimportar_directorio')).toBe(0);

    const carpeta = join(h.root, 'xmls');
    mkdirSync(carpeta);
    copyFileSync(join(FIXTURES, 'cfdi-peer', 'cfdi40-real.xml'), join(carpeta, 'cfdi40-real.xml'));
    writeFileSync(join(carpeta, 'leeme.txt'), 'no es un CFDI');
    const cargasAntes = llamadas('obtener_cfdis');
    await h.control('dialog', { op: 'dialog|open', answer: carpeta });
    await p.getByRole('button', { name: 'Importar XMLs' }).click();
    await expect.poll(() => p.getByRole('status').innerText().catch(() => '')).toMatch(
      /^Importación completa: 1 nuevo · 0 actualizados · 1 archivo omitido\n/,
    );
    await p.getByTestId('archivos-omitidos').getByText('Ver archivos omitidos').click();
    await expect.poll(() => p.getByTestId('archivos-omitidos').locator('li').allInnerTexts()).toEqual([
      'leeme.txt: no es un archivo .xml',
    ]);
    await expect.poll(() => llamadas('obtener_cfdis')).toBe(cargasAntes + 1);
    await expect.poll(linea).toBe(`5 de 7 CFDIs · ${YO}`);

    await h.control('dialog', { op: 'dialog|open', answer: join(h.root, 'no-existe') });
    await p.getByRole('button', { name: 'Importar XMLs' }).click();
    await expect.poll(() => p.getByRole('alert').innerText().catch(() => '')).toBe(`Directorio no encontrado: ${join(h.root, 'no-existe')}`);
    expect(await p.getByRole('status').count()).toBe(0);
  });
});

describe('import with the list reloaded', () => {
  // Each painted frame: the header line, the import button and the banner, as the user sees them.
  const grabarCuadros = () =>
    h.page.evaluate(() => {
      const w = window as unknown as { __cuadros: string[][] };
      w.__cuadros = [];
      const leer = () => [
        document.querySelector('[data-testid=linea-facturas]')?.textContent ?? '',
        [...document.querySelectorAll('button')].find((b) => /Importar XMLs|Importando/.test(b.textContent ?? ''))?.textContent ?? '',
        document.querySelector('[role=status]')?.textContent ?? '',
      ];
      const cuadro = () => {
        w.__cuadros.push(leer());
        requestAnimationFrame(cuadro);
      };
      requestAnimationFrame(cuadro);
    });
  const cuadros = () => h.page.evaluate(() => (window as unknown as { __cuadros: string[][] }).__cuadros);

  it('the banner, the count and the button change together, once the new list is in', async () => {
    const p = h.page;
    const carpeta = join(h.root, 'xmls-nuevos');
    mkdirSync(carpeta);
    for (const f of ['cfdi33-real.xml', 'cfdi40-valid.xml']) copyFileSync(join(FIXTURES, 'cfdi-peer', f), join(carpeta, f));
    const antes = await linea();
    const [, visibles, total] = /^(\d+) de (\d+) CFDIs/.exec(antes)!;
    const despues = `${visibles} de ${Number(total) + 2} CFDIs · ${YO}`;
    // The reloaded list is held until the page is seen waiting for it.
    let soltar: () => void = () => {};
    const retenida = new Promise<void>((r) => (soltar = r));
    await p.route('**/ipc/obtener_cfdis', async (route: Route) => {
      await retenida;
      await route.continue();
    });
    const cargasAntes = llamadas('obtener_cfdis');
    await grabarCuadros();
    await h.control('dialog', { op: 'dialog|open', answer: carpeta });
    await p.getByRole('button', { name: 'Importar XMLs' }).click();
    await expect.poll(() => llamadas('obtener_cfdis')).toBe(cargasAntes + 1);
    // A few frames drawn while the list is on its way: all of them still show the import running.
    const vistos = (await cuadros()).length;
    await expect.poll(async () => (await cuadros()).length).toBeGreaterThan(vistos + 3);
    expect((await cuadros()).at(-1)).toEqual([antes, 'Importando…', '']);
    soltar();
    await expect.poll(linea).toBe(despues);
    await expect.poll(() => p.getByRole('status').innerText().catch(() => '')).toBe(
      'Importación completa: 2 nuevos · 0 actualizados',
    );
    await expect.poll(() => p.getByRole('button', { name: 'Importar XMLs' }).isEnabled()).toBe(true);
    // No frame showed one of the three changed and another not.
    // Every frame showed the screen before the import, during it, or after it, in that order: none
    // showed one of the three changed and another not.
    const etapas = [
      [antes, 'Importar XMLs', ''],
      [antes, 'Importando…', ''],
      [despues, 'Importar XMLs', 'Importación completa: 2 nuevos · 0 actualizados'],
    ].map((e) => JSON.stringify(e));
    const vistas = (await cuadros()).map((c) => etapas.indexOf(JSON.stringify(c)));
    expect((await cuadros()).filter((_, i) => vistas[i] < 0)).toEqual([]);
    expect([...new Set(vistas)]).toEqual([0, 1, 2]);
  });
});

describe('export', () => {
  it('writes the listed rows in the loaded order, whatever the sort, as openpyxl reads them', async () => {
    const p = h.page;
    await p.getByRole('columnheader', { name: 'Total' }).getByRole('button').click();
    await expect.poll(uuidsFilas).toEqual([1, 2, 3, 5, 4].map(uuid));
    await p.getByRole('button', { name: 'Recibidas' }).click();
    await p.getByRole('button', { name: 'Todas' }).click();
    const destino = join(h.root, 'CFDIs.xlsx');
    await h.control('dialog', { op: 'dialog|save', answer: destino });
    await p.getByRole('button', { name: 'Exportar Excel' }).click();
    await expect.poll(() => existsSync(destino)).toBe(true);
    const save = (await h.calls()).find((c) => c.op === 'plugin:dialog|save');
    expect(save?.args).toEqual({
      title: 'Guardar Excel',
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
      defaultPath: `CFDIs_${new Date().toISOString().slice(0, 10)}.xlsx`,
    });

    const { sheets, formulas } = JSON.parse(execFileSync('/usr/bin/python3', [LECTOR, destino], { encoding: 'utf8' }));
    expect(formulas).toBe(0);
    expect(sheets.map((s: { name: string }) => s.name)).toEqual(['CFDIs']);
    const [cabecera, ...datos] = sheets[0].rows as [unknown, string][][];
    expect(cabecera.map((c) => c[0])).toEqual([
      'UUID', 'Fecha', 'Fecha Timbrado', 'Tipo', 'Estatus', 'Serie', 'Folio', 'RFC_Emisor', 'Emisor', 'RFC_Receptor',
      'Receptor', 'Uso_CFDI', 'Subtotal', 'Descuento', 'Total', 'Moneda', 'Tipo_Cambio', 'Metodo_Pago', 'Forma_Pago',
      'Lugar_Expedicion',
    ]);
    expect(datos.map((r) => r[0][0])).toEqual([1, 2, 3, 4, 5].map(uuid));
    expect(datos[0]).toEqual([
      [uuid(1), 's'], ['2024-03-20T09:00:00', 's'], ['2024-03-01T10:05:00', 's'], ['Ingreso', 's'], ['Vigente', 's'],
      ['A', 's'], ['101', 's'], [YO, 's'], ['Mi Empresa SA', 's'], ['CLI010101CL1', 's'], ['=1+1', 's'], ['G03', 's'],
      [1000, 'n'], [0, 'n'], [1160, 'n'], ['MXN', 's'], [1, 'n'], ['PUE', 's'], ['03', 's'], ['06000', 's'],
    ]);
    expect([datos[1][15], datos[1][16], datos[2][5], datos[2][6]]).toEqual([['USD', 's'], [17.5, 'n'], ['', 's'], ['', 's']]);
    expect(sheets[0].widths).toEqual({
      A: 38, B: 20, C: 20, D: 10, E: 12, F: 8, G: 8, H: 14, I: 40, J: 14, K: 40, L: 8, M: 12, N: 12, O: 12, P: 6, Q: 10, R: 10, S: 10, T: 12,
    });
  });

  it('a cancelled save writes nothing; a failed write shows its text', async () => {
    const p = h.page;
    await h.control('dialog', { op: 'dialog|save', answer: null });
    await p.getByRole('button', { name: 'Exportar Excel' }).click();
    await expect.poll(async () => (await h.calls()).filter((c) => c.op === 'plugin:dialog|save').length).toBe(1);
    await expect.poll(() => p.getByRole('button', { name: 'Exportar Excel' }).isEnabled()).toBe(true);
    expect((await h.calls()).filter((c) => c.op === 'plugin:fs|write_file')).toEqual([]);
    expect(await p.getByRole('alert').count()).toBe(0);

    const destino = join(h.root, 'falta', 'CFDIs.xlsx');
    await h.control('dialog', { op: 'dialog|save', answer: destino });
    await p.getByRole('button', { name: 'Exportar Excel' }).click();
    await expect.poll(() => p.getByRole('alert').innerText().catch(() => '')).toBe(
      'No se pudo escribir el archivo: No such file or directory',
    );
  });
});

// Last: it stores one more CFDI of the working RFC.
describe('a payment CFDI', () => {
  it('says it has no amount of its own, in the grid and in the drawer, instead of "XXX 0.00"', async () => {
    const p = h.page;
    const pago = registro(9, {
      tipo: 'Pago',
      fecha: '2024-04-02T09:00:00',
      uso_cfdi: 'CP01',
      subtotal: 0,
      total: 0,
      moneda: 'XXX',
      metodo_pago: null,
      forma_pago: null,
      conceptos: [{ ...concepto('Pago', 0), cantidad: 1, clave_unidad: 'ACT' }],
      pagos: [
        { uuid_doc: uuid(1), num_parcialidad: 1, imp_saldo_ant: 1160, imp_pagado: 500, imp_saldo_insoluto: 660,
          moneda_dr: 'MXN', fecha_pago: '2024-04-02T09:00:00' },
      ],
    });
    const res = await fetch(h.url + 'ipc/guardar_cfdis', { method: 'POST', body: JSON.stringify({ cfdis: [pago] }) });
    expect(await res.json()).toBe(1);
    await p.getByRole('button', { name: 'Actualizar' }).click();
    await p.getByLabel('Tipo').selectOption('Pago');
    await expect.poll(uuidsFilas).toEqual([uuid(9)]);
    expect(await filas().first().locator('td').nth(5).innerText()).toBe('Sin importe (pago)');
    await filas().first().click();
    await expect.poll(() => drawer().getByRole('region', { name: 'Conceptos (1)' }).count()).toBe(1);
    expect(await drawer().getByRole('region', { name: 'Importes' }).innerText()).toBe('IMPORTES\nTotal\nSin importe (pago)');
    expect(await drawer().getByTestId('concepto').innerText()).toBe('Pago\n1 ACT');
    expect(await drawer().innerText()).not.toMatch(/XXX|¤/);
  });
});
