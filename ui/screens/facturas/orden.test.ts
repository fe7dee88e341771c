// The grid's sort cycle with the screen's own columns and the table widget.
import { describe, expect, it } from 'vitest';
import { createTable, functionalUpdate, getCoreRowModel, getSortedRowModel, type TableState } from '@tanstack/react-table';
import type { Cfdi } from '../../lib/types';
import { cfdi } from './muestras';
import { COLUMNAS } from './Grid';

// Loaded order: newest first.
const DATOS: Cfdi[] = [
  cfdi({ uuid: 'U3', fecha: '2024-03-01T00:00:00', nombre_emisor: 'beta', total: 5 }),
  cfdi({ uuid: 'U2', fecha: '2024-02-01T00:00:00', nombre_emisor: 'Álamo', total: 50 }),
  cfdi({ uuid: 'U1', fecha: '2024-01-01T00:00:00', nombre_emisor: 'alfa', total: 5 }),
];

function tabla() {
  const t = createTable<Cfdi>({
    data: DATOS,
    columns: COLUMNAS,
    state: {},
    onStateChange: () => {},
    renderFallbackValue: null,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
    getRowId: (c) => c.uuid,
    enableSortingRemoval: true,
  });
  let state: TableState = { ...t.initialState, sorting: [{ id: 'fecha', desc: true }] };
  t.setOptions((o) => ({
    ...o,
    state,
    onStateChange: (u) => {
      state = functionalUpdate(u, state);
      t.setOptions((p) => ({ ...p, state }));
    },
  }));
  const clic = (id: string, shiftKey = false) => t.getColumn(id)!.getToggleSortingHandler()!({ shiftKey });
  const orden = () => t.getState().sorting.map((s) => `${s.id} ${s.desc ? 'desc' : 'asc'}`);
  const filas = () => t.getRowModel().rows.map((r) => r.id);
  return { t, clic, orden, filas };
}

describe('sort cycle', () => {
  it('"Fecha" from the initial order: unsorted (loaded order), ascending, descending', () => {
    const { clic, orden, filas } = tabla();
    expect([orden(), filas()]).toEqual([['fecha desc'], ['U3', 'U2', 'U1']]);
    const pasos = [1, 2, 3].map(() => (clic('fecha'), [orden(), filas()]));
    expect(pasos).toEqual([
      [[], ['U3', 'U2', 'U1']],
      [['fecha asc'], ['U1', 'U2', 'U3']],
      [['fecha desc'], ['U3', 'U2', 'U1']],
    ]);
  });

  it('a text column starts ascending (accents and case aside), then descending, then unsorted', () => {
    const { clic, orden, filas } = tabla();
    clic('nombre_emisor');
    expect([orden(), filas()]).toEqual([['nombre_emisor asc'], ['U2', 'U1', 'U3']]);
    clic('nombre_emisor');
    expect([orden(), filas()]).toEqual([['nombre_emisor desc'], ['U3', 'U1', 'U2']]);
    clic('nombre_emisor');
    expect(orden()).toEqual([]);
  });

  it('"Total" starts descending; equal amounts keep the loaded order', () => {
    const { clic, orden, filas } = tabla();
    clic('total');
    expect([orden(), filas()]).toEqual([['total desc'], ['U2', 'U3', 'U1']]);
    clic('total');
    expect([orden(), filas()]).toEqual([['total asc'], ['U3', 'U1', 'U2']]);
  });

  it('Shift-click adds a further sort column', () => {
    const { clic, orden, filas } = tabla();
    clic('total');
    clic('fecha', true);
    expect([orden(), filas()]).toEqual([['total desc', 'fecha asc'], ['U2', 'U1', 'U3']]);
  });

  it('UUID is not sortable', () => {
    expect(tabla().t.getColumn('uuid')!.getCanSort()).toBe(false);
  });
});
