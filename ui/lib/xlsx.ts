// The page's spreadsheets and text files: row records become sheets, sheets a workbook, and a
// workbook an .xlsx file the user saves through the host. Every cell is a plain text or number:
// no formula, no style, so a text such as "=1+1" is shown as typed and never evaluated. The
// writer library is loaded only when a workbook is written, to keep the page's first load small.
import { pickSavePath, writeFile } from './host';

/** A cell value: a number (numeric cell), a text (text cell), or absent (no cell). */
export type Valor = number | string | null | undefined;

/** One spreadsheet row: column header → value, in column order. */
export type RegistroFila = Record<string, Valor>;

export interface Hoja {
  columnas: string[];
  filas: Valor[][];
  /** Widths in characters of the first columns, in order; later columns keep the default. */
  anchos?: number[];
}

export interface Libro {
  hojas: { nombre: string; hoja: Hoja }[];
}

export const MAX_TEXTO = 32_767;
export const MAX_COLUMNAS = 16_384;
export const MAX_FILAS = 1_048_576;
const MAX_NOMBRE_HOJA = 31;
const PROHIBIDOS_HOJA = /[:\\/?*[\]]/;

/** Row records to a sheet: the header is the union of the records' keys in order of first
 *  appearance; a missing key or an absent value leaves its cell empty; no records, no cells. */
export function hojaDesdeRegistros(registros: RegistroFila[], anchos?: number[]): Hoja {
  const indice = new Map<string, number>();
  const columnas: string[] = [];
  for (const r of registros) {
    for (const k of Object.keys(r)) {
      if (!indice.has(k)) {
        indice.set(k, columnas.length);
        columnas.push(k);
      }
    }
  }
  const filas = registros.map((r) => {
    const fila: Valor[] = new Array(columnas.length);
    for (const k of Object.keys(r)) fila[indice.get(k)!] = r[k];
    return fila;
  });
  return anchos ? { columnas, filas, anchos } : { columnas, filas };
}

export function libroNuevo(): Libro {
  return { hojas: [] };
}

/** Appends `hoja` under `nombre`; refuses a name the format does not allow or one already used
 *  (compared without case, as spreadsheet programs do). */
export function agregarHoja(libro: Libro, hoja: Hoja, nombre: string): void {
  validarNombreHoja(libro, nombre);
  libro.hojas.push({ nombre, hoja });
}

function validarNombreHoja(libro: Libro, nombre: string): void {
  if (nombre === '' || nombre.length > MAX_NOMBRE_HOJA || PROHIBIDOS_HOJA.test(nombre) || /^'|'$/.test(nombre))
    throw new Error(`Nombre de hoja no válido: "${nombre}"`);
  const minus = nombre.toLowerCase();
  if (libro.hojas.some((h) => h.nombre.toLowerCase() === minus)) throw new Error(`Nombre de hoja repetido: "${nombre}"`);
}

