// The grid's sort cycle with the screen's own columns: the table widget keeps the state, the
// rows are put in order by `ordenar`, which must order as the widget's own sorting would.
import { describe, expect, it } from 'vitest';
import {
  createColumnHelper,
  createTable,
  functionalUpdate,
  getCoreRowModel,
  getSortedRowModel,
  type SortingState,
  type TableState,
} from '@tanstack/react-table';
import type { Cfdi } from '../../lib/types';
import { cfdi } from './muestras';
import { COLUMNAS } from './Grid';
import { CRITERIOS, ordenar } from './orden';

// Loaded order: newest first.
const DATOS: Cfdi[] = [
  cfdi({ uuid: 'U3', fecha: '2024-03-01T00:00:00', nombre_emisor: 'beta', total: 5 }),
  cfdi({ uuid: 'U2', fecha: '2024-02-01T00:00:00', nombre_emisor: 'Álamo', total: 50 }),
  cfdi({ uuid: 'U1', fecha: '2024-01-01T00:00:00', nombre_emisor: 'alfa', total: 5 }),
];

// As the screen sets the widget up: no rows, its sorting state only.
function tabla(datos: Cfdi[] = DATOS) {
  const t = createTable<Cfdi>({
    data: [],
    columns: COLUMNAS,
    state: {},
    onStateChange: () => {},
    renderFallbackValue: null,
    getCoreRowModel: getCoreRowModel(),
    manualSorting: true,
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
  const filas = () => Array.from(ordenar(datos, t.getState().sorting), (i) => datos[i].uuid);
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

  it('"Total" orders amounts as numbers, which no order of their texts gives', () => {
    const { clic, filas } = tabla([
      cfdi({ uuid: 'cinco', total: 5 }),
      cfdi({ uuid: 'mil millones', total: 1_000_000_000 }),
      cfdi({ uuid: 'nota de crédito', total: -1234.5 }),
      cfdi({ uuid: 'cincuenta', total: 50 }),
    ]);
    clic('total');
    expect(filas()).toEqual(['mil millones', 'cincuenta', 'cinco', 'nota de crédito']);
    clic('total');
    expect(filas()).toEqual(['nota de crédito', 'cinco', 'cincuenta', 'mil millones']);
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

// The widget's own sorting, with each column compared as `CRITERIOS` says, is the oracle.
function ordenDelWidget(datos: Cfdi[], sorting: SortingState): string[] {
  const col = createColumnHelper<Cfdi>();
  const columnas = Object.keys(CRITERIOS).map((id) =>
    col.accessor(id as keyof Cfdi, {
      id,
      sortingFn: (a, b) => CRITERIOS[id].comparar(CRITERIOS[id].valor(a.original), CRITERIOS[id].valor(b.original)),
    }),
  );
  const t = createTable<Cfdi>({
    data: datos,
    columns: columnas,
    state: { sorting },
    onStateChange: () => {},
    renderFallbackValue: null,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
  });
  t.setOptions((o) => ({ ...o, state: { ...t.initialState, sorting } }));
  return t.getRowModel().rows.map((r) => r.original.uuid);
}

// A small deterministic generator, so a failure can be run again.
function generador(semilla: number) {
  let x = semilla;
  return (n: number) => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return (x >>> 8) % n;
  };
}

describe('ordenar against the widget\'s own sorting', () => {
  const NOMBRES = ['alfa', 'Alfa', 'álamo', 'Álamo', 'beta', 'Beta SA', 'ñandú', 'Nandu', 'zeta', ''];
  const FECHAS = ['2024-03-01T10:00:00', '2024-03-01t10:00:00', '2024-02-28T09:00:00', '2023-12-31T23:59:59', ''];
  const lista = (azar: (n: number) => number, n: number) =>
    Array.from({ length: n }, (_, i) =>
      cfdi({
        uuid: `U${i}`,
        fecha: FECHAS[azar(FECHAS.length)],
        tipo: ['Ingreso', 'Egreso', 'Nomina', 'Pago'][azar(4)],
        estatus: ['Vigente', 'Cancelado'][azar(2)],
        nombre_emisor: NOMBRES[azar(NOMBRES.length)],
        nombre_receptor: NOMBRES[azar(NOMBRES.length)],
        total: [0, 5, 5.5, 50, -3, 1e9][azar(6)],
        moneda: ['MXN', 'USD', 'mxn'][azar(3)],
      }),
    );
  const ids = Object.keys(CRITERIOS);

  it('gives the same order for random lists and sorting states of one to three columns', () => {
    const azar = generador(7);
    for (let vuelta = 0; vuelta < 150; vuelta++) {
      const datos = lista(azar, 1 + azar(120));
      const sorting: SortingState = [];
      for (let k = 1 + azar(3); k > 0; k--) {
        const id = ids[azar(ids.length)];
        if (!sorting.some((s) => s.id === id)) sorting.push({ id, desc: azar(2) === 1 });
      }
      const nuestro = Array.from(ordenar(datos, sorting), (i) => datos[i].uuid);
      expect(nuestro, JSON.stringify(sorting)).toEqual(ordenDelWidget(datos, sorting));
    }
  });

  it('a list already in one order, ties included, sorted either way', () => {
    const azar = generador(11);
    for (const id of ids) {
      for (const desc of [false, true]) {
        const datos = lista(azar, 80);
        const { valor, comparar } = CRITERIOS[id];
        datos.sort((a, b) => (desc ? -1 : 1) * comparar(valor(a), valor(b)));
        for (const pedido of [desc, !desc]) {
          const nuestro = Array.from(ordenar(datos, [{ id, desc: pedido }]), (i) => datos[i].uuid);
          expect(nuestro, `${id} ${desc} ${pedido}`).toEqual(ordenDelWidget(datos, [{ id, desc: pedido }]));
        }
      }
    }
  });

  it('a column the widget cannot sort is ignored', () => {
    expect(Array.from(ordenar(DATOS, [{ id: 'uuid', desc: false }]))).toEqual([0, 1, 2]);
  });
});
