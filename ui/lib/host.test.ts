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
