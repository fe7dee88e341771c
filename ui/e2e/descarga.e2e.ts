// The whole bulk download from the page: Chromium drives the Descarga Masiva screen served by
// dorvex-test-bridge over the real core, whose SAT calls go to the fake SAT on loopback TLS.
// The page's clock is Playwright's: the test moves it a second at a time while the page waits
// for the SAT, and otherwise waits for what it expects.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';
import { CLAVES, fixtures, NS, startFakeSat, verificacion, type FakeSat, type Respuesta } from './fakeSat';
import { abrir, avanzarHasta, cargarFiel, cfdi, elegirFecha, historial, inicio, ipc, mensaje, RFC } from './descargaPagina';

const PAQUETE_1: Respuesta = { key: CLAVES.descarga, package: [{ name: 'A.xml', file: cfdi('cfdi40-valid.xml') }] };
const PAQUETE_2: Respuesta = {
  key: CLAVES.descarga,
  package: [
    { name: 'B.xml', file: cfdi('cfdi33-valid.xml') },
    { name: 'C.xml', file: cfdi('cfdi40-real.xml') },
  ],
};

describe('bulk download in Chromium over the real core and a fake SAT', () => {
  let h: Harness;
  let sat: FakeSat;
  beforeAll(async () => {
    ({ h, sat } = await abrir([
      ...inicio(),
      { key: CLAVES.verificacion, body: verificacion(2, 3, []) },
      { key: CLAVES.verificacion, body: verificacion(3, 3, ['REQ_01', 'REQ_02']) },
      PAQUETE_1,
      PAQUETE_2,
    ]));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('loads the e.firma, requests a month, follows it to the end and stores the CFDIs', async () => {
    const p = h.page;
    await cargarFiel(h);
    await elegirFecha(h, 'fecha-inicio', '2026-01-01');
    await elegirFecha(h, 'fecha-fin', '2026-01-31');
    await p.getByRole('button', { name: 'Iniciar descarga' }).click();

    // The request is stored, the SAT answers "EnProceso" with 3 CFDIs, the countdown shows them.
    await avanzarHasta(h, async () => (await historial(h))[0]?.estado === 'EnProceso');
    await avanzarHasta(h, async () => (await mensaje(h)).endsWith(' · 3 CFDIs'));
    // The clock moves only with the countdown: s seconds left means 60 - s past the first minute.
    const [, s, extra] = /^Esperando respuesta del SAT\.\.\. próxima consulta en (\d+)s · 1m(?: (\d+)s)? transcurrido · 3 CFDIs$/.exec(
      await mensaje(h),
    )!;
    expect(60 - Number(s)).toBe(Number(extra ?? 0));

    await avanzarHasta(h, async () => (await mensaje(h)).startsWith('Descarga completa'));
    await expect.poll(() => mensaje(h)).toBe('Descarga completa: 3 XMLs · 3 nuevos importados');
    await expect.poll(() => p.getByTestId('paquetes').innerText()).toBe('2 / 2 paquetes · 3 XMLs');
    await p.getByRole('heading', { name: 'Descarga completa' }).waitFor();

    const carpeta = join(h.root, 'data', 'cfdis', RFC, '2026', 'Enero');
    for (const [nombre, fuente] of [
      ['A.xml', 'cfdi40-valid.xml'],
      ['B.xml', 'cfdi33-valid.xml'],
      ['C.xml', 'cfdi40-real.xml'],
    ])
      expect(readFileSync(join(carpeta, nombre), 'utf8')).toBe(readFileSync(cfdi(fuente), 'utf8'));
    // The page's records reach the core after its message: each is awaited, not read at once.
    await expect
      .poll(() => historial(h))
      .toMatchObject([
        { estado: 'Terminada', total_paquetes: 2, paquetes_descargados: 2, xmls_procesados: 3, destino_dir: carpeta },
      ]);
    await expect.poll(async () => ((await ipc(h, 'obtener_cfdis')) as unknown[]).length).toBe(3);
    await expect.poll(() => ipc(h, 'obtener_solicitud_pendiente', { rfc: RFC })).toBeNull();

    // The history row, its creation time written in local time.
    await p.getByRole('button', { name: /Historial de solicitudes/ }).click();
    const fila = p.getByTestId('fila-historial');
    await fila.waitFor();
    await expect.poll(() => fila.getByTestId('estado').innerText()).toBe('Terminada');
    await expect.poll(() => fila.innerText()).toContain('Recibidos');
    await expect.poll(() => fila.innerText()).toContain('01/01/2026 – 31/01/2026');
    await expect.poll(() => fila.innerText()).toContain('3 XMLs · 2/2 paquetes');
    await expect.poll(() => fila.getByTestId('creada').innerText()).toMatch(/^\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2}\s?[ap]\.\s?m\.$/);

    // The request reached the SAT with the picked dates, in the core's form.
    const pedido = (await sat.requests()).find((r) => r.action === CLAVES.recibidos)!;
    expect(pedido.body).toContain('FechaInicial="2026-01-01T00:00:00"');
    expect(pedido.body).toContain('FechaFinal="2026-01-31T23:59:59"');
    expect(pedido.body).toContain(`RfcReceptor="${RFC}"`);
    expect(existsSync(join(h.root, 'A.xml'))).toBe(false);
  }, 300_000);
});

// ---- what the user is told about each of the SAT's answers ----

const sobre = (op: string, attrs: string) =>
  `<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><${op}Response xmlns="${NS}"><${op}Result ${attrs}/></${op}Response></s:Body></s:Envelope>`;
const aceptada = (id: string) => sobre('SolicitaDescargaRecibidos', `IdSolicitud="${id}" CodEstatus="5000" Mensaje="Solicitud Aceptada"`);
const refusal = (cod: string, msg: string) => sobre('SolicitaDescargaRecibidos', `IdSolicitud="" CodEstatus="${cod}" Mensaje="${msg}"`);
const estado = (es: number, codigo: string, msg: string) =>
  sobre('VerificaSolicitudDescarga', `CodEstatus="5000" EstadoSolicitud="${es}" CodigoEstadoSolicitud="${codigo}" NumeroCFDIs="0" Mensaje="${msg}"`);

interface CasoSat {
  nombre: string;
  solicitud: string;
  verificaciones?: { body?: string; bodyFile?: string }[];
  // What the screen shows: the error box's text, or the progress card's line when it is no error.
  error?: string;
  linea?: string;
  // The stored request (null: nothing stored) and whether its history row offers "Reintentar".
  fila: { estado: string; total_paquetes: number; xmls_procesados: number } | null;
  reintentar?: boolean;
  // "Reintentar" offered as the two halves of the period (the SAT found it too large).
  mitades?: boolean;
}

// Built when the tests run: the fixtures folder is known then.
const casosSat = (): CasoSat[] => [
  {
    nombre: "the peer's no-package answer (state 5, code 5004): finished with no CFDIs",
    solicitud: aceptada('REQ-A'),
    verificaciones: [{ bodyFile: join(fixtures(), 'sat-peer', 'verify', 'response-0-packages.xml') }],
    linea: 'El SAT no encontró CFDIs con esos parámetros.',
    fila: { estado: 'Terminada', total_paquetes: 0, xmls_procesados: 0 },
    reintentar: false,
  },
  {
    nombre: 'state 5, code 5002: the same parameters cannot be asked again',
    solicitud: aceptada('REQ-B'),
    verificaciones: [{ body: estado(5, '5002', 'Se agotó las solicitudes de por vida') }],
    // The verification's Mensaje speaks of the call: only the request's own code is told.
    error:
      'Error: Solicitud rechazada por el SAT: Se agotaron las solicitudes de por vida con estos mismos parámetros: el SAT no permite repetirla. Cambia el rango de fechas o los filtros. Código del SAT: 5002.',
    fila: { estado: 'Error', total_paquetes: 0, xmls_procesados: 0 },
    reintentar: true,
  },
  {
    nombre: 'state 5, code 5003: too many CFDIs',
    solicitud: aceptada('REQ-C'),
    verificaciones: [{ body: estado(5, '5003', 'Tope máximo de elementos de la consulta') }],
    error:
      'Error: Solicitud rechazada por el SAT: La solicitud supera el tope de CFDIs que el SAT entrega en una sola solicitud. Divide el rango de fechas en periodos más cortos. Código del SAT: 5003.',
    fila: { estado: 'Error', total_paquetes: 0, xmls_procesados: 0 },
    reintentar: true,
    mitades: true,
  },
  {
    nombre: 'state 5, code 5005: a duplicate found while verifying',
    solicitud: aceptada('REQ-C2'),
    verificaciones: [{ body: estado(5, '5005', 'Solicitud duplicada') }],
    // As when the request itself is refused: no unfinished request of those dates is kept here,
    // so no banner is pointed to.
    error:
      'Error: Solicitud rechazada por el SAT: Ya existe en el SAT una solicitud vigente con estos mismos parámetros, pero no está guardada en esta aplicación (quizá se hizo desde otro programa). Espera a que el SAT la termine o venza (72 horas), o cambia el periodo o los filtros. Código del SAT: 5005.',
    fila: { estado: 'Error', total_paquetes: 0, xmls_procesados: 0 },
    reintentar: true,
  },
  {
    nombre: 'state 4: the SAT failed',
    solicitud: aceptada('REQ-D'),
    verificaciones: [{ body: estado(4, '5000', 'Solicitud Aceptada') }],
    // Neither "Error: Error del SAT" nor the call's «Solicitud Aceptada» as the reason.
    error:
      'Error del SAT: El SAT reportó un error interno al procesar la solicitud. Intenta con un rango de fechas más corto (ej. 1 mes) o espera unos minutos antes de reintentar.',
    fila: { estado: 'Error', total_paquetes: 0, xmls_procesados: 0 },
    reintentar: true,
  },
  {
    nombre: 'state 6: expired',
    solicitud: aceptada('REQ-E'),
    verificaciones: [{ body: estado(6, '5000', 'Solicitud Aceptada') }],
    error: 'Error del SAT: Solicitud expirada. El SAT solo conserva las solicitudes ~72 horas. Inicia una nueva descarga.',
    fila: { estado: 'Error', total_paquetes: 0, xmls_procesados: 0 },
    reintentar: true,
  },
  {
    nombre: 'request code 5002: refused, nothing stored',
    solicitud: refusal('5002', 'Se agotó las solicitudes de por vida'),
    error:
      'Se agotaron las solicitudes de por vida con estos mismos parámetros: el SAT no permite repetirla. Cambia el rango de fechas o los filtros. Mensaje del SAT (código 5002): «Se agotó las solicitudes de por vida».',
    fila: null,
  },
  {
    nombre: 'request code 5005: an identical request exists',
    solicitud: refusal('5005', 'Solicitud duplicada'),
    // No unfinished request of those dates is kept here: nothing to resume is pointed to.
    error:
      'Ya existe en el SAT una solicitud vigente con estos mismos parámetros, pero no está guardada en esta aplicación (quizá se hizo desde otro programa). Espera a que el SAT la termine o venza (72 horas), o cambia el periodo o los filtros. Mensaje del SAT (código 5005): «Solicitud duplicada».',
    fila: null,
  },
  {
    nombre: 'request code 5011: the daily limit per folio',
    solicitud: refusal('5011', 'Límite de descargas por folio por día'),
    error:
      'Se alcanzó el límite diario de descargas por folio del SAT. Inténtalo de nuevo mañana. Mensaje del SAT (código 5011): «Límite de descargas por folio por día».',
    fila: null,
  },
  {
    nombre: 'request code 305: not an e.firma certificate',
    solicitud: refusal('305', 'Certificado Inválido'),
    error:
      'El SAT no acepta el certificado (certificado inválido). Usa tu e.firma (FIEL), no el sello digital (CSD) de facturación. Mensaje del SAT (código 305): «Certificado Inválido».',
    fila: null,
  },
  {
    nombre: 'request code 5004: nothing to download, no error',
    solicitud: refusal('5004', 'No se encontró la información'),
    linea: 'El SAT no encontró CFDIs con esos parámetros.',
    fila: null,
  },
];

describe("the SAT's request codes and verification states as the screen tells them", () => {
  let h: Harness;
  let sat: FakeSat;
  let casos: CasoSat[];
  beforeAll(async () => {
    casos = casosSat();
    ({ h, sat } = await abrir([
      inicio()[0],
      ...casos.map((c): Respuesta => ({ key: CLAVES.recibidos, body: c.solicitud })),
      ...casos.flatMap((c) => (c.verificaciones ?? []).map((v): Respuesta => ({ key: CLAVES.verificacion, ...v }) as Respuesta)),
    ]));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('shows each answer readably, with the XML only under closed details, and stores the request as it ended', async () => {
    const p = h.page;
    await cargarFiel(h);
    await elegirFecha(h, 'fecha-inicio', '2026-01-01');
    await elegirFecha(h, 'fecha-fin', '2026-01-31');
    await p.getByRole('button', { name: /Historial de solicitudes/ }).click();
    const error = p.getByTestId('texto-error');
    const primeraFila = p.getByTestId('fila-historial').first();
    let filas = 0;
    for (const c of casos) {
      await p.getByRole('button', { name: 'Iniciar descarga' }).click();
      if (c.error) {
        await avanzarHasta(h, () => error.isVisible());
        await expect.poll(() => error.innerText(), { message: c.nombre }).toBe(c.error);
        const detalles = p.getByTestId('detalles-tecnicos');
        expect(await detalles.evaluate((d) => (d as HTMLDetailsElement).open), c.nombre).toBe(false);
        expect(await detalles.textContent(), c.nombre).toContain('<s:Envelope');
        expect(await detalles.textContent()).toContain('Detalles técnicos');
      } else {
        await avanzarHasta(h, async () => (await mensaje(h)) === c.linea);
        await p.getByRole('heading', { name: 'Descarga completa' }).waitFor();
        expect(await error.count(), c.nombre).toBe(0);
      }
      if (c.fila) {
        filas++;
        await expect.poll(async () => (await historial(h)).length, { message: c.nombre }).toBe(filas);
        await expect.poll(async () => (await historial(h))[0], { message: c.nombre }).toMatchObject(c.fila);
        await expect.poll(() => primeraFila.getByTestId('estado').innerText(), { message: c.nombre }).toBe(c.fila.estado);
        await expect
          .poll(() => primeraFila.getByRole('button', { name: 'Reintentar' }).count(), { message: c.nombre })
          .toBe(c.reintentar ? (c.mitades ? 2 : 1) : 0);
        if (c.mitades) await primeraFila.getByRole('button', { name: 'Reintentar 2.ª mitad' }).waitFor();
      } else {
        expect((await historial(h)).length, c.nombre).toBe(filas);
      }
      if (!c.error) await p.getByRole('button', { name: 'Nueva descarga' }).click();
    }
    // The finished request without CFDIs is not offered again.
    await expect.poll(() => ipc(h, 'obtener_solicitud_pendiente', { rfc: RFC })).toBeNull();

    // "Reintentar" offers only what can succeed: after 5003 one half of the period, after 5002
    // nothing of the refused request.
    const filasHistorial = p.getByTestId('fila-historial');
    const aviso = p.getByTestId('texto-aviso');
    await filasHistorial.nth(3).getByRole('button', { name: 'Reintentar 2.ª mitad' }).click();
    await expect
      .poll(() => aviso.innerText())
      .toBe(
        'El SAT no entrega tantos CFDIs en una sola solicitud (código 5003): se preparó la segunda mitad del periodo, del 17/01/2026 al 31/01/2026. Después solicita la otra mitad, del 01/01/2026 al 16/01/2026.',
      );
    await expect.poll(() => p.getByTestId('fecha-inicio').getByTitle('Día').inputValue()).toBe('17');
    await expect.poll(() => p.getByTestId('fecha-fin').getByTitle('Día').inputValue()).toBe('31');
    await elegirFecha(h, 'fecha-inicio', '2026-02-01');
    await elegirFecha(h, 'fecha-fin', '2026-02-28');
    await p.getByRole('button', { name: /Historial de solicitudes/ }).click();
    await filasHistorial.nth(4).getByRole('button', { name: 'Reintentar' }).click();
    await expect
      .poll(() => aviso.innerText())
      .toBe(
        'El SAT ya no acepta otra solicitud con estos mismos parámetros (código 5002: se agotaron las solicitudes de por vida). Para descargar esos CFDIs cambia el periodo o los filtros.',
      );
    // The form keeps what the user had: nothing identical to the refused request.
    await expect.poll(() => p.getByTestId('fecha-inicio').getByTitle('Mes').inputValue()).toBe('02');
  }, 600_000);
});

// ---- a download too large for one call's body ----

// The bridge's body cap lowered to 10 MiB for this test (the window's stays 512 MiB): above one
// batch (at most 8 MiB of JSON), below the whole list.
const TOPE = 10 * 1024 * 1024;

describe('storing a download larger than one call body', () => {
  let h: Harness;
  let sat: FakeSat;
  beforeAll(async () => {
    sat = await startFakeSat([
      ...inicio(),
      { key: CLAVES.verificacion, body: verificacion(3, 1, ['REQ_01']) },
      PAQUETE_1,
    ]);
    h = await startHarness({ bridgeArgs: [...sat.bridgeArgs, '--max-body', String(TOPE)] });
    await h.page.clock.install();
    await h.page.goto(h.url);
    await h.page.clock.pauseAt(Date.now() + 10_000);
    await h.page.getByRole('navigation').getByRole('link', { name: 'Descarga Masiva' }).click();
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('sends the CFDIs in batches under the cap, though together they exceed it, and stores them all', async () => {
    const p = h.page;
    // CFDIs with 200 concept lines each, every one with its own UUID, already in the request's
    // folder; enough of them that their list exceeds the cap.
    const base = readFileSync(cfdi('cfdi40-valid.xml'), 'utf8');
    const concepto = /<cfdi:Concepto [\s\S]*?<\/cfdi:Concepto>/.exec(base)![0];
    const grande = base.replace(concepto, concepto.repeat(200));
    const uno = join(h.root, 'uno');
    mkdirSync(uno);
    writeFileSync(join(uno, 'x.xml'), grande);
    const tamano = JSON.stringify((await ipc(h, 'parsear_directorio', { dirPath: uno }))[0]).length;
    const n = Math.ceil((TOPE * 1.25) / tamano);
    const carpeta = join(h.root, 'data', 'cfdis', RFC, '2026', 'Enero');
    mkdirSync(carpeta, { recursive: true });
    for (let i = 0; i < n; i++)
      writeFileSync(
        join(carpeta, `G${i}.xml`),
        grande.replace(/UUID="[^"]*"/, `UUID="BBBBBBBB-0000-4000-8000-${i.toString(16).padStart(12, '0').toUpperCase()}"`),
      );

    // One call could not carry the list (the cap itself is the bridge's own test).
    const lista = await ipc(h, 'parsear_directorio', { dirPath: carpeta });
    expect(JSON.stringify({ cfdis: lista }).length).toBeGreaterThan(TOPE);

    const lotes: number[] = [];
    p.on('request', (r) => {
      if (r.url().endsWith('/ipc/guardar_cfdis')) lotes.push(r.postDataBuffer()?.length ?? 0);
    });
    await cargarFiel(h);
    await elegirFecha(h, 'fecha-inicio', '2026-01-01');
    await elegirFecha(h, 'fecha-fin', '2026-01-31');
    await p.getByRole('button', { name: 'Iniciar descarga' }).click();
    await avanzarHasta(h, async () => (await mensaje(h)).startsWith('Descarga completa'));
    // The folder held far more than the package: each count says what it counts.
    await expect
      .poll(() => mensaje(h))
      .toBe(`Descarga completa: 1 XML descargado · ${n + 1} nuevos importados de los ${n + 1} XMLs de la carpeta`);
    expect(lotes.length).toBeGreaterThan(1);
    for (const b of lotes) expect(b).toBeLessThan(TOPE);
    expect(lotes.reduce((a, b) => a + b, 0)).toBeGreaterThan(TOPE);
    await expect.poll(() => historial(h)).toMatchObject([{ estado: 'Terminada', total_paquetes: 1, xmls_procesados: 1 }]);
  }, 600_000);
});
