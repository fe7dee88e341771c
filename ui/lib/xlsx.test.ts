// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({
  pickSavePath: vi.fn<(t: string, f: { name: string; extensions: string[] }, n: string) => Promise<string | null>>(),
  writeFile: vi.fn<(p: string, c: Uint8Array | string) => Promise<void>>(),
}));
vi.mock('./host', () => host);

import {
  agregarHoja,
  ajustarAnchos,
  guardarExcel,
  guardarTxt,
  hojaDesdeRegistros,
  libroNuevo,
  nombreArchivoSeguro,
  nombreHojaSeguro,
  redondear2,
  serializarXlsx,
  validarLibro,
  type Libro,
  type RegistroFila,
} from './xlsx';

const LECTOR = join(__dirname, '../../tests/helpers/leer_xlsx.py');

type Celda = [string | number, string] | null;
interface HojaLeida {
  name: string;
  rows: Celda[][];
  widths: Record<string, number>;
}

/** What openpyxl, an independent reader, finds in the bytes. */
function leerConOpenpyxl(bytes: Uint8Array): { sheets: HojaLeida[]; formulas: number } {
  const dir = mkdtempSync(join(tmpdir(), 'dorvex-xlsx-'));
  const path = join(dir, 'libro.xlsx');
  writeFileSync(path, bytes);
  return JSON.parse(execFileSync('/usr/bin/python3', [LECTOR, path], { encoding: 'utf8' }));
}

function libroDe(...hojas: [string, RegistroFila[], number[]?][]): Libro {
  const libro = libroNuevo();
  for (const [nombre, regs, anchos] of hojas) agregarHoja(libro, hojaDesdeRegistros(regs, anchos), nombre);
  return libro;
}

beforeEach(() => {
  host.pickSavePath.mockReset();
  host.writeFile.mockReset();
  host.writeFile.mockResolvedValue(undefined);
});

describe('row records to a sheet', () => {
  it.each([
    ['no records: no cells, not even a header', [], [], []],
    [
      'same keys',
      [{ A: 1, B: 'x' }, { A: 2, B: 'y' }],
      ['A', 'B'],
      [[1, 'x'], [2, 'y']],
    ],
    [
      'different keys: the union in order of first appearance, holes where a key is missing',
      [{ A: 1 }, { B: 'b', A: 2 }, { C: 3 }],
      ['A', 'B', 'C'],
      [[1, undefined, undefined], [2, 'b', undefined], [undefined, undefined, 3]],
    ],
    ['an absent value', [{ A: null, B: undefined, C: '' }], ['A', 'B', 'C'], [[null, undefined, '']]],
  ])('%s', (_n, regs, columnas, filas) => {
    const h = hojaDesdeRegistros(regs as RegistroFila[]);
    expect(h.columnas).toEqual(columnas);
    expect(h.filas.map((f) => Array.from(f))).toEqual(filas);
  });
});

