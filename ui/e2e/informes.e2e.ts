// The report screens (Reportes, Conciliación PPD, Nómina, DIOT, Listas Negras, Exportar Excel)
// in Chromium over dorvex-test-bridge, on a store filled by guardar_cfdis from a small fixture
// whose figures are worked out by hand; every workbook is read back with openpyxl.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join, resolve } from 'node:path';
import type { Locator } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHarness, type Harness, guardarFielDePrueba } from './harness';

const YO = 'AAA010101AAA';
const CFDIS = JSON.parse(readFileSync(resolve(__dirname, 'fixtures/informes-cfdis.json'), 'utf8')) as unknown[];
const LECTOR = resolve(__dirname, '../../tests/helpers/leer_xlsx.py');
const uuid = (n: number) => `${String(n).padStart(8, '0')}-AAAA-4BBB-8CCC-DDDDDDDDDDDD`;

// The SAT's list site, served locally: the complete 69-B list with a title line before its header.
const LISTA_69B =
  'Listado completo de contribuyentes (Artículo 69-B)\r\n' +
  'No,RFC,Nombre del Contribuyente,Situación del contribuyente,Fecha de primera publicación\r\n' +
  '1,PRO010101PR1,"PROVEEDOR UNO, SA",Definitivo,01/02/2023\r\n' +
  '2,ZZZ010101ZZ1,OTRA SA,Presunto,01/02/2023\r\n';
let listas: Server;
const pedidasListas: string[] = [];

let h: Harness;

