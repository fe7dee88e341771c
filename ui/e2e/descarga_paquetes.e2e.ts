// Downloads that must always finish, in Chromium over the real core and a fake SAT that keeps the
// SAT's limits on its own clock (a package downloads twice at most and lives 72 hours, a token
// lasts five minutes): a run killed half-way and resumed, a damaged package among good ones, and
// a token the SAT refuses before its time. Time moves only with the page's countdown and the fake
// SAT's count of calls, never with the wall clock.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CLAVES, fixtures, NS, verificacion, type FakeSat, type Paquete, type Respuesta } from './fakeSat';
import type { Harness } from './harness';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import {
  abrir,
  avanzarHasta,
  cargarFiel,
  cfdisGuardados,
  cfdisPropios,
  descargasPorPaquete,
  elegirEnero,
  historial,
  inicio,
  ipc,
  mensaje,
  RFC,
} from './descargaPagina';

const ids = (prefijo: string, n: number) => Array.from({ length: n }, (_, i) => `${prefijo}_${String(i + 1).padStart(2, '0')}`);

/** Packages of `porPaquete` CFDIs each, from `propios` in order. */
function paquetes(nombres: string[], propios: { file: string; uuid: string }[], porPaquete: number): Paquete[] {
  return nombres.map((id, i) => ({
    id,
    files: propios.slice(i * porPaquete, (i + 1) * porPaquete).map((c) => ({ name: `${c.uuid}.xml`, file: c.file })),
  }));
}

const descargaCompleta = (h: Harness) => avanzarHasta(h, async () => (await mensaje(h)).startsWith('Descarga completa'));

/** `n` packages (ten unless given) sharing `propios` evenly, the fifth never answered on its
 *  first call. */
function abrirDiezPaquetes(prefijo: string, propios: { file: string; uuid: string }[], n = 10) {
  const nombres = ids(prefijo, n);
  const lista = paquetes(nombres, propios, propios.length / n);
  lista[4].first = [{ mode: 'silent' }];
  return abrir({
    answers: [...inicio(), { key: CLAVES.verificacion, body: verificacion(3, propios.length, nombres) }],
    packages: lista,
  });
}

/**
 * Downloads January until the fifth package is on its way, kills the application with four
 * stored on disk, lets `enLaCarpeta` change the month folder, and opens it again `horas` later
 * (three days unless given). Returns the SAT's count of calls before the kill, the month folder
 * and the banner.
 */
async function interrumpidaYVencida(
  h: Harness,
  sat: FakeSat,
  prefijo: string,
  enLaCarpeta: (carpeta: string) => void,
  horas = 73,
) {
  const p = h.page;
  await cargarFiel(h);
  await elegirEnero(h);
  await p.getByRole('button', { name: 'Iniciar descarga' }).click();
  await avanzarHasta(h, async () => (await descargasPorPaquete(sat))[`${prefijo}_05`] === 1);
  await expect.poll(async () => (await historial(h))[0]?.paquetes_descargados).toBe(4);
  const pedidosAntes = (await sat.requests()).length;

  const carpeta = join(h.root, 'data', 'cfdis', RFC, '2026', 'Enero');
  await p.goto('about:blank');
  await h.restartBridge(() => {
    enLaCarpeta(carpeta);
    execFileSync('sqlite3', [
      join(h.root, 'data', 'dorvex.db'),
      `UPDATE solicitud_descarga SET created_at = datetime('now', '-${horas} hours')`,
    ]);
  });
  await p.goto(h.url);
  await p.getByRole('navigation').getByRole('link', { name: 'Descarga Masiva' }).click();
  await cargarFiel(h);
  const banner = p.getByTestId('banner-pendiente');
  // Past 72 hours the start-up clean-up has ended what the SAT no longer gives.
  await expect.poll(() => banner.innerText()).toContain(horas > 72 ? 'Estado: Incompleta' : 'Estado: Descargando');
  return { pedidosAntes, carpeta, banner };
}

