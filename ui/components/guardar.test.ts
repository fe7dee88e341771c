// Workbooks the screens build, through the page's writer: the pivot's columns are the union of
// the records' keys, names built from typed text are made safe, fitted widths come from the
// first record.
import { describe, expect, it } from 'vitest';
import { construirLibro } from './guardar';
import { libroConceptosColumna, type ConceptoDetalle } from '../screens/exportar/calc';
import { libroIva } from '../screens/reportes/calc';

const linea = (uuid: string, clave: string, importe: number): ConceptoDetalle => ({
  uuid,
  fecha: '2024-05-10T12:00:00',
  tipo_cfdi: 'Ingreso',
  serie: '',
  folio: '',
  rfc_emisor: 'E',
  nombre_emisor: 'Emisor',
  rfc_receptor: 'R',
  nombre_receptor: 'Receptor',
  moneda: 'MXN',
  tipo_cambio: 1,
  clave_prod_serv: clave,
  descripcion: 'X',
  cantidad: 1,
  clave_unidad: 'H87',
  unidad: '',
  valor_unitario: importe,
  importe,
  descuento: 0,
});

describe('workbooks through the writer', () => {
  it('the pivot sheet holds every concept column, first seen first, with empty cells where a CFDI lacks one', () => {
    const feed = [linea('U1', '111', 1), linea('U2', '222', 2), linea('U2', '111', 3), linea('U3', '333', 4)];
    const [{ nombre, hoja }] = construirLibro(libroConceptosColumna(feed, 'R', '2024')).hojas;
    expect(nombre).toBe('Conceptos Columna');
    expect(hoja.columnas.slice(7)).toEqual(['[111] X', '[222] X', '[333] X']);
    expect(hoja.filas.map((f) => f.slice(7))).toEqual([
      [1, undefined, undefined],
      [3, 2, undefined],
      [undefined, undefined, 4],
    ]);
    // Fitted from the first record's keys: the later concept columns keep the default width.
    expect(hoja.anchos).toHaveLength(8);
  });

  it('a sheet name built from a typed year is made valid', () => {
    const libro = construirLibro(libroIva([], 'R', '20/4'));
    expect(libro.hojas[0].nombre).toBe('IVA-ISR 20-4');
  });
});