beforeAll(async () => {
  listas = createServer((req, res) => {
    pedidasListas.push(req.url ?? '');
    if (req.url === '/cifras_sat/Documents/Listado_Completo_69-B.csv') {
      res.writeHead(200, { 'Content-Type': 'text/csv' });
      res.end(LISTA_69B);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((r) => listas.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${(listas.address() as AddressInfo).port}`;
  h = await startHarness({ bridgeArgs: ['--lists-base', base] });
  const res = await fetch(h.url + 'ipc/guardar_cfdis', { method: 'POST', body: JSON.stringify({ cfdis: CFDIS }) });
  expect(await res.json()).toBe(CFDIS.length);
});
afterAll(async () => {
  await h?.close();
  await new Promise((r) => listas?.close(r));
});
beforeEach(async () => {
  await h.control('reset', {});
  await h.page.unrouteAll();
});

async function abrir(enlace: string, titulo: string) {
  await h.page.goto(h.url);
  await guardarFielDePrueba(h.page, YO);
  await h.page.reload();
  await h.page.getByRole('navigation').getByRole('link', { name: enlace, exact: true }).click();
  await expect.poll(() => h.page.getByRole('heading', { level: 1 }).innerText()).toBe(titulo);
}

const cuerpo = (tabla: string) => h.page.getByTestId(tabla).locator('tbody tr');
const celdas = (fila: Locator) => fila.locator('td').allInnerTexts();
const filasDe = async (tabla: string) => Promise.all((await cuerpo(tabla).all()).map(celdas));
const pie = (tabla: string) => h.page.getByTestId(tabla).locator('tfoot td').allTextContents();
const boton = (nombre: string) => h.page.getByRole('button', { name: nombre, exact: true });
/** A block's text with its line breaks and runs of spaces as single spaces. */
const texto = async (l: Locator) => (await l.innerText()).replace(/\s+/g, ' ').trim();
const alerta = () => h.page.getByRole('alert').innerText().catch(() => '');

type Celda = [unknown, string] | null;
interface Hoja {
  name: string;
  rows: Celda[][];
  widths: Record<string, number>;
}

/** Saves through a queued save dialog and reads the file back with openpyxl. */
async function guardarYLeer(b: Locator, archivo: string) {
  const destino = join(h.root, archivo);
  await h.control('dialog', { op: 'dialog|save', answer: destino });
  const antes = (await h.calls()).filter((c) => c.op === 'plugin:dialog|save').length;
  await b.click();
  await expect.poll(() => existsSync(destino)).toBe(true);
  const saves = (await h.calls()).filter((c) => c.op === 'plugin:dialog|save');
  expect(saves).toHaveLength(antes + 1);
  const leido = JSON.parse(execFileSync('/usr/bin/python3', [LECTOR, destino], { encoding: 'utf8' })) as {
    sheets: Hoja[];
    formulas: number;
  };
  expect(leido.formulas).toBe(0);
  return { dialogo: saves[antes].args, hojas: leido.sheets, destino };
}
const valores = (hoja: Hoja) => hoja.rows.map((r) => r.map((c) => (c === null ? null : c[0])));
const tipos = (fila: Celda[]) => fila.map((c) => (c === null ? null : c[1]));

describe('Reportes', () => {
  it('shows the newest year with CFDIs, its months, the zero and sign rules and the annual total', async () => {
    await abrir('Reportes IVA / ISR', 'Reportes');
    await expect.poll(() => h.page.getByTestId('selector-anio').inputValue()).toBe('2024');
    await expect.poll(() => h.page.getByTestId('selector-anio').locator('option').allTextContents()).toEqual(['2024', '2023']);
    await expect.poll(() => filasDe('tabla-iva')).toEqual([
      ['Febrero', '$580.00', '—', '$80.00', '—', '—', '—', '—', '—', '$80.00'],
      ['Marzo', '$1,160.00', '$1,680.00', '$160.00', '$240.00', '—', '—', '—', '—', '-$80.00'],
      ['Abril', '—', '—', '—', '—', '—', '—', '—', '—', '$0.00'],
      ['Mayo', '$2,455.00', '—', '$320.00', '—', '—', '$25.00', '$160.00', '—', '$320.00'],
    ]);
    expect(await pie('tabla-iva')).toEqual([
      'Total anual', '$4,195.00', '$1,680.00', '$560.00', '$240.00', '$0.00', '$25.00', '$160.00', '—', '$320.00',
    ]);
    expect(await texto(h.page.getByTestId('resumen-declaracion'))).toContain('IVA a Enterar $320.00');

    await h.page.getByTestId('selector-anio').selectOption('2023');
    await expect.poll(() => filasDe('tabla-iva')).toEqual([
      ['Noviembre', '$232.00', '—', '$32.00', '—', '—', '—', '—', '—', '$32.00'],
    ]);
  });

  it('writes the monthly workbook named after the query on screen, even after a failed query for another RFC', async () => {
    await abrir('Reportes IVA / ISR', 'Reportes');
    await expect.poll(() => cuerpo('tabla-iva').count()).toBe(4);
    await h.page.route('**/ipc/obtener_reporte_iva', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('falla de prueba') }),
    );
    await h.page.getByTestId('campo-rfc').fill('OTR010101OT1');
    await expect.poll(alerta).toBe('falla de prueba');
    expect(await cuerpo('tabla-iva').count()).toBe(4);

    const { dialogo, hojas } = await guardarYLeer(boton('Exportar Excel'), 'iva.xlsx');
    expect(dialogo).toEqual({
      title: 'Guardar Excel',
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
      defaultPath: `Reporte_IVA_ISR_${YO}_2024.xlsx`,
    });
    expect(hojas.map((s) => s.name)).toEqual(['IVA-ISR 2024']);
    expect(valores(hojas[0])).toEqual([
      ['Mes', 'Período', 'Ingresos (total)', 'Egresos (total)', 'IVA Trasladado', 'IVA Acreditable', 'IVA Retenido',
        'ISR Retenido', 'IEPS Trasladado', 'IEPS Acreditable', 'IVA Neto a Pagar'],
      ['Febrero', '2024-02', 580, 0, 80, 0, 0, 0, 0, 0, 80],
      ['Marzo', '2024-03', 1160, 1680, 160, 240, 0, 0, 0, 0, -80],
      ['Abril', '2024-04', 0, 0, 0, 0, 0, 0, 0, 0, 0],
      ['Mayo', '2024-05', 2455, 0, 320, 0, 0, 25, 160, 0, 320],
      ['TOTAL', '', 4195, 1680, 560, 240, 0, 25, 160, 0, 320],
    ]);
    expect(tipos(hojas[0].rows[5])).toEqual(['s', 's', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n']);
    expect(hojas[0].widths).toEqual({ A: 14, B: 10, C: 16, D: 16, E: 16, F: 16, G: 14, H: 14, I: 16, J: 16, K: 18 });
  });

  it('lists the cancelled CFDIs on "Consultar" and exports them', async () => {
    await abrir('Reportes IVA / ISR', 'Reportes');
    await h.page.getByRole('tab', { name: 'Canceladas' }).click();
    await expect.poll(() => h.page.getByTestId('tabla-canceladas').innerText()).toBe(
      'Selecciona un RFC y rango de fechas, luego presiona Consultar.',
    );
    await boton('Consultar').click();
    await expect.poll(() => filasDe('tabla-canceladas')).toEqual([
      ['01/06/2024', 'Ingreso', 'C-9', `Mi Empresa SA\n${YO}`, 'Cliente Uno SA\nCLI010101CL1', '$100.00', '$116.00', 'MXN', 'PUE'],
    ]);
    expect(await h.page.getByTestId('resumen-canceladas').innerText()).toBe('1 CFDI cancelado · Monto total: $116.00');
    const { dialogo, hojas } = await guardarYLeer(boton('Exportar Excel'), 'canceladas.xlsx');
    expect(dialogo.defaultPath).toBe(`CFDIs_Cancelados_${YO}.xlsx`);
    expect(hojas.map((s) => s.name)).toEqual(['Canceladas']);
    expect(valores(hojas[0])).toEqual([
      ['UUID', 'Fecha', 'Tipo', 'Serie', 'Folio', 'RFC Emisor', 'Emisor', 'RFC Receptor', 'Receptor', 'Subtotal', 'Total',
        'Moneda', 'Método Pago'],
      [uuid(11), '2024-06-01T10:00:00', 'Ingreso', 'C', '9', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', 100,
        116, 'MXN', 'PUE'],
    ]);
  });
});

describe('Conciliación PPD', () => {
  it('shows the invoices with their payments, the state cards, the ageing and the totals; the filter keeps the cards', async () => {
    await abrir('Conciliación PPD', 'Conciliación PPD');
    const partes = [`Mi Empresa SA\n${YO}`, 'Cliente Uno SA\nCLI010101CL1'];
    await expect.poll(() => filasDe('tabla-conciliacion')).toEqual([
      ['20/05/2024', 'B-7', ...partes, '$2,455.00', '—', '$2,455.00', '0', '—', 'Pendiente'],
      ['05/03/2024', 'A-2', ...partes, '$1,160.00', '$500.00', '$660.00', '1', '10/04/2024', 'Parcial'],
      ['10/02/2024', 'A-1', ...partes, '$580.00', '$580.00', '—', '1', '20/02/2024', 'Pagado'],
    ]);
    expect(await h.page.getByTestId('filtro-estado').locator('option').allTextContents()).toEqual([
      'Todos (3)', 'Pagado (1)', 'Parcial (1)', 'Pendiente (1)',
    ]);
    expect(await texto(h.page.getByTestId('tarjetas-estado'))).toBe(
      'Pagado 1 Monto total: $580.00 Parcial 1 Monto total: $1,160.00 Pendiente 1 Saldo sin ningún pago: $2,455.00',
    );
    // Both balances still owed are over 90 days old; the partly paid one counts with its balance.
    expect(await texto(h.page.getByTestId('antiguedad'))).toContain(
      'ANTIGÜEDAD DEL SALDO POR COBRAR (PENDIENTES Y PARCIALES) ≤ 30 días',
    );
    expect(await texto(h.page.getByTestId('antiguedad'))).toContain('> 90 días 2 fact. $3,115.00');
    expect(await texto(h.page.getByTestId('totales'))).toBe(
      'Total facturas: $4,195.00 Total pagado: $1,080.00 Saldo insoluto: $3,115.00',
    );

    await h.page.getByTestId('filtro-estado').selectOption('Parcial');
    await expect.poll(() => cuerpo('tabla-conciliacion').count()).toBe(1);
    expect(await texto(h.page.getByTestId('antiguedad'))).toContain('> 90 días 2 fact. $3,115.00');
    expect(await texto(h.page.getByTestId('totales'))).toBe(
      'Total facturas: $1,160.00 Total pagado: $500.00 Saldo insoluto: $660.00',
    );
    const { dialogo, hojas } = await guardarYLeer(boton('Exportar Excel'), 'conciliacion.xlsx');
    expect(dialogo.defaultPath).toBe(`Conciliacion_PPD_${YO}_2024.xlsx`);
    expect(hojas.map((s) => s.name)).toEqual(['Conciliación PPD']);
    expect(valores(hojas[0])).toEqual([
      ['UUID', 'Fecha', 'Serie', 'Folio', 'RFC Emisor', 'Emisor', 'RFC Receptor', 'Receptor', 'Total Factura', 'Moneda',
        'Tipo Cambio', 'Total Pagado', 'Saldo Insoluto', 'Núm. Pagos', 'Último Pago', 'Estado'],
      [uuid(3), '2024-03-05T10:00:00', 'A', '2', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', 1160, 'MXN', 1,
        500, 660, 1, '2024-04-10T12:00:00', 'Parcial'],
    ]);
    expect(tipos(hojas[0].rows[1])).toEqual([
      's', 's', 's', 's', 's', 's', 's', 's', 'n', 's', 'n', 'n', 'n', 'n', 's', 's',
    ]);

    await h.page.getByTestId('filtro-estado').selectOption('Pagado');
    await h.page.getByTestId('filtro-estado').selectOption('');
    await expect.poll(() => cuerpo('tabla-conciliacion').count()).toBe(3);
  });
});

describe('Nómina', () => {
  it('groups the payroll by month and by worker, searches workers and exports three sheets', async () => {
    await abrir('Nómina', 'Nómina');
    await expect.poll(() => filasDe('tabla-nomina')).toEqual([
      ['Marzo', '1', '1', '$1,000.00', '$100.00', '—', '$900.00'],
      ['Abril', '2', '2', '$1,500.00', '$150.00', '—', '$1,350.00'],
    ]);
    expect(await pie('tabla-nomina')).toEqual(['Total anual', '$2,500.00', '$250.00', '—', '$2,250.00']);
    expect(await texto(h.page.getByTestId('tarjetas-nomina'))).toBe(
      'CFDIs 3 Trabajadores 2 Percepciones $2,500.00 Neto pagado $2,250.00',
    );

    await h.page.getByRole('tab', { name: 'Por trabajador' }).click();
    await expect.poll(() => filasDe('tabla-nomina')).toEqual([
      ['Empleada Dos\nEMP020202EM2', 'EMDX020202MDFXXX02', '10987654321', '01', '1', '7.5', '$500.00', '$50.00', '$450.00'],
      ['Empleado Uno\nEMP010101EM1', 'EMUX010101HDFXXX01', '12345678901', '01', '2', '30.5', '$2,000.00', '$200.00', '$1,800.00'],
    ]);
    await h.page.getByPlaceholder('Buscar nombre, RFC o CURP…').fill('emp01');
    await expect.poll(() => cuerpo('tabla-nomina').count()).toBe(1);

    const { dialogo, hojas } = await guardarYLeer(boton('Exportar Excel'), 'nomina.xlsx');
    expect(dialogo.defaultPath).toBe(`Nomina_${YO}_2024.xlsx`);
    expect(hojas.map((s) => [s.name, s.rows.length])).toEqual([
      ['Por Mes', 3],
      ['Por Trabajador', 3],
      ['Detalle CFDIs', 4],
    ]);
    expect(valores(hojas[0])[1]).toEqual(['Marzo', '2024-03', 1, 1, 1000, 100, 0, 900]);
    expect(valores(hojas[1])).toEqual([
      ['Nombre', 'RFC', 'CURP', 'NSS', 'Tipo contrato', 'CFDIs', 'Días pagados', 'Percepciones', 'Deducciones',
        'Otros pagos', 'Neto'],
      ['Empleada Dos', 'EMP020202EM2', 'EMDX020202MDFXXX02', '10987654321', '01', 1, 7.5, 500, 50, 0, 450],
      ['Empleado Uno', 'EMP010101EM1', 'EMUX010101HDFXXX01', '12345678901', '01', 2, 30.5, 2000, 200, 0, 1800],
    ]);
    expect(valores(hojas[2])[1]).toEqual([
      uuid(10), '2024-04-16T10:00:00', '2024-04-16', 'Ordinaria', 'EMP020202EM2', 'Empleada Dos', 'EMDX020202MDFXXX02',
      '10987654321', 7.5, 100, 105, 500, 50, 0, 450,
    ]);
    expect(hojas[2].widths).toEqual({});
  });
});

describe('DIOT', () => {
  // One line of the SAT's batch file: 54 fields; amounts by the field numbers of the SAT's
  // instructions (12 acts at 16 %, 22 their creditable IVA, 48 IVA withheld, 50 exempt acts).
  const lineaTxt = (tipo: string, op: string, rfc: string, montos: Record<number, number>) => {
    const f = [tipo, op, rfc, '', '', '', ''];
    for (let n = 8; n <= 53; n++) f.push(montos[n] ? String(montos[n]) : '');
    f.push('01');
    expect(f).toHaveLength(54);
    return f.join('|');
  };

  it('shows the suppliers of the chosen month and saves the text file and the workbook of that query', async () => {
    await abrir('DIOT', 'DIOT');
    await h.page.getByTestId('selector-periodo').getByTitle('Año').selectOption('2024');
    await h.page.getByTestId('selector-periodo').getByTitle('Mes').selectOption('03');
    await expect.poll(() => filasDe('tabla-diot')).toEqual([
      ['04\nOp. 03', 'Proveedor Uno SA\nPRO010101PR1', '1', '1,580', '240', '—', '—', '—', '160'],
      // Bought without IVA: outside the tax (field 52), not exempt.
      ['15\nOp. 87', 'Público en general\nXAXX010101000', '1', '100', '—', '—', '—', '—', '—'],
    ]);
    await expect
      .poll(() => texto(h.page.getByTestId('iva-diot')))
      .toBe('IVA acreditable del mes: DIOT $240.00 · Reporte de IVA $240.00. Coinciden.');
    expect(await h.page.getByRole('heading', { level: 1 }).locator('..').innerText()).toContain(
      'Declaración Informativa de Operaciones con Terceros — Marzo 2024',
    );
    expect(await pie('tabla-diot')).toEqual(['Total — 2 proveedores', '2', '1,680', '240', '—', '—', '—', '160']);
    // The IVA 16% and withheld headers keep their own colours over the headers' grey.
    const colorDe = (titulo: string) =>
      h.page.getByTestId('tabla-diot').locator('th', { hasText: titulo }).evaluate((e) => getComputedStyle(e).color);
    const gris = await colorDe('Tipo');
    expect(new Set([gris, await colorDe('IVA 16%'), await colorDe('IVA Retenido')]).size).toBe(3);
    expect(await colorDe('IVA 8%')).toBe(gris);
    expect(await texto(h.page.getByTestId('tarjetas-diot'))).toBe(
      'Proveedores 2 Total operaciones $1,680.00 IVA 16% acreditable $240.00 IVA retenido $160.00',
    );

    // A cleared RFC field queries nothing; the files still carry the RFC of the lines on screen.
    await h.page.getByTestId('campo-rfc').fill('');
    const txt = join(h.root, 'diot.txt');
    await h.control('dialog', { op: 'dialog|save', answer: txt });
    await boton('Exportar TXT (SAT)').click();
    await expect.poll(() => existsSync(txt)).toBe(true);
    const save = (await h.calls()).find((c) => c.op === 'plugin:dialog|save');
    expect(save?.args).toEqual({
      title: 'Guardar archivo TXT',
      filters: [{ name: 'Texto', extensions: ['txt'] }],
      defaultPath: `DIOT_${YO}_2024-03.txt`,
    });
    const esperado = [
      lineaTxt('04', '03', 'PRO010101PR1', { 12: 1500, 22: 240, 48: 160 }),
      lineaTxt('15', '87', 'XAXX010101000', { 52: 100 }),
    ].join('\n');
    expect(readFileSync(txt).equals(Buffer.from(esperado, 'utf8'))).toBe(true);

    const { dialogo, hojas } = await guardarYLeer(boton('Excel'), 'diot.xlsx');
    expect(dialogo.defaultPath).toBe(`DIOT_${YO}_2024-03.xlsx`);
    expect(hojas.map((s) => s.name)).toEqual(['DIOT 2024-03']);
    expect(valores(hojas[0])).toEqual([
      ['Tipo Tercero', 'Tipo Operación', 'RFC', 'Nombre', 'Núm. CFDIs', 'Total Operaciones', 'IVA 16%', 'IVA 8%', 'IVA 0%',
        'Exento', 'IVA Retenido', 'No Objeto', 'Devoluciones', 'Región 8%', 'Observaciones'],
      ['04 - Nacional', '03', 'PRO010101PR1', 'Proveedor Uno SA', 1, 1580, 240, 0, 0, 0, 160, 0, 0, '', ''],
      ['15 - Global/Sin RFC', '87', 'XAXX010101000', 'Público en general', 1, 100, 0, 0, 0, 0, 0, 100, 0, '', ''],
    ]);
    expect(hojas[0].widths).toEqual({
      A: 18, B: 14, C: 14, D: 40, E: 10, F: 18, G: 12, H: 10, I: 10, J: 12, K: 14, L: 12, M: 14, N: 12, O: 60,
    });
  });
});

describe('latest query wins', () => {
  it('an older DIOT answer that arrives late never replaces the lines of the newer query', async () => {
    await abrir('DIOT', 'DIOT');
    await h.page.getByTestId('selector-periodo').getByTitle('Año').selectOption('2024');
    await h.page.getByTestId('selector-periodo').getByTitle('Mes').selectOption('03');
    await expect.poll(() => cuerpo('tabla-diot').count()).toBe(2);

    let soltar!: () => void;
    const retenida = new Promise<void>((r) => (soltar = r));
    await h.page.route('**/ipc/obtener_diot', async (route) => {
      if ((route.request().postDataJSON() as { rfc: string }).rfc === 'OTR010101OT1') await retenida;
      await route.continue();
    });
    const tardia = h.page.waitForResponse(
      (r) => r.url().endsWith('/ipc/obtener_diot') && (r.request().postDataJSON() as { rfc: string }).rfc === 'OTR010101OT1',
    );
    await h.page.getByTestId('campo-rfc').fill('OTR010101OT1');
    await h.page.getByTestId('campo-rfc').fill(YO);
    await expect.poll(() => h.page.getByTestId('tabla-diot').innerText()).not.toContain('Generando DIOT…');
    soltar();
    await (await tardia).finished();
    // Let the page run what the late answer queued before looking.
    await h.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(await cuerpo('tabla-diot').count()).toBe(2);
    expect(await h.page.getByRole('button', { name: 'Actualizar' }).isEnabled()).toBe(true);
  });
});

describe('Listas Negras', () => {
  const tarjeta = (tipo: string) => h.page.getByTestId(`tarjeta-${tipo}`);

  it('downloads a list from the list site and imports one from a file; a refused file changes nothing', async () => {
    await abrir('Listas Negras', 'Listas Negras SAT');
    await expect.poll(() => h.page.getByTestId('tabla-alertas').innerText()).toContain('Sin listas para verificar');
    expect(await h.page.getByText('No hay listas cargadas.', { exact: false }).count()).toBe(1);

    await h.page.getByRole('tab', { name: 'Gestionar listas' }).click();
    await tarjeta('69-B').getByRole('button', { name: 'Descargar del SAT' }).click();
    await expect.poll(() => h.page.getByRole('status').innerText().catch(() => '')).toBe(
      '69-B: 2 registros descargados del SAT',
    );
    expect(pedidasListas).toEqual(['/cifras_sat/Documents/Listado_Completo_69-B.csv']);
    // The statistics' own date (the database's UTC clock), first ten characters.
    const stats = async () =>
      (await (await fetch(h.url + 'ipc/obtener_stats_listas', { method: 'POST', body: '{}' })).json()) as {
        tipo: string;
        fecha_actualizacion: string;
      }[];
    const dia = async (tipo: string) => (await stats()).find((s) => s.tipo === tipo)!.fecha_actualizacion.slice(0, 10);
    const hoy = await dia('69-B');
    await expect.poll(() => tarjeta('69-B').getByTestId('estado-lista').innerText()).toBe(`2 RFCs · Actualizado ${hoy}`);
    expect(await tarjeta('69-NoLocalizados').getByTestId('estado-lista').innerText()).toBe('Sin datos cargados');

    await expect.poll(() => h.page.getByRole('tab', { name: 'Alertas en mis CFDIs (1)' }).count()).toBe(1);
    await h.page.getByRole('tab', { name: 'Alertas en mis CFDIs (1)' }).click();
    await expect.poll(() => filasDe('tabla-alertas')).toEqual([
      ['15/03/2024', 'Ingreso', 'Proveedor Uno SA\nPRO010101PR1', `Mi Empresa SA\n${YO}`, '$1,580.00', '69-B\nDefinitivo', '—'],
    ]);

    const archivo = join(h.root, 'no-localizados.csv');
    writeFileSync(archivo, 'RFC|RAZÓN SOCIAL|TIPO PERSONA|SUPUESTO|FECHAS DE PRIMERA PUBLICACION\nCLI010101CL1|CLIENTE UNO|M|NO LOCALIZADO|2023-01-01\n');
    await h.page.getByRole('tab', { name: 'Gestionar listas' }).click();
    await h.control('dialog', { op: 'dialog|open', answer: archivo });
    await tarjeta('69-NoLocalizados').getByRole('button', { name: 'CSV local' }).click();
    await expect.poll(() => h.page.getByRole('status').innerText().catch(() => '')).toBe(
      '69-NoLocalizados: 1 registro importado',
    );
    const diaNoLoc = await dia('69-NoLocalizados');
    await expect.poll(() => tarjeta('69-NoLocalizados').getByTestId('estado-lista').innerText()).toBe(
      `1 RFC · Actualizado ${diaNoLoc}`,
    );
    const open = (await h.calls()).find((c) => c.op === 'plugin:dialog|open');
    expect(open?.args).toMatchObject({
      title: 'Importar 69-NoLocalizados',
      filters: [{ name: 'Archivos CSV / TXT', extensions: ['csv', 'txt'] }],
    });
    // Six vigentes CFDIs to the listed customer (invoices, payments, the 2023 one) and the supplier's.
    await expect.poll(() => h.page.getByRole('tab', { name: 'Alertas en mis CFDIs (7)' }).count()).toBe(1);

    const malo = join(h.root, 'sin-encabezado.csv');
    writeFileSync(malo, 'Esto no es una lista\nCLI010101CL1\n');
    await h.control('dialog', { op: 'dialog|open', answer: malo });
    await tarjeta('69-NoLocalizados').getByRole('button', { name: 'CSV local' }).click();
    await expect.poll(alerta).toBe('No se encontró la columna RFC en el archivo');
    expect(await h.page.getByRole('status').count()).toBe(0);
    expect(await tarjeta('69-NoLocalizados').getByTestId('estado-lista').innerText()).toBe(`1 RFC · Actualizado ${diaNoLoc}`);
    await expect.poll(() => tarjeta('69-NoLocalizados').getByRole('button', { name: 'CSV local' }).isEnabled()).toBe(true);
    expect(await h.page.getByRole('tab', { name: 'Alertas en mis CFDIs (7)' }).count()).toBe(1);
  });
});

describe('Exportar Excel', () => {
  it('builds the five workbooks from the feeds of the chosen RFC and year', async () => {
    await abrir('Exportar Excel', 'Exportar a Excel');
    const anio = h.page.getByTestId('selector-anio');
    const actual = String(new Date().getFullYear());
    expect(await anio.locator('option').allTextContents()).toEqual(['Todos los años', actual]);
    await h.page.getByTestId('campo-rfc').focus();
    await h.page.getByTestId('campo-rfc').blur();
    await expect.poll(() => anio.locator('option').allTextContents()).toEqual(['Todos los años', actual, '2024', '2023']);
    await anio.selectOption('2024');

    const conceptos = await guardarYLeer(boton('Exportar Conceptos (Filas)'), 'conceptos.xlsx');
    expect(conceptos.dialogo.defaultPath).toBe(`Conceptos_${YO}_2024.xlsx`);
    expect(conceptos.hojas.map((s) => s.name)).toEqual(['Conceptos']);
    const vc = valores(conceptos.hojas[0]);
    expect(vc[0]).toEqual([
      'UUID', 'Fecha', 'Tipo', 'Serie', 'Folio', 'RFC_Emisor', 'Emisor', 'RFC_Receptor', 'Receptor', 'Moneda', 'Tipo_Cambio',
      'Clave_ProdServ', 'Descripcion', 'Cantidad', 'Clave_Unidad', 'Unidad', 'Valor_Unitario', 'Importe', 'Descuento',
    ]);
    expect(vc.slice(1).map((r) => [r[0], r[12]])).toEqual([
      [uuid(7), 'Refresco'], [uuid(5), 'Computadora'], [uuid(3), 'Servicio contable'], [uuid(1), 'Servicio contable'],
    ]);
    expect(vc[1]).toEqual([
      uuid(7), '20/05/2024', 'Ingreso', 'B', '7', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', 'MXN', 1,
      '50202306', 'Refresco', 1, 'E48', '', 2000, 2000, 0,
    ]);

    const columna = await guardarYLeer(boton('Exportar Conceptos (Columna)'), 'columna.xlsx');
    expect(columna.dialogo.defaultPath).toBe(`Conceptos_Columna_${YO}_2024.xlsx`);
    expect(valores(columna.hojas[0])).toEqual([
      ['UUID', 'Fecha', 'Tipo', 'RFC_Emisor', 'Emisor', 'RFC_Receptor', 'Receptor', '[50202306] Refresco',
        '[43211503] Computadora', '[84111506] Servicio contable'],
      [uuid(7), '20/05/2024', 'Ingreso', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', 2000, null, null],
      [uuid(5), '15/03/2024', 'Ingreso', 'PRO010101PR1', 'Proveedor Uno SA', YO, 'Mi Empresa SA', null, 1500, null],
      [uuid(3), '05/03/2024', 'Ingreso', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', null, null, 1000],
      [uuid(1), '10/02/2024', 'Ingreso', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', null, null, 500],
    ]);

    const impuestos = await guardarYLeer(boton('Exportar Impuestos'), 'impuestos.xlsx');
    expect(impuestos.hojas.map((s) => [s.name, s.rows.length])).toEqual([
      ['Todos', 8], ['IVA', 6], ['ISR', 2], ['IEPS', 2],
    ]);
    expect(valores(impuestos.hojas[0]).slice(1).map((r) => [r[0], r[10], r[11], r[12], r[13], r[14]])).toEqual([
      [uuid(7), 'IEPS', 'Traslado', 0.08, 2000, 160],
      [uuid(7), 'ISR', 'Retencion', 0.0125, 2000, 25],
      [uuid(7), 'IVA', 'Traslado', 0.16, 2000, 320],
      [uuid(5), 'IVA', 'Retencion', 0.106667, 1500, 160],
      [uuid(5), 'IVA', 'Traslado', 0.16, 1500, 240],
      [uuid(3), 'IVA', 'Traslado', 0.16, 1000, 160],
      [uuid(1), 'IVA', 'Traslado', 0.16, 500, 80],
    ]);

    const ieps = await guardarYLeer(boton('Exportar IEPS Multi-Tasa'), 'ieps.xlsx');
    expect(ieps.dialogo.defaultPath).toBe(`IEPS_MultiTasa_${YO}_2024.xlsx`);
    expect(ieps.hojas.map((s) => s.name)).toEqual(['IEPS Detalle', 'IEPS por Tasa']);
    expect(valores(ieps.hojas[0])[1]).toEqual([
      uuid(7), '20/05/2024', YO, 'Mi Empresa SA', 'CLI010101CL1', 'Cliente Uno SA', 'Traslado', '8%', 2000, 160,
    ]);
    expect(valores(ieps.hojas[1])).toEqual([
      ['Tasa', 'Num_CFDIs', 'Base_Total', 'Importe_Total'],
      ['8%', 1, 2000, 160],
    ]);

    const nomina = await guardarYLeer(boton('Exportar Nómina Desglosada'), 'desglose.xlsx');
    expect(nomina.hojas.map((s) => [s.name, s.rows.length])).toEqual([
      ['Percepciones', 4], ['Deducciones', 4], ['Resumen Trabajadores', 3],
    ]);
    expect(valores(nomina.hojas[2])).toEqual([
      ['RFC_Trabajador', 'Trabajador', 'Total_Percepciones', 'Total_Deducciones', 'Total_Otros_Pagos', 'Neto'],
      ['EMP020202EM2', 'Empleada Dos', 500, 50, 0, 450],
      ['EMP010101EM1', 'Empleado Uno', 2000, 200, 0, 1800],
    ]);

    // 2023 has no IEPS: the export says so and saves nothing.
    await anio.selectOption('2023');
    await boton('Exportar IEPS Multi-Tasa').click();
    await expect.poll(alerta).toBe('No se encontraron registros de IEPS para los filtros seleccionados.');

    // Without an RFC: it says what is missing, asks the core for nothing and writes nothing.
    const antes = (await h.calls()).length;
    await h.page.getByTestId('campo-rfc').fill('');
    await boton('Exportar Conceptos (Filas)').click();
    await expect.poll(alerta).toBe('Ingresa un RFC para exportar.');
    // The page's own update check, 3 s after it loads, may fall in this stretch on a slow machine.
    expect((await h.calls()).slice(antes).map((c) => c.op).filter((op) => op !== 'plugin:updater|check')).toEqual([]);
  });
});

// CFDIs of other taxpayers, stored by the tests below only: a template record with its own fields.
const otro = (n: number, v: Record<string, unknown>) => ({ ...(CFDIS[0] as Record<string, unknown>), uuid: uuid(n), ...v });
async function guardar(cfdis: unknown[]) {
  const res = await fetch(h.url + 'ipc/guardar_cfdis', { method: 'POST', body: JSON.stringify({ cfdis }) });
  expect(await res.json()).toBe(cfdis.length);
}

describe('Conciliación PPD in two currencies, with a cancelled payment receipt', () => {
  const EXP = 'DOL010101DL1';
  const pago = (n: number, estatus: string, fecha: string, pagos: unknown[]) =>
    otro(n, {
      tipo: 'Pago', estatus, fecha, fecha_timbrado: fecha, rfc_emisor: EXP, nombre_emisor: 'Exportadora SA',
      subtotal: 0, total: 0, moneda: 'XXX', metodo_pago: null, forma_pago: null, impuestos: [], conceptos: [], pagos,
    });
  const doc = (n: number, parcialidad: number, anterior: number, pagado: number, fecha: string) => ({
    uuid_doc: uuid(n), num_parcialidad: parcialidad, imp_saldo_ant: anterior, imp_pagado: pagado,
    imp_saldo_insoluto: anterior - pagado, moneda_dr: 'MXN', fecha_pago: fecha,
  });

  it('shows each invoice in its currency, adds them in pesos and counts only current receipts', async () => {
    await guardar([
      otro(101, {
        fecha: '2024-06-10T10:00:00', rfc_emisor: EXP, nombre_emisor: 'Exportadora SA', serie: 'E', folio: '1',
        subtotal: 1000, total: 1160, moneda: 'USD', tipo_cambio: 17.25,
      }),
      otro(102, {
        fecha: '2024-06-05T10:00:00', rfc_emisor: EXP, nombre_emisor: 'Exportadora SA', serie: 'E', folio: '2',
        subtotal: 1000, total: 1000, moneda: 'MXN', tipo_cambio: 1,
      }),
      // Pesos written "mxn" with a rate stated: still pesos, at 1.
      otro(105, {
        fecha: '2024-06-01T10:00:00', rfc_emisor: EXP, nombre_emisor: 'Exportadora SA', serie: 'E', folio: '3',
        subtotal: 50, total: 50, moneda: 'mxn', tipo_cambio: 17,
      }),
      pago(103, 'Vigente', '2024-06-20T12:00:00', [doc(102, 1, 1000, 600, '2024-06-20T12:00:00')]),
      // Cancelled: the 400 it stated was never paid.
      pago(104, 'Cancelado', '2024-06-25T12:00:00', [doc(102, 2, 400, 400, '2024-06-25T12:00:00')]),
    ]);
    await abrir('Conciliación PPD', 'Conciliación PPD');
    await h.page.getByTestId('campo-rfc').fill(EXP);
    const partes = [`Exportadora SA\n${EXP}`, 'Cliente Uno SA\nCLI010101CL1'];
    await expect.poll(() => filasDe('tabla-conciliacion')).toEqual([
      ['10/06/2024', 'E-1', ...partes, 'USD\u00a01,160.00', '—', 'USD\u00a01,160.00', '0', '—', 'Pendiente'],
      ['05/06/2024', 'E-2', ...partes, '$1,000.00', '$600.00', '$400.00', '1', '20/06/2024', 'Parcial'],
      ['01/06/2024', 'E-3', ...partes, '$50.00', '—', '$50.00', '0', '—', 'Pendiente'],
    ]);
    // USD 1,160.00 at 17.25 is 20,010.00 pesos; the 50 "mxn" stay 50.
    expect(await texto(h.page.getByTestId('tarjetas-estado'))).toBe(
      'Pagado 0 Monto total: $0.00 Parcial 1 Monto total: $1,000.00 Pendiente 2 Saldo sin ningún pago: $20,060.00',
    );
    expect(await texto(h.page.getByTestId('antiguedad'))).toContain('> 90 días 3 fact. $20,460.00');
    expect(await texto(h.page.getByTestId('totales'))).toBe(
      'Total facturas: $21,060.00 Total pagado: $600.00 Saldo insoluto: $20,460.00 ' +
        'Sumas en pesos: cada factura a su tipo de cambio.',
    );
    const { hojas } = await guardarYLeer(boton('Exportar Excel'), 'conciliacion-usd.xlsx');
    expect(valores(hojas[0]).map((r) => r.slice(8, 13))).toEqual([
      ['Total Factura', 'Moneda', 'Tipo Cambio', 'Total Pagado', 'Saldo Insoluto'],
      [1160, 'USD', 17.25, 0, 1160],
      [1000, 'MXN', 1, 600, 400],
      [50, 'mxn', 1, 0, 50],
    ]);
  });
});

describe('DIOT of a month with only a credit note from a supplier', () => {
  const REC = 'REC010101RC1';
  it('marks the line with what was not declared, leaves it out of the file and explains the VAT difference', async () => {
    await guardar([
      otro(201, {
        tipo: 'Egreso', fecha: '2024-07-08T10:00:00', rfc_emisor: 'NCR010101NC1', nombre_emisor: 'Notas SA',
        rfc_receptor: REC, nombre_receptor: 'Receptora SA', subtotal: 2000, total: 2320, metodo_pago: 'PUE',
        impuestos: [
          { tipo: 'IVA', traslado_retencion: 'Traslado', tasa: 0.16, importe: 320, base_impuesto: 2000, tipo_factor: 'Tasa' },
        ],
      }),
    ]);
    await abrir('DIOT', 'DIOT');
    await h.page.getByTestId('campo-rfc').fill(REC);
    await h.page.getByTestId('selector-periodo').getByTitle('Año').selectOption('2024');
    await h.page.getByTestId('selector-periodo').getByTitle('Mes').selectOption('07');
    await expect.poll(() => filasDe('tabla-diot')).toEqual([
      [
        '04\nOp. 03',
        'Notas SA\nNCR010101NC1\n' +
          'No declarado a 16 %: devoluciones, descuentos o bonificaciones por $2,000.00 e IVA restituido por ' +
          '$320.00. Las notas de crédito del mes a 16 % ($2,000.00 de valor) no tienen compras del mes a 16 % a este ' +
          'proveedor de las que descontarse. El archivo del SAT no admite devoluciones mayores que el valor de los ' +
          'actos ni IVA negativo. El IVA restituido disminuye el IVA acreditable de tu declaración del mes (art. 7 ' +
          'LIVA).\n' +
          'No se incluye en el TXT: no tiene montos que declarar este mes.',
        '1', '-2,320', '—', '—', '—', '—', '—',
      ],
    ]);
    await expect
      .poll(() => texto(h.page.getByTestId('iva-diot')))
      .toBe(
        'IVA acreditable del mes: DIOT $0.00 · Reporte de IVA -$320.00. Diferencia de $320.00: ' +
          'IVA restituido por notas de crédito que excede el de las compras del mes a su proveedor a la misma tasa y ' +
          'región, que la DIOT no declara: $320.00.',
      );
    const pedidas: string[] = [];
    const anotar = (r: { url(): string }) => pedidas.push(r.url());
    h.page.on('request', anotar);
    await boton('Exportar TXT (SAT)').click();
    await expect
      .poll(alerta)
      .toBe('Ningún proveedor tiene montos que declarar en este período: no hay TXT que generar.');
    h.page.off('request', anotar);
    expect(pedidas.filter((u) => u.endsWith('/ipc/generar_txt_diot'))).toEqual([]);
    expect((await h.calls()).some((c) => c.op === 'plugin:dialog|save')).toBe(false);
  });
});

describe('Nómina of a receipt with the employment subsidy and an aguinaldo complement', () => {
  const PAT = 'NOM010101NM1';
  it('pays the subsidy in the net, names both complements and types each line by its own', async () => {
    // Ordinary pay 11,000 less 1,450.43 plus a subsidy of 123.45, and the aguinaldo (1,500 taxed,
    // 1,500 exempt) in an extraordinary complement: 12,673.02 paid, the CFDI's total.
    await guardar([
      otro(301, {
        tipo: 'Nomina', fecha: '2024-12-15T10:00:00', fecha_timbrado: '2024-12-15T10:00:00', rfc_emisor: PAT,
        nombre_emisor: 'Patrón SA', rfc_receptor: 'TRA010101TR1', nombre_receptor: 'Trabajadora Uno', uso_cfdi: 'CN01',
        subtotal: 14123.45, descuento: 1450.43, total: 12673.02, metodo_pago: 'PUE', impuestos: [], conceptos: [],
        nomina: {
          version_nomina: '1.2', tipo_nomina: 'O,E', fecha_pago: '2024-12-15', fecha_inicial_pago: '2024-12-01',
          fecha_final_pago: '2024-12-15', num_dias_pagados: 15, total_percepciones: 14000, total_deducciones: 1450.43,
          total_otros_pagos: 123.45, rfc_patron: '', curp_trabajador: 'TRAX010101MDFXXX01',
          num_seguridad_social: '11111111111', tipo_contrato: '01', tipo_jornada: '01', salario_base: 300,
          salario_diario_integrado: 315,
          percepciones: [
            { tipo_percepcion: '001', concepto: 'Sueldo', importe_gravado: 11000, importe_exento: 0, tipo_nomina: 'O' },
            {
              tipo_percepcion: '002', concepto: 'Gratificación anual', importe_gravado: 1500, importe_exento: 1500,
              tipo_nomina: 'E',
            },
          ],
          deducciones: [{ tipo_deduccion: '002', concepto: 'ISR', importe: 1450.43, tipo_nomina: 'O' }],
          otros_pagos: [{ tipo_otro_pago: '002', concepto: 'Subsidio para el empleo', importe: 123.45, tipo_nomina: 'O' }],
        },
      }),
    ]);
    await abrir('Nómina', 'Nómina');
    await h.page.getByTestId('campo-rfc').fill(PAT);
    await expect.poll(() => filasDe('tabla-nomina')).toEqual([
      ['Diciembre', '1', '1', '$14,000.00', '$1,450.43', '$123.45', '$12,673.02'],
    ]);
    const libro = await guardarYLeer(boton('Exportar Excel'), 'nomina-aguinaldo.xlsx');
    const detalle = valores(libro.hojas[2]);
    expect(detalle[1][detalle[0].indexOf('Tipo nómina')]).toBe('Ordinaria y Extraordinaria');

    await h.page.getByRole('navigation').getByRole('link', { name: 'Exportar Excel', exact: true }).click();
    await expect.poll(() => h.page.getByRole('heading', { level: 1 }).innerText()).toBe('Exportar a Excel');
    await h.page.getByTestId('campo-rfc').fill(PAT);
    await h.page.getByTestId('selector-anio').selectOption('');
    const desglose = await guardarYLeer(boton('Exportar Nómina Desglosada'), 'desglose-aguinaldo.xlsx');
    expect(desglose.hojas.map((s) => s.name)).toEqual([
      'Percepciones', 'Deducciones', 'Otros Pagos', 'Resumen Trabajadores',
    ]);
    // A filter on "E" finds the aguinaldo.
    const percepciones = valores(desglose.hojas[0]);
    const col = (nombre: string) => percepciones[0].indexOf(nombre);
    expect(percepciones.slice(1).map((r) => [r[col('Tipo_Nómina')], r[col('Concepto')], r[col('Total')]])).toEqual([
      ['O', 'Sueldo', 11000],
      ['E', 'Gratificación anual', 3000],
    ]);
    const otros = valores(desglose.hojas[2]);
    expect(otros[0].slice(9)).toEqual(['Tipo_OtroPago', 'Concepto', 'Importe']);
    expect(otros.slice(1).map((r) => [r[3], ...r.slice(9)])).toEqual([['O', '002', 'Subsidio para el empleo', 123.45]]);
    expect(valores(desglose.hojas[3])).toEqual([
      ['RFC_Trabajador', 'Trabajador', 'Total_Percepciones', 'Total_Deducciones', 'Total_Otros_Pagos', 'Neto'],
      ['TRA010101TR1', 'Trabajadora Uno', 14000, 1450.43, 123.45, 12673.02],
    ]);
  });
});

describe('Nómina of receipts whose sums carry fractions of a cent', () => {
  const PAT = 'NOC010101NC1';
  it('writes the sums of the month and of the worker in whole cents', async () => {
    // Three receipts of one worker whose float sums are 42370.350000000006, 25648.649999999998
    // and 0.30000000000000004.
    const recibo = (n: number, dia: string, otros: number, neto: number) =>
      otro(n, {
        tipo: 'Nomina', fecha: `2024-05-${dia}T10:00:00`, fecha_timbrado: `2024-05-${dia}T10:00:00`, rfc_emisor: PAT,
        nombre_emisor: 'Patrón Centavos SA', rfc_receptor: 'TRB010101TB1', nombre_receptor: 'Trabajador Tres',
        uso_cfdi: 'CN01', subtotal: 14123.45 + otros, descuento: 8549.55, total: neto, metodo_pago: 'PUE', impuestos: [],
        conceptos: [],
        nomina: {
          version_nomina: '1.2', tipo_nomina: 'O', fecha_pago: `2024-05-${dia}`, fecha_inicial_pago: `2024-05-${dia}`,
          fecha_final_pago: `2024-05-${dia}`, num_dias_pagados: 15, total_percepciones: 14123.45,
          total_deducciones: 8549.55, total_otros_pagos: otros, rfc_patron: '', curp_trabajador: 'TRBX010101HDFXXX03',
          num_seguridad_social: '33333333333', tipo_contrato: '01', tipo_jornada: '01', salario_base: 900,
          salario_diario_integrado: 950, percepciones: [], deducciones: [], otros_pagos: [],
        },
      });
    await guardar([recibo(321, '31', 0.1, 5574), recibo(322, '15', 0.2, 5574.1), recibo(323, '01', 0, 5573.9)]);
    await abrir('Nómina', 'Nómina');
    await h.page.getByTestId('campo-rfc').fill(PAT);
    await expect.poll(() => filasDe('tabla-nomina')).toEqual([
      ['Mayo', '3', '1', '$42,370.35', '$25,648.65', '$0.30', '$16,722.00'],
    ]);
    const { hojas } = await guardarYLeer(boton('Exportar Excel'), 'nomina-centavos.xlsx');
    expect(valores(hojas[0])[1]).toEqual(['Mayo', '2024-05', 3, 1, 42370.35, 25648.65, 0.3, 16722]);
    expect(valores(hojas[1])[1]).toEqual([
      'Trabajador Tres', 'TRB010101TB1', 'TRBX010101HDFXXX03', '33333333333', '01', 3, 45, 42370.35, 25648.65, 0.3, 16722,
    ]);
  });
});

describe('Canceladas in two currencies', () => {
  const CAN = 'CAN010101CN1';
  it('shows each CFDI in its own currency and the total in pesos, each at its own rate', async () => {
    await guardar([
      otro(401, {
        estatus: 'Cancelado', fecha: '2024-08-10T10:00:00', rfc_emisor: CAN, nombre_emisor: 'Cancela SA', serie: 'U',
        folio: '1', subtotal: 1000, total: 1160, moneda: 'USD', tipo_cambio: 17.25, metodo_pago: 'PUE',
      }),
      otro(402, {
        estatus: 'Cancelado', fecha: '2024-08-05T10:00:00', rfc_emisor: CAN, nombre_emisor: 'Cancela SA', serie: 'U',
        folio: '2', subtotal: 100, total: 116, moneda: 'MXN', tipo_cambio: 1, metodo_pago: 'PUE',
      }),
    ]);
    await abrir('Reportes IVA / ISR', 'Reportes');
    await h.page.getByRole('tab', { name: 'Canceladas' }).click();
    await h.page.getByTestId('campo-rfc').fill(CAN);
    await boton('Consultar').click();
    const partes = [`Cancela SA\n${CAN}`, 'Cliente Uno SA\nCLI010101CL1'];
    await expect.poll(() => filasDe('tabla-canceladas')).toEqual([
      ['10/08/2024', 'Ingreso', 'U-1', ...partes, 'USD\u00a01,000.00', 'USD\u00a01,160.00', 'USD', 'PUE'],
      ['05/08/2024', 'Ingreso', 'U-2', ...partes, '$100.00', '$116.00', 'MXN', 'PUE'],
    ]);
    // USD 1,160.00 at 17.25 is 20,010.00 pesos.
    expect(await texto(h.page.getByTestId('resumen-canceladas'))).toBe(
      '2 CFDIs cancelados · Monto total: $20,126.00 · Sumas en pesos: cada factura a su tipo de cambio.',
    );
  });
});

describe('Canceladas of a payment CFDI and CFDIs 3.2 in pesos', () => {
  const CAP = 'CAP010101CP1';
  it('shows the payment without an amount and the pesos of CFDI 3.2 as pesos, with no note on currencies', async () => {
    const cancelada = (n: number, v: Record<string, unknown>) =>
      otro(n, { estatus: 'Cancelado', rfc_emisor: CAP, nombre_emisor: 'Cobra SA', serie: '', metodo_pago: 'PUE', ...v });
    await guardar([
      cancelada(411, {
        tipo: 'Pago', fecha: '2024-09-10T10:00:00', serie: 'P', folio: '1', subtotal: 0, total: 0, moneda: 'XXX',
        metodo_pago: null, forma_pago: null, impuestos: [], conceptos: [],
      }),
      cancelada(412, { version: '3.2', fecha: '2024-09-05T10:00:00', folio: '2', subtotal: 1000, total: 1160, moneda: 'Pesos' }),
      cancelada(413, { version: '3.2', fecha: '2024-09-01T10:00:00', folio: '3', subtotal: 1000, total: 1160, moneda: 'M.N.' }),
    ]);
    await abrir('Reportes IVA / ISR', 'Reportes');
    await h.page.getByRole('tab', { name: 'Canceladas' }).click();
    await h.page.getByTestId('campo-rfc').fill(CAP);
    await boton('Consultar').click();
    const partes = [`Cobra SA\n${CAP}`, 'Cliente Uno SA\nCLI010101CL1'];
    await expect.poll(() => filasDe('tabla-canceladas')).toEqual([
      ['10/09/2024', 'Pago', 'P-1', ...partes, '—', 'Sin importe (pago)', 'XXX', '—'],
      ['05/09/2024', 'Ingreso', '2', ...partes, '$1,000.00', '$1,160.00', 'Pesos', 'PUE'],
      ['01/09/2024', 'Ingreso', '3', ...partes, '$1,000.00', '$1,160.00', 'M.N.', 'PUE'],
    ]);
    expect(await texto(h.page.getByTestId('resumen-canceladas'))).toBe('3 CFDIs cancelados · Monto total: $2,320.00');
  });
});

describe('Reportes of months whose figures carry fractions of a cent', () => {
  const RED = 'RED010101RD1';
  it('rounds each month to the cent and adds the months shown, on screen and in the workbook', async () => {
    // Three purchases whose IVA and totals each end in 0.004: unrounded, the year adds a cent more.
    await guardar(
      [1, 2, 3].map((m) =>
        otro(500 + m, {
          fecha: `2024-0${m}-10T10:00:00`, rfc_emisor: 'PRO010101PR1', nombre_emisor: 'Proveedor Uno SA',
          rfc_receptor: RED, nombre_receptor: 'Redondeo SA', subtotal: 1000, total: 1160.004, metodo_pago: 'PUE',
          impuestos: [
            { tipo: 'IVA', traslado_retencion: 'Traslado', tasa: 0.16, importe: 160.004, base_impuesto: 1000, tipo_factor: 'Tasa' },
          ],
        }),
      ),
    );
    await abrir('Reportes IVA / ISR', 'Reportes');
    await h.page.getByTestId('campo-rfc').fill(RED);
    await expect.poll(() => filasDe('tabla-iva')).toEqual(
      ['Enero', 'Febrero', 'Marzo'].map((m) => [m, '—', '$1,160.00', '—', '$160.00', '—', '—', '—', '—', '-$160.00']),
    );
    expect(await pie('tabla-iva')).toEqual([
      'Total anual', '$0.00', '$3,480.00', '$0.00', '$480.00', '$0.00', '$0.00', '—', '—', '-$480.00',
    ]);
    expect(await texto(h.page.getByTestId('resumen-declaracion'))).toContain('IVA Acreditable $480.00');
    const { hojas } = await guardarYLeer(boton('Exportar Excel'), 'iva-centavos.xlsx');
    expect(valores(hojas[0]).slice(1).map((r) => [r[0], r[3], r[5], r[10]])).toEqual([
      ['Enero', 1160, 160, -160],
      ['Febrero', 1160, 160, -160],
      ['Marzo', 1160, 160, -160],
      ['TOTAL', 3480, 480, -480],
    ]);
  });
});

describe('DIOT of a month with a related credit note, a concept outside IVA and a CFDI 3.2', () => {
  const REC = 'REC020202RC2';
  const iva = (tasa: number, base: number, importe: number, tipo_factor = 'Tasa') => ({
    tipo: 'IVA', traslado_retencion: 'Traslado', tasa, importe, base_impuesto: base, tipo_factor,
  });
  const recibido = (n: number, emisor: string, nombre: string, v: Record<string, unknown>) =>
    otro(n, {
      fecha: '2024-08-08T10:00:00', rfc_emisor: emisor, nombre_emisor: nombre, rfc_receptor: REC,
      nombre_receptor: 'Receptora Dos SA', metodo_pago: 'PUE', ...v,
    });

  it('puts the refunds in the region of the related invoice, declares what is outside IVA and says what it could not', async () => {
    await guardar([
      // Southern border (Chetumal) at 8 %, and its credit note issued from Mexico City.
      recibido(601, 'SUR010101SU1', 'Sur SA', {
        lugar_expedicion: '77000', subtotal: 1000, total: 1080, impuestos: [iva(0.08, 1000, 80)],
      }),
      recibido(602, 'SUR010101SU1', 'Sur SA', {
        tipo: 'Egreso', lugar_expedicion: '06600', subtotal: 200, total: 216, impuestos: [iva(0.08, 200, 16)],
        relacionados: [{ tipo_relacion: '01', uuid: uuid(601) }],
      }),
      // 1,000 at 16 % beside a concept of 500 outside IVA.
      recibido(603, 'MIX010101MX1', 'Mixto SA', { subtotal: 1500, total: 1660, impuestos: [iva(0.16, 1000, 160)] }),
      // A CFDI 3.2 stored by a version that did not read its rate.
      recibido(604, 'VIE010101VI1', 'Viejo SA', {
        version: '3.2', lugar_expedicion: 'Monterrey, Nuevo León', subtotal: 35000, total: 40600,
        impuestos: [iva(0, 0, 5600, '')],
      }),
    ]);
    await abrir('DIOT', 'DIOT');
    await h.page.getByTestId('campo-rfc').fill(REC);
    await h.page.getByTestId('selector-periodo').getByTitle('Año').selectOption('2024');
    await h.page.getByTestId('selector-periodo').getByTitle('Mes').selectOption('08');
    await expect.poll(() => filasDe('tabla-diot')).toEqual([
      ['04\nOp. 03', 'Mixto SA\nMIX010101MX1', '1', '1,660', '160', '—', '—', '—', '—'],
      [
        '04\nOp. 03',
        'Sur SA\nSUR010101SU1\nIVA 8 %: región fronteriza sur, según el código postal de expedición del CFDI.',
        '2', '864', '—', '64', '—', '—', '—',
      ],
      [
        '04\nOp. 03',
        'Viejo SA\nVIE010101VI1\n' +
          'No declarado: IVA por $5,600.00 de una línea guardada sin su tasa o con ella mal leída: CFDI 3.2 ' +
          'importados con una versión anterior, que no leía bien la tasa de ese formato. Reimporta la carpeta de XML ' +
          'para declararlo.\n' +
          'No se incluye en el TXT: no tiene montos que declarar este mes.',
        '1', '40,600', '—', '—', '—', '—', '—',
      ],
    ]);
    await expect
      .poll(() => texto(h.page.getByTestId('iva-diot')))
      .toBe(
        'IVA acreditable del mes: DIOT $224.00 · Reporte de IVA $5,824.00. Diferencia de -$5,600.00: ' +
          'IVA de líneas guardadas sin su tasa o con ella mal leída (CFDI 3.2 importados con una versión anterior), ' +
          'que la DIOT no declara: $5,600.00.',
      );
    const txt = join(h.root, 'diot-agosto.txt');
    await h.control('dialog', { op: 'dialog|save', answer: txt });
    await boton('Exportar TXT (SAT)').click();
    await expect.poll(() => existsSync(txt)).toBe(true);
    // Field 52 holds what is outside IVA; 10, 11 and 20 the southern acts, refunds and IVA.
    const linea = (rfc: string, montos: Record<number, number>) =>
      ['04', '03', rfc, '', '', '', '', ...Array.from({ length: 46 }, (_, i) => String(montos[i + 8] ?? '')), '01'].join(
        '|',
      );
    expect(readFileSync(txt, 'utf8')).toBe(
      [linea('MIX010101MX1', { 12: 1000, 22: 160, 52: 500 }), linea('SUR010101SU1', { 10: 1000, 11: 200, 20: 64 })].join(
        '\n',
      ),
    );
  });
});