function letraColumna(i: number): string {
  let s = '';
  for (let n = i + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

const miles = (n: number) => n.toLocaleString('es-MX');

/** Checks every limit of the format; throws with a Spanish text naming the first one broken.
 *  Run before the save dialog, so an impossible workbook fails before the user picks a file. */
export function validarLibro(libro: Libro): void {
  if (libro.hojas.length === 0) throw new Error('El libro no tiene hojas');
  const vistos = libroNuevo();
  for (const { nombre, hoja } of libro.hojas) {
    validarNombreHoja(vistos, nombre);
    vistos.hojas.push({ nombre, hoja });
    if (hoja.columnas.length > MAX_COLUMNAS)
      throw new Error(`La hoja "${nombre}" tiene más de ${miles(MAX_COLUMNAS)} columnas`);
    if (hoja.filas.length + (hoja.columnas.length ? 1 : 0) > MAX_FILAS)
      throw new Error(`La hoja "${nombre}" tiene más de ${miles(MAX_FILAS)} filas`);
    const celda = (v: Valor, fila: number, col: number) => {
      if (typeof v === 'string' && v.length > MAX_TEXTO)
        throw new Error(
          `El texto de la celda ${letraColumna(col)}${fila} de la hoja "${nombre}" supera ${miles(MAX_TEXTO)} caracteres`,
        );
      if (typeof v === 'number' && !Number.isFinite(v))
        throw new Error(`La celda ${letraColumna(col)}${fila} de la hoja "${nombre}" no tiene un número finito`);
    };
    hoja.columnas.forEach((c, j) => celda(c, 1, j));
    hoja.filas.forEach((f, i) => {
      for (let j = 0; j < f.length; j++) celda(f[j], i + 2, j);
    });
  }
}

// Spreadsheet programs read "_xHHHH_" in a text as an escaped character: a literal one is
// escaped itself, and characters XML cannot carry are written that way instead of dropped.
function textoCelda(v: string): string {
  return v
    .replace(/_(x[0-9A-Fa-f]{4}_)/g, '_x005F_$1')
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, (c) =>
      `_x${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}_`,
    );
}

/** The .xlsx bytes of `libro` (checked first). */
export async function serializarXlsx(libro: Libro): Promise<Uint8Array> {
  validarLibro(libro);
  const ExcelJS = (await import('exceljs')).default;
  const wb = new ExcelJS.Workbook();
  for (const { nombre, hoja } of libro.hojas) {
    const ws = wb.addWorksheet(nombre);
    if (hoja.anchos) ws.columns = hoja.anchos.map((width) => ({ width }));
    if (hoja.columnas.length === 0) continue;
    const escribir = (fila: number, valores: Valor[]) => {
      const row = ws.getRow(fila);
      for (let j = 0; j < valores.length; j++) {
        const v = valores[j];
        if (typeof v === 'number') row.getCell(j + 1).value = v;
        else if (typeof v === 'string') row.getCell(j + 1).value = textoCelda(v);
      }
    };
    escribir(1, hoja.columnas);
    hoja.filas.forEach((f, i) => escribir(i + 2, f));
  }
  const buf = await wb.xlsx.writeBuffer();
  return new Uint8Array(buf as ArrayBuffer);
}

/** Asks for a file name with the host's save dialog and writes `libro` there: true when
 *  written, false when the user cancelled. The workbook's limits are checked before the
 *  dialog opens; a failure of the dialog, the writer or the write is thrown with its text. */
export async function guardarExcel(libro: Libro, nombre: string): Promise<boolean> {
  validarLibro(libro);
  const ruta = await pickSavePath('Guardar Excel', { name: 'Excel', extensions: ['xlsx'] }, nombre);
  if (ruta === null) return false;
  await writeFile(ruta, await serializarXlsx(libro));
  return true;
}

/** The same for a text, written as UTF-8 without a byte-order mark, line breaks as they are. */
export async function guardarTxt(texto: string, nombre: string): Promise<boolean> {
  const ruta = await pickSavePath('Guardar archivo TXT', { name: 'Texto', extensions: ['txt'] }, nombre);
  if (ruta === null) return false;
  await writeFile(ruta, new TextEncoder().encode(texto));
  return true;
}

/** Column widths from the first record's keys: the longest of the key and its values' texts
 *  (UTF-16 units; numbers by their shortest text), plus 2. No records: default widths. */
export function ajustarAnchos(hoja: Hoja, registros: RegistroFila[]): void {
  if (registros.length === 0) return;
  hoja.anchos = Object.keys(registros[0]).map((k) => {
    let max = k.length;
    for (const r of registros) {
      const v = r[k];
      const n = v === null || v === undefined ? 0 : String(v).length;
      if (n > max) max = n;
    }
    return max + 2;
  });
}

/** Rounds to cents, an exact half going up (12.5 → 13, -12.5 → -12 in cents). */
export function redondear2(n: number): number {
  return Math.round(n * 100) / 100;
}

// Characters no file name or sheet name may carry, typed text being the only source of them.
// eslint-disable-next-line no-control-regex
const PROHIBIDOS_NOMBRE = /[/\\:?*[\]\u0000-\u001F\u007F]/g;

/** A proposed file name built from typed text, with "/", "\", ":", "?", "*", "[", "]" and
 *  control characters replaced by "_". */
export function nombreArchivoSeguro(nombre: string): string {
  return nombre.replace(PROHIBIDOS_NOMBRE, '_');
}

/** A sheet name built from typed text: the same characters replaced by "-", cut at 31. */
export function nombreHojaSeguro(nombre: string): string {
  return nombre.replace(PROHIBIDOS_NOMBRE, '-').slice(0, MAX_NOMBRE_HOJA);
}