describe('workbook limits, checked before any dialog', () => {
  const largo = 'x'.repeat(32_768);
  const muchas = Object.fromEntries(Array.from({ length: 16_385 }, (_, i) => [`c${i}`, i]));
  it.each<[string, () => Libro, string]>([
    ['an empty workbook', () => libroNuevo(), 'El libro no tiene hojas'],
    ['a text over 32,767 characters', () => libroDe(['H', [{ A: 'ok' }, { A: largo }]]), 'El texto de la celda A3 de la hoja "H" supera 32,767 caracteres'],
    ['a header over 32,767 characters', () => libroDe(['H', [{ [largo]: 1 }]]), 'El texto de la celda A1 de la hoja "H" supera 32,767 caracteres'],
    ['more than 16,384 columns', () => libroDe(['H', [muchas]]), 'La hoja "H" tiene más de 16,384 columnas'],
    ['a non-finite number', () => libroDe(['H', [{ A: 1, B: Number.NaN }]]), 'La celda B2 de la hoja "H" no tiene un número finito'],
    ['an infinite number', () => libroDe(['H', [{ A: 1 }, { A: -Infinity }]]), 'La celda A3 de la hoja "H" no tiene un número finito'],
  ])('%s', async (_n, hacer, texto) => {
    const libro = hacer();
    expect(() => validarLibro(libro)).toThrow(texto);
    await expect(guardarExcel(libro, 'a.xlsx')).rejects.toThrow(texto);
    expect(host.pickSavePath).not.toHaveBeenCalled();
  });

  it('more than 1,048,576 rows (the header counts)', () => {
    const libro = libroNuevo();
    const filas = new Array(1_048_576).fill([1]);
    agregarHoja(libro, { columnas: ['A'], filas }, 'H');
    expect(() => validarLibro(libro)).toThrow('La hoja "H" tiene más de 1,048,576 filas');
    libro.hojas[0].hoja.filas = filas.slice(1);
    expect(() => validarLibro(libro)).not.toThrow();
  });

  it.each([
    ['a name of 32 characters', 'x'.repeat(32), 'Nombre de hoja no válido: "' + 'x'.repeat(32) + '"'],
    ['an empty name', '', 'Nombre de hoja no válido: ""'],
    ...[':', '\\', '/', '?', '*', '[', ']'].map((c) => [`"${c}"`, `IVA-ISR 20${c}4`, `Nombre de hoja no válido: "IVA-ISR 20${c}4"`]),
    ['a repeated name, other case', 'cfdis', 'Nombre de hoja repetido: "cfdis"'],
  ])('refuses a sheet name with %s', (_n, nombre, texto) => {
    const libro = libroDe(['CFDIs', []]);
    expect(() => agregarHoja(libro, hojaDesdeRegistros([]), nombre)).toThrow(texto);
    expect(() => agregarHoja(libroNuevo(), hojaDesdeRegistros([]), 'x'.repeat(31))).not.toThrow();
  });
});

describe('names built from typed text', () => {
  it.each([
    ['Reporte_IVA_ISR_AAA010101AAA_2024.xlsx', 'Reporte_IVA_ISR_AAA010101AAA_2024.xlsx'],
    ['Reporte_IVA_ISR__.xlsx', 'Reporte_IVA_ISR__.xlsx'],
    ['DIOT_../../x:y?*[1].xlsx', 'DIOT_.._.._x_y___1_.xlsx'],
    ['a\u0000b\nc\u007f.txt', 'a_b_c_.txt'],
  ])('file name %j', (entrada, salida) => expect(nombreArchivoSeguro(entrada)).toBe(salida));
  it.each([
    ['IVA-ISR 2024', 'IVA-ISR 2024'],
    ['Conciliación PPD', 'Conciliación PPD'],
    ['IVA-ISR 20/4', 'IVA-ISR 20-4'],
    ['DIOT ' + 'x'.repeat(40), 'DIOT ' + 'x'.repeat(26)],
  ])('sheet name %j', (entrada, salida) => expect(nombreHojaSeguro(entrada)).toBe(salida));
});

describe('ajustarAnchos and redondear2', () => {
  it.each<[string, RegistroFila[], number[] | undefined]>([
    ['no records: default widths', [], undefined],
    ['the header is longer', [{ Encabezado: 'ab' }], [12]],
    ['a 10-digit number under a 5-character header', [{ Total: 1234567890 }, { Total: 1 }], [12]],
    ['numbers by their shortest text, absent as empty', [{ A: 1234.5, B: null }], [8, 3]],
    ['keys only in later records get no width', [{ A: 'x' }, { A: 'y', Nuevo: 'zzzzzzzzzz' }], [3]],
    ['UTF-16 units', [{ Mes: 'Nómina' }], [8]],
  ])('%s', (_n, regs, anchos) => {
    const hoja = hojaDesdeRegistros(regs);
    ajustarAnchos(hoja, regs);
    expect(hoja.anchos).toEqual(anchos);
  });
  it.each([
    [2.675, 2.68],
    [1.005, 1],
    [0.265, 0.27],
    [100.005, 100.01],
    [-12.345, -12.34],
    [-0.125, -0.12],
    [0, 0],
    [1e-9, 0],
  ])('redondear2(%d) = %d', (n, r) => expect(redondear2(n)).toBe(r));
});

