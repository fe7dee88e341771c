// Saves a workbook the screens built: its sheets go through the page's writer and its limit
// checks, the names built from typed text are made safe, and the save dialog opens.
import {
  agregarHoja,
  ajustarAnchos,
  guardarExcel,
  hojaDesdeRegistros,
  libroNuevo,
  nombreArchivoSeguro,
  nombreHojaSeguro,
  type Libro,
} from '../lib/xlsx';
import { textoError } from '../lib/errors';
import type { LibroExport } from './exportes';

export function construirLibro(l: LibroExport): Libro {
  const libro = libroNuevo();
  for (const h of l.hojas) {
    const hoja = hojaDesdeRegistros(h.registros, h.anchos);
    if (h.ajustar) ajustarAnchos(hoja, h.registros);
    agregarHoja(libro, hoja, nombreHojaSeguro(h.nombre));
  }
  return libro;
}

/** True when written, false when the user cancelled; a failure is thrown with its text. */
export function guardarLibro(l: LibroExport): Promise<boolean> {
  return guardarExcel(construirLibro(l), nombreArchivoSeguro(l.archivo));
}

/** Saves the workbook `libro()` builds; any failure (the writer's limits, the dialog, the write)
 *  is handed to `setError`, the screen's error area. */
export async function exportarA(libro: () => LibroExport, setError: (t: string) => void): Promise<void> {
  try {
    await guardarLibro(libro());
  } catch (e) {
    setError(textoError(e, 'Error al guardar el archivo'));
  }
}
