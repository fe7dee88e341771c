import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './bridge';
import { confirmar, pickFile, pickFolder, pickSavePath, writeFile } from './host';

let respuesta: { status: number; body: string };
const llamadas: { url: string; body: Record<string, unknown> }[] = [];
beforeEach(() => {
  llamadas.length = 0;
  respuesta = { status: 200, body: 'null' };
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    llamadas.push({ url, body: JSON.parse(String(init.body)) });
    return new Response(respuesta.body, { status: respuesta.status });
  });
});
afterEach(() => vi.unstubAllGlobals());

describe('bridge', () => {
  it.each([
    [200, '{"a":1}', { ok: { a: 1 } }],
    [200, 'null', { ok: null }],
    [400, '"Error al respaldar: No such file or directory"', { err: 'Error al respaldar: No such file or directory' }],
    [400, '"Command x not found"', { err: 'Command x not found' }],
  ])('status %i with %s', async (status, body, expected) => {
    respuesta = { status, body };
    const got = await invoke('x').then(
      (ok) => ({ ok }),
      (err) => ({ err }),
    );
    expect(got).toEqual(expected);
  });

  it('encodes the name into the path and sends an empty object for no arguments', async () => {
    await invoke('plugin:dialog|open');
    expect(llamadas[0]).toEqual({ url: '/ipc/plugin%3Adialog%7Copen', body: {} });
  });
});

describe('pickers', () => {
  it.each([
    ['/home/u/a.cer', '/home/u/a.cer'],
    [null, null],
    ['', null],
    [[], null],
    [['/a', '/b'], null],
    [['/a'], '/a'],
  ])('answer %j gives %j', async (answer, expected) => {
    respuesta = { status: 200, body: JSON.stringify(answer) };
    expect(await pickFile('Seleccionar certificado .cer', [{ name: 'Certificado FIEL', extensions: ['cer'] }])).toBe(
      expected,
    );
  });

  it('send the dialog options', async () => {
    await pickFile('T', [{ name: 'Archivos CSV / TXT', extensions: ['csv', 'txt'] }]);
    await pickFolder('Seleccionar carpeta con XMLs', '/home/u/xml');
    await pickFolder('Carpeta de XMLs', null);
    await pickSavePath('Guardar', { name: 'Excel', extensions: ['xlsx'] }, 'a.xlsx');
    expect(llamadas.map((l) => [l.url, l.body])).toEqual([
      ['/ipc/plugin%3Adialog%7Copen', { title: 'T', filters: [{ name: 'Archivos CSV / TXT', extensions: ['csv', 'txt'] }], directory: false, multiple: false }],
      ['/ipc/plugin%3Adialog%7Copen', { title: 'Seleccionar carpeta con XMLs', filters: [], directory: true, multiple: false, defaultPath: '/home/u/xml' }],
      ['/ipc/plugin%3Adialog%7Copen', { title: 'Carpeta de XMLs', filters: [], directory: true, multiple: false }],
      ['/ipc/plugin%3Adialog%7Csave', { title: 'Guardar', filters: [{ name: 'Excel', extensions: ['xlsx'] }], defaultPath: 'a.xlsx' }],
    ]);
  });
});

describe('host operations', () => {
  it('confirmar is true only for a true answer', async () => {
    respuesta = { status: 200, body: 'false' };
    expect(await confirmar('¿Seguro?')).toBe(false);
    respuesta = { status: 200, body: 'true' };
    expect(await confirmar('¿Seguro?')).toBe(true);
  });

  it('writeFile sends the bytes as base64, text as UTF-8', async () => {
    await writeFile('/home/u/a.txt', 'año|1');
    await writeFile('/home/u/b.bin', new Uint8Array([0, 255, 1]));
    expect(llamadas.map((l) => l.body)).toEqual([
      { path: '/home/u/a.txt', data: btoa('a\xc3\xb1o|1') },
      { path: '/home/u/b.bin', data: 'AP8B' },
    ]);
  });
});

describe('a host operation with progress events', () => {
  it('hands each event over in order and resolves with the final answer, across split chunks', async () => {
    const { invokeConEventos } = await import('./bridge');
    const lineas = '{"event":"Started","data":{"contentLength":3}}\n{"event":"Progress","data":{"chunkLength":3}}\n{"event":"Finished"}\n{"ok":null}\n';
    const trozos = [lineas.slice(0, 10), lineas.slice(10, 61), lineas.slice(61)];
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      expect((init.headers as Record<string, string>).Accept).toBe('application/x-ndjson');
      const body = new ReadableStream({
        start(c) {
          for (const t of trozos) c.enqueue(new TextEncoder().encode(t));
          c.close();
        },
      });
      return new Response(body, { status: 200 });
    });
    const vistos: string[] = [];
    const r = await invokeConEventos('plugin:updater|download_and_install', { rid: 1 }, (e) => vistos.push(e.event));
    expect(r).toBeNull();
    expect(vistos).toEqual(['Started', 'Progress', 'Finished']);
  });

  it.each([
    [200, '{"event":"Finished"}\n{"err":"La firma de la actualización no es válida: formato incorrecto"}\n',
      'La firma de la actualización no es válida: formato incorrecto'],
    [400, '"Permission denied: plugin:updater|download_and_install is not allowed on window main"',
      'Permission denied: plugin:updater|download_and_install is not allowed on window main'],
  ])('status %i rejects with the host text', async (status, body, texto) => {
    const { invokeConEventos } = await import('./bridge');
    vi.stubGlobal('fetch', async () => new Response(body, { status }));
    await expect(invokeConEventos('plugin:updater|download_and_install', { rid: 1 }, () => {})).rejects.toBe(texto);
  });
});