describe('guardarExcel and guardarTxt', () => {
  it('cancelling the dialog writes nothing and gives false', async () => {
    host.pickSavePath.mockResolvedValue(null);
    expect(await guardarExcel(libroDe(['CFDIs', [{ A: 1 }]]), 'CFDIs_2024-01-01.xlsx')).toBe(false);
    expect(await guardarTxt('x', 'DIOT_.txt')).toBe(false);
    expect(host.writeFile).not.toHaveBeenCalled();
    expect(host.pickSavePath.mock.calls).toEqual([
      ['Guardar Excel', { name: 'Excel', extensions: ['xlsx'] }, 'CFDIs_2024-01-01.xlsx'],
      ['Guardar archivo TXT', { name: 'Texto', extensions: ['txt'] }, 'DIOT_.txt'],
    ]);
  });

  it('guardarTxt writes UTF-8 without a byte-order mark and keeps the line breaks', async () => {
    host.pickSavePath.mockResolvedValue('/home/u/DIOT.txt');
    expect(await guardarTxt('Nómina\nX\r\nY', 'DIOT.txt')).toBe(true);
    const [ruta, bytes] = host.writeFile.mock.calls[0];
    expect(ruta).toBe('/home/u/DIOT.txt');
    expect(Array.from(bytes as Uint8Array)).toEqual([
      0x4e, 0xc3, 0xb3, 0x6d, 0x69, 0x6e, 0x61, 0x0a, 0x58, 0x0d, 0x0a, 0x59,
    ]);
  });

  it('a failed write is thrown with its text', async () => {
    host.pickSavePath.mockResolvedValue('/home/u/a.xlsx');
    host.writeFile.mockRejectedValue('No se pudo escribir el archivo: No space left on device');
    await expect(guardarExcel(libroDe(['CFDIs', [{ A: 1 }]]), 'a.xlsx')).rejects.toBe(
      'No se pudo escribir el archivo: No space left on device',
    );
  });
});

describe('the workbook as an independent reader sees it', () => {
  it('sheet order, headers, cell types, widths, empty sheet, and texts never evaluated', async () => {
    const textos = ['=1+1', '+SUM(A1:A2)', '-2+3', '@x', '=HYPERLINK("http://e.x","y")', '\t=1', ' espacios ', 'línea\nnueva', '00123', '15/01/2024', '_x0041_', '<b>&amp;</b>', ''];
    const libro = libroDe(
      ['Por Mes', [{ Mes: '2024-01', Total: 0.1 + 0.2, Grande: 1e21 }, { Mes: '2024-02', Total: -5, Grande: 0 }], [10, 14]],
      ['Textos', textos.map((t) => ({ Texto: t }))],
      ['Vacía', []],
      ['Mezcla', [{ A: 1 }, { B: 'b' }]],
    );
    const bytes = await serializarXlsx(libro);
    const { sheets: leido, formulas } = leerConOpenpyxl(bytes);
    expect(leido.map((h) => h.name)).toEqual(['Por Mes', 'Textos', 'Vacía', 'Mezcla']);
    expect(leido[0].rows).toEqual([
      [['Mes', 's'], ['Total', 's'], ['Grande', 's']],
      [['2024-01', 's'], [0.30000000000000004, 'n'], [1e21, 'n']],
      [['2024-02', 's'], [-5, 'n'], [0, 'n']],
    ]);
    expect(leido[0].widths).toEqual({ A: 10, B: 14 });
    expect(leido[1].rows).toEqual([[['Texto', 's']], ...textos.map((t) => [[t, 's']])]);
    expect(leido[1].widths).toEqual({});
    expect(leido[2].rows).toEqual([]);
    expect(leido[3].rows).toEqual([
      [['A', 's'], ['B', 's']],
      [[1, 'n'], null],
      [null, ['b', 's']],
    ]);
    expect(formulas).toBe(0);
  });

  it('guardarExcel serialises only after the dialog and writes the .xlsx bytes to the chosen path', async () => {
    host.pickSavePath.mockResolvedValue('/home/u/CFDIs.xlsx');
    expect(await guardarExcel(libroDe(['CFDIs', [{ UUID: 'A' }]]), 'CFDIs.xlsx')).toBe(true);
    const [ruta, bytes] = host.writeFile.mock.calls[0];
    expect(ruta).toBe('/home/u/CFDIs.xlsx');
    expect(leerConOpenpyxl(bytes as Uint8Array).sheets[0].rows).toEqual([[['UUID', 's']], [['A', 's']]]);
  });
});