describe('a download killed after package 5 of 10, then resumed', () => {
  let h: Harness;
  let sat: FakeSat;
  const propios = cfdisPropios(1, 20);
  const nombres = ids('REQ', 10);
  beforeAll(async () => {
    const lista = paquetes(nombres, propios, 2);
    // The sixth package never comes: the run is under way when the application dies.
    lista[5].first = [{ mode: 'silent' }];
    ({ h, sat } = await abrir({
      answers: [...inicio(), { key: CLAVES.verificacion, body: verificacion(3, 20, nombres) }],
      // Stricter than the SAT's two: any package downloaded before is answered 5008.
      model: { maxDownloads: 1 },
      packages: lista,
    }));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('fetches only the packages it lacked and stores every CFDI once', async () => {
    const p = h.page;
    await cargarFiel(h);
    await elegirEnero(h);
    await p.getByRole('button', { name: 'Iniciar descarga' }).click();
    // Until the sixth package has been asked for (and is never answered).
    await avanzarHasta(h, async () => (await descargasPorPaquete(sat)).REQ_06 === 1);
    await expect.poll(() => mensaje(h)).toBe('Descargando paquete 6 de 10...');
    await expect.poll(async () => (await historial(h))[0]?.paquetes_descargados).toBe(5);

    // The crash: the page and the core end while the sixth package is on its way.
    await p.goto('about:blank');
    await h.restartBridge();
    await p.goto(h.url);
    await p.getByRole('navigation').getByRole('link', { name: 'Descarga Masiva' }).click();
    await cargarFiel(h);
    const banner = p.getByTestId('banner-pendiente');
    await banner.waitFor();
    await expect.poll(() => banner.innerText()).toContain('Estado: Descargando');
    await banner.getByRole('button', { name: 'Reanudar' }).click();

    await descargaCompleta(h);
    await expect.poll(() => mensaje(h)).toBe('Descarga completa: 20 XMLs · 20 nuevos importados');
    await expect.poll(() => p.getByTestId('paquetes').innerText()).toBe('10 / 10 paquetes · 20 XMLs');
    expect((await cfdisGuardados(h)).sort()).toEqual(propios.map((c) => c.uuid).sort());
    // None of the first five was asked for again; the sixth twice (its first call never came back).
    expect(await descargasPorPaquete(sat)).toEqual(Object.fromEntries(nombres.map((n) => [n, n === 'REQ_06' ? 2 : 1])));
    // The SAT had already named the packages: the resume did not ask it again.
    expect((await sat.requests()).filter((r) => r.action === CLAVES.verificacion)).toHaveLength(1);
    await expect
      .poll(() => historial(h))
      .toMatchObject([{ estado: 'Terminada', total_paquetes: 10, paquetes_descargados: 10, xmls_procesados: 20 }]);
  }, 300_000);
});

describe('a download killed after package 4 of 10 and found again past 72 hours', () => {
  let h: Harness;
  let sat: FakeSat;
  const propios = cfdisPropios(5, 20);
  beforeAll(async () => {
    ({ h, sat } = await abrirDiezPaquetes('VEN', propios));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('stores the XMLs already in the folder without the SAT, and the request says what is left', async () => {
    const p = h.page;
    // The application dies with the fifth package on its way, one of its XMLs already written.
    const { pedidosAntes, banner } = await interrumpidaYVencida(h, sat, 'VEN', (carpeta) =>
      copyFileSync(propios[8].file, join(carpeta, `${propios[8].uuid}.xml`)),
    );
    // Nothing more will come from the SAT: the one action left is storing what is on disk.
    await banner.getByRole('button', { name: 'Importar XMLs descargados' }).click();

    const error = p.getByTestId('texto-error');
    await expect
      .poll(() => error.innerText().catch(() => ''))
      .toBe(
        [
          'Descarga incompleta: se descargaron 4 de 10 paquetes (8 XMLs descargados; 9 nuevos importados de los 9 XMLs de la carpeta).',
          ...[5, 6, 7, 8, 9, 10].map((k) => `No se pudo descargar el paquete ${k} de 10: la solicitud pasó de 72 horas y el SAT ya no lo tiene.`),
          'El SAT ya no entregará los paquetes 5, 6, 7, 8, 9 y 10 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2026 al 31/01/2026. Los CFDIs ya guardados no se duplican.',
        ].join('\n'),
      );
    expect((await cfdisGuardados(h)).sort()).toEqual(propios.slice(0, 9).map((c) => c.uuid).sort());
    // Not a call to the SAT since: no token, no verification, no package.
    expect((await sat.requests()).length).toBe(pedidosAntes);
    await expect
      .poll(() => historial(h))
      .toMatchObject([{ estado: 'Parcial', total_paquetes: 10, paquetes_descargados: 4, xmls_procesados: 8 }]);
    await expect.poll(() => ipc(h, 'obtener_solicitud_pendiente', { rfc: RFC })).toBeNull();
    // The history row keeps what it stored and offers the new request.
    await p.getByRole('button', { name: /Historial de solicitudes/ }).click();
    const fila = p.getByTestId('fila-historial').first();
    await expect.poll(() => fila.getByTestId('estado').innerText()).toBe('Parcial');
    await expect.poll(() => fila.innerText()).toContain('8 XMLs · 4/10 paquetes');
    await fila.getByRole('button', { name: 'Reintentar' }).waitFor();
  }, 300_000);
});

// As the previous case, but the user deleted the month folder before opening the application
// again: the press says where the XMLs went missing, ends the request, and the banner is gone
// for good, also after another start.
describe('a download killed after package 4 of 10, its folder deleted, found again past 72 hours', () => {
  let h: Harness;
  let sat: FakeSat;
  const propios = cfdisPropios(7, 20);
  beforeAll(async () => {
    ({ h, sat } = await abrirDiezPaquetes('BOR', propios));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('says the folder is missing, never blames the database, and ends the request', async () => {
    const p = h.page;
    const { pedidosAntes, carpeta, banner } = await interrumpidaYVencida(h, sat, 'BOR', (c) =>
      rmSync(c, { recursive: true, force: true }),
    );
    await banner.getByRole('button', { name: 'Importar XMLs descargados' }).click();

    const error = p.getByTestId('texto-error');
    await expect
      .poll(() => error.innerText().catch(() => ''))
      .toBe(
        [
          `No se encontró la carpeta ${carpeta}, donde se descargaron los 8 XMLs de esta solicitud (quizá se borró o se movió), así que no se pudieron importar.`,
          'Descarga incompleta: se importaron 0 de 10 paquetes (0 XMLs).',
          ...[1, 2, 3, 4].map(
            (k) =>
              `No se pudo importar el paquete ${k} de 10: se descargó, pero sus XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.`,
          ),
          ...[5, 6, 7, 8, 9, 10].map((k) => `No se pudo descargar el paquete ${k} de 10: la solicitud pasó de 72 horas y el SAT ya no lo tiene.`),
          'El SAT ya no entregará los paquetes 1, 2, 3, 4, 5, 6, 7, 8, 9 y 10 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2026 al 31/01/2026. Los CFDIs ya guardados no se duplican.',
        ].join('\n'),
      );
    expect(await cfdisGuardados(h)).toEqual([]);
    expect((await sat.requests()).length).toBe(pedidosAntes);
    await expect.poll(() => historial(h)).toMatchObject([{ estado: 'Error', total_paquetes: 10, paquetes_descargados: 0 }]);
    await expect.poll(() => ipc(h, 'obtener_solicitud_pendiente', { rfc: RFC })).toBeNull();

    // The next start offers nothing: the start-up clean-up does not open the request again.
    await p.goto('about:blank');
    await h.restartBridge();
    expect(await ipc(h, 'obtener_solicitud_pendiente', { rfc: RFC })).toBeNull();
    await p.goto(h.url);
    await p.getByRole('navigation').getByRole('link', { name: 'Descarga Masiva' }).click();
    await cargarFiel(h);
    await p.getByRole('button', { name: /Historial de solicitudes/ }).click();
    const fila = p.getByTestId('fila-historial').first();
    await expect.poll(() => fila.getByTestId('estado').innerText()).toBe('Error');
    await fila.getByRole('button', { name: 'Reintentar' }).waitFor();
    expect(await banner.count()).toBe(0);
  }, 300_000);
});

// The folder deleted after package 4 of 6 and found a day later: packages 5 and 6 write it again,
// yet the XMLs of the first four are missed by their names; a second «Reanudar» downloads them
// again within the SAT's two downloads and the request ends with every CFDI stored.
describe('a download killed after package 4 of 6, its folder deleted, resumed 24 hours later', () => {
  let h: Harness;
  let sat: FakeSat;
  const propios = cfdisPropios(8, 600);
  beforeAll(async () => {
    ({ h, sat } = await abrirDiezPaquetes('MED', propios, 6));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('never ends finished while XMLs it wrote are missing, and downloads their packages again', async () => {
    const p = h.page;
    const { carpeta, banner } = await interrumpidaYVencida(h, sat, 'MED', (c) => rmSync(c, { recursive: true, force: true }), 24);
    await banner.getByRole('button', { name: 'Reanudar' }).click();

    const error = p.getByTestId('texto-error');
    await expect
      .poll(() => error.innerText().catch(() => ''), { timeout: 120_000 })
      .toBe(
        [
          `La carpeta ${carpeta} ya no tiene 400 de los 600 XMLs que se descargaron en ella (quizá se borraron o se movieron), así que no se pudieron importar.`,
          'Descarga incompleta: se importaron 2 de 6 paquetes (200 XMLs, 200 nuevos importados).',
          ...[1, 2, 3, 4].map((k) => `No se pudo importar el paquete ${k} de 6: se descargó, pero sus XMLs ya no están en la carpeta.`),
          'Usa «Reanudar» para volver a intentar solo los 4 paquetes que fallaron; lo ya descargado se conserva.',
        ].join('\n'),
      );
    expect(await mensaje(h)).not.toMatch(/^Descarga completa/);
    expect((await cfdisGuardados(h)).sort()).toEqual(propios.slice(400).map((c) => c.uuid).sort());
    await expect.poll(() => historial(h)).toMatchObject([{ estado: 'Incompleta', total_paquetes: 6, paquetes_descargados: 2 }]);

    // Opened again, the screen offers the request; its resume fetches only packages 1 to 4.
    await p.goto('about:blank');
    await h.restartBridge();
    await p.goto(h.url);
    await p.getByRole('navigation').getByRole('link', { name: 'Descarga Masiva' }).click();
    await cargarFiel(h);
    await banner.getByRole('button', { name: 'Reanudar' }).click();
    await expect
      .poll(() => mensaje(h), { timeout: 120_000 })
      .toBe('Descarga completa: 600 XMLs · 400 nuevos importados');
    expect((await cfdisGuardados(h)).sort()).toEqual(propios.map((c) => c.uuid).sort());
    await expect
      .poll(() => historial(h))
      .toMatchObject([{ estado: 'Terminada', total_paquetes: 6, paquetes_descargados: 6, xmls_procesados: 600 }]);
    // Within the SAT's two downloads of each (the fifth's first call never came back).
    expect(await descargasPorPaquete(sat)).toEqual({ MED_01: 2, MED_02: 2, MED_03: 2, MED_04: 2, MED_05: 2, MED_06: 1 });
  }, 300_000);
});

describe('names that collide across packages or are too long, and entries that are no CFDI', () => {
  let h: Harness;
  let sat: FakeSat;
  const propios = cfdisPropios(6, 5);
  const largo300 = `${'n'.repeat(296)}.xml`;
  const largo255 = `${'m'.repeat(251)}.xml`;
  beforeAll(async () => {
    ({ h, sat } = await abrir({
      answers: [...inicio(), { key: CLAVES.verificacion, body: verificacion(3, 5, ['NOM_01', 'NOM_02']) }],
      packages: [
        {
          id: 'NOM_01',
          files: [
            { name: 'S.xml', file: propios[0].file },
            { name: largo300, file: propios[1].file },
            { name: largo255, file: propios[2].file },
            { name: 'vacio.xml', text: '' },
          ],
        },
        {
          id: 'NOM_02',
          files: [
            { name: 'S.xml', file: propios[3].file },
            { name: `otra/${largo255}`, file: propios[4].file },
          ],
        },
      ],
    }));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('keeps every CFDI under a name of its own, and names the empty entry in Spanish', async () => {
    const p = h.page;
    await cargarFiel(h);
    await elegirEnero(h);
    await p.getByRole('button', { name: 'Iniciar descarga' }).click();
    await descargaCompleta(h);
    await expect.poll(() => mensaje(h)).toBe('Descarga completa: 5 XMLs · 5 nuevos importados · 1 archivo omitido');
    expect((await cfdisGuardados(h)).sort()).toEqual(propios.map((c) => c.uuid).sort());
    const carpeta = join(h.root, 'data', 'cfdis', RFC, '2026', 'Enero');
    // The second package's S.xml beside the first's; the names past 255 bytes cut to fit.
    const corto = (c: string) => c.repeat(255 - 17);
    expect(readdirSync(carpeta).sort()).toEqual(
      ['S.xml', 'S (2).xml', `${corto('n')}.xml`, largo255, `${corto('m')} (2).xml`].sort(),
    );
    expect(readFileSync(join(carpeta, 'S.xml'), 'utf8')).toBe(readFileSync(propios[0].file, 'utf8'));
    expect(readFileSync(join(carpeta, 'S (2).xml'), 'utf8')).toBe(readFileSync(propios[3].file, 'utf8'));

    const omitidos = p.getByTestId('archivos-omitidos');
    await omitidos.getByText('Ver archivos omitidos').click();
    await expect.poll(() => omitidos.locator('li').allInnerTexts()).toEqual(['Paquete 1 · vacio.xml: está vacío']);
    // The XML reader's own words only under the closed technical details.
    const detalles = p.getByTestId('omitidos-detalles');
    expect(await detalles.evaluate((d) => (d as HTMLDetailsElement).open)).toBe(false);
    expect(await detalles.locator('pre').textContent()).toMatch(/^Paquete 1 · vacio.xml: Error parseando XML: /);
  }, 300_000);
});

const solicitudRespondida = (atributos: string) =>
  `<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><SolicitaDescargaRecibidosResponse xmlns="${NS}">` +
  `<SolicitaDescargaRecibidosResult ${atributos}/>` +
  '</SolicitaDescargaRecibidosResponse></s:Body></s:Envelope>';
const aceptada = (id: string) => solicitudRespondida(`IdSolicitud="${id}" CodEstatus="5000" Mensaje="Solicitud Aceptada"`);

interface CasoDanado {
  nombre: string;
  paquete2: Partial<Paquete>;
  // The sentence naming the second package, and the start of its technical details.
  motivo: string;
  detalle: string;
  // What "Reanudar" brings: the package ('completa'), or its second failure, which ends the
  // request ('cerrada'); null when the SAT will not give it again and the request ends at once.
  reanudar: 'completa' | 'cerrada' | null;
}

const REANUDAR = 'Usa «Reanudar» para volver a intentar solo el paquete que falló; lo ya descargado se conserva.';
const CERRADA =
  'El SAT ya no entregará el paquete 2 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2026 al 31/01/2026. Los CFDIs ya guardados no se duplican.';
const DOS_VECES = ', y ya se descargó las dos veces que el SAT permite';
const CASOS: CasoDanado[] = [
  {
    nombre: 'truncated',
    paquete2: { first: [{ truncated: true }] },
    motivo: 'llegó dañado o incompleto y no se pudo abrir',
    detalle: 'Paquete dañado o incompleto: ',
    reanudar: 'completa',
  },
  {
    nombre: 'a decompression bomb',
    paquete2: { bomb: true },
    motivo: 'se rechazó por seguridad: al descomprimirse pasa del tamaño que puede tener un paquete de CFDIs',
    detalle: 'Paquete rechazado: bomba.xml pasa de 256 MiB al descomprimirse',
    reanudar: 'cerrada',
  },
  {
    nombre: 'answered 5007',
    paquete2: { expired: true },
    motivo: 'el SAT ya no lo tiene (conserva los paquetes 72 horas)',
    detalle: 'Error al descargar paquete: 5007 - No existe el paquete solicitado',
    reanudar: null,
  },
  {
    nombre: 'answered 5008',
    paquete2: { downloads: 2 },
    motivo: 'el SAT ya no permite descargarlo otra vez (cada paquete se descarga dos veces como máximo)',
    detalle: 'Error al descargar paquete: 5008 - Máximo de descargas permitidas',
    reanudar: null,
  },
];

describe('package 2 of 3 damaged, a bomb, or answered 5007 or 5008', () => {
  let h: Harness;
  let sat: FakeSat;
  const propios = cfdisPropios(2, CASOS.length * 6);
  const nombres = CASOS.map((_, k) => ids(`K${k + 1}`, 3));
  beforeAll(async () => {
    const respuestas: Respuesta[] = [inicio()[0]];
    const lista: Paquete[] = [];
    CASOS.forEach((c, k) => {
      respuestas.push({ key: CLAVES.recibidos, body: aceptada(`REQ-K${k + 1}`) });
      respuestas.push({ key: CLAVES.verificacion, body: verificacion(3, 6, nombres[k]) });
      const tres = paquetes(nombres[k], propios.slice(k * 6, (k + 1) * 6), 2);
      tres[1] = { ...tres[1], ...c.paquete2 };
      lista.push(...tres);
    });
    // The new request the last 'Parcial' end advises: the SAT still holds the one that ended.
    respuestas.push({ key: CLAVES.recibidos, body: solicitudRespondida('IdSolicitud="" CodEstatus="5005" Mensaje="Solicitud duplicada"') });
    // Answers of one key are queued in order: each case's request, then its verification.
    const ordenadas = [
      ...respuestas.filter((r) => r.key !== CLAVES.verificacion),
      ...respuestas.filter((r) => r.key === CLAVES.verificacion),
    ];
    ({ h, sat } = await abrir({ answers: ordenadas, packages: lista }));
  });
  afterAll(async () => {
    await h?.close();
    await sat?.close();
  });

  it('stores packages 1 and 3, names package 2 with its reason, and "Reanudar" retries only what the SAT may still give', async () => {
    const p = h.page;
    await cargarFiel(h);
    await elegirEnero(h);
    const error = p.getByTestId('texto-error');
    const banner = p.getByTestId('banner-pendiente');
    let guardados = 0;
    for (const [k, c] of CASOS.entries()) {
      const [p1, p2, p3] = nombres[k];
      await p.getByRole('button', { name: 'Iniciar descarga' }).click();
      await avanzarHasta(h, async () => (await error.count()) > 0 && (await error.innerText()).startsWith('Descarga incompleta'));
      // The month's folder also holds the earlier cases' XMLs, which the import reads too.
      const enCarpeta = readdirSync(join(h.root, 'data', 'cfdis', RFC, '2026', 'Enero')).length;
      const conteo =
        enCarpeta === 4 ? '(4 XMLs, 4 nuevos importados)' : `(4 XMLs descargados; 4 nuevos importados de los ${enCarpeta} XMLs de la carpeta)`;
      await expect
        .poll(() => error.innerText(), { message: c.nombre })
        .toBe(
          `Descarga incompleta: se descargaron 2 de 3 paquetes ${conteo}.\n` +
            `No se pudo descargar el paquete 2 de 3: ${c.motivo}.\n` +
            (c.reanudar ? REANUDAR : CERRADA),
        );
      const detalles = p.getByTestId('detalles-tecnicos');
      expect(await detalles.evaluate((d) => (d as HTMLDetailsElement).open), c.nombre).toBe(false);
      expect(await detalles.locator('pre').textContent(), c.nombre).toContain(`Paquete 2 de 3 (${p2}): ${c.detalle}`);
      guardados += 4;
      await expect.poll(async () => (await cfdisGuardados(h)).length, { message: c.nombre }).toBe(guardados);
      await expect
        .poll(async () => (await historial(h))[0], { message: c.nombre })
        .toMatchObject({
          id: `REQ-K${k + 1}`,
          estado: c.reanudar ? 'Incompleta' : 'Parcial',
          total_paquetes: 3,
          paquetes_descargados: 2,
          xmls_procesados: 4,
        });

      if (c.reanudar) {
        await expect.poll(() => banner.innerText(), { message: c.nombre }).toContain('Estado: Incompleta');
        await banner.getByRole('button', { name: 'Reanudar' }).click();
      }
      if (c.reanudar === 'completa') {
        await descargaCompleta(h);
        await expect.poll(() => mensaje(h), { message: c.nombre }).toBe('Descarga completa: 6 XMLs · 2 nuevos importados');
        guardados += 2;
        await expect.poll(async () => (await historial(h))[0]?.estado, { message: c.nombre }).toBe('Terminada');
        await p.getByRole('button', { name: 'Nueva descarga' }).click();
      } else {
        // Given twice, or never again: the request is closed, and no «Reanudar» is advised.
        if (c.reanudar === 'cerrada')
          await expect
            .poll(() => error.innerText(), { message: c.nombre })
            .toBe(`Descarga incompleta: se descargaron 2 de 3 paquetes (4 XMLs).\nNo se pudo descargar el paquete 2 de 3: ${c.motivo}${DOS_VECES}.\n${CERRADA}`);
        await expect.poll(async () => (await historial(h))[0]?.estado, { message: c.nombre }).toBe('Parcial');
        await expect.poll(() => ipc(h, 'obtener_solicitud_pendiente', { rfc: RFC }), { message: c.nombre }).toBeNull();
        await expect.poll(() => banner.count(), { message: c.nombre }).toBe(0);
      }
      await expect.poll(async () => (await cfdisGuardados(h)).length, { message: c.nombre }).toBe(guardados);
      // Packages 1 and 3 were fetched once; only package 2 again, and only when it might come.
      const veces = await descargasPorPaquete(sat);
      expect([veces[p1], veces[p2], veces[p3]], c.nombre).toEqual([1, c.reanudar ? 2 : 1, 1]);
    }

    // The history's "Reintentar" fills in that new request; the SAT calls it a duplicate (5005)
    // of the request this application made, which the text names, as the history does.
    await p.getByRole('button', { name: /Historial de solicitudes/ }).click();
    await p.getByTestId('fila-historial').first().getByRole('button', { name: 'Reintentar' }).click();
    await p.getByRole('button', { name: 'Iniciar descarga' }).click();
    await avanzarHasta(h, async () => (await error.count()) > 0 && (await error.innerText()).includes('5005'));
    const texto = await error.innerText();
    expect(texto).toMatch(/^Ya existe en el SAT una solicitud vigente con estos mismos parámetros: la hizo esta aplicación el \d\d\/\d\d\/2\d{3}/);
    expect(texto).toContain('(en el historial, «Parcial»). El SAT la conserva hasta que termine o venza, 72 horas después de hecha');
    expect(texto).not.toContain('otro programa');
    expect(texto).toContain('Mensaje del SAT (código 5005): «Solicitud duplicada».');
  }, 600_000);
});

for (const rechazo of ['401', '300'] as const) {
  describe(`a token refused at 90 s (${rechazo === '401' ? 'HTTP 401' : 'status 300'}) during a 20-package run`, () => {
    let h: Harness;
    let sat: FakeSat;
    const propios = cfdisPropios(rechazo === '401' ? 3 : 4, 20);
    const nombres = ids('T', 20);
    beforeAll(async () => {
      ({ h, sat } = await abrir({
        answers: [
          { key: CLAVES.recibidos, bodyFile: join(fixtures(), 'sat-peer', 'query', 'response-received.xml') },
          { key: CLAVES.verificacion, body: verificacion(3, 20, nombres) },
        ],
        // Ten seconds a call: the sixth package is asked for at 90 s, when the SAT ends the
        // session of the first token, well before its five minutes.
        model: { tokens: true, secondsPerCall: 10, refuseTokensAt: 90, refusal: rechazo },
        packages: paquetes(nombres, propios, 1),
      }));
    });
    afterAll(async () => {
      await h?.close();
      await sat?.close();
    });

    it('asks for a new token once, repeats the call, and finishes', async () => {
      const p = h.page;
      await cargarFiel(h);
      await elegirEnero(h);
      await p.getByRole('button', { name: 'Iniciar descarga' }).click();
      await descargaCompleta(h);
      await expect.poll(() => mensaje(h)).toBe('Descarga completa: 20 XMLs · 20 nuevos importados');
      expect(await p.getByTestId('texto-error').count()).toBe(0);
      const pedidos = await sat.requests();
      expect(pedidos.filter((r) => r.target === CLAVES.autenticacion)).toHaveLength(2);
      expect(await descargasPorPaquete(sat)).toEqual(Object.fromEntries(nombres.map((n) => [n, n === 'T_06' ? 2 : 1])));
      expect((await cfdisGuardados(h)).sort()).toEqual(propios.map((c) => c.uuid).sort());
      await expect
        .poll(() => historial(h))
        .toMatchObject([{ estado: 'Terminada', total_paquetes: 20, paquetes_descargados: 20, xmls_procesados: 20 }]);
    }, 300_000);
  });
}
