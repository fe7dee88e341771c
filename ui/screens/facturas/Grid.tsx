// The invoice grid: sortable headers from the table widget and only the rows in view in the
// document (every listed row can be scrolled to). With the whole store loaded a list holds tens
// of thousands of CFDIs; rendering them all made each keystroke in the search box redo layout
// for every row.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ChevronDown, ChevronsUpDown, ChevronUp } from 'lucide-react';
import { createColumnHelper, createRow, flexRender, type Table } from '@tanstack/react-table';
import { useCeldasEnteras } from '../../components/Comunes';
import { formatDate } from '../../lib/format';
import type { Cfdi } from '../../lib/types';
import { importeCfdi, sinImporte } from './detalle';
import { InsigniaEstatus, InsigniaTipo } from './Insignias';

export const ALTO_FILA = 44;
const SOBRANTE = 12;

const col = createColumnHelper<Cfdi>();

function Parte({ nombre, rfc }: { nombre: string; rfc: string }) {
  return (
    <div className="min-w-0">
      <div className="truncate text-slate-200" title={nombre}>
        {nombre}
      </div>
      <div className="font-mono text-xs text-tenue">{rfc}</div>
    </div>
  );
}

// Built once: the first click sorts texts ascending and the amount descending (how each compares:
// `CRITERIOS` of orden.ts, which puts the rows in order). Widths hold the longest figure
// ("$999,999,999.99", "USD 999,999,999.99") and the UUID's 18 characters; the two
// names share what the window leaves, at least `size` each.
export const COLUMNAS = [
  col.accessor('fecha', {
    header: 'Fecha',
    size: 100,
    sortDescFirst: false,
    cell: (c) => <span className="font-mono text-xs">{formatDate(c.getValue())}</span>,
  }),
  col.accessor('tipo', {
    header: 'Tipo',
    size: 90,
    sortDescFirst: false,
    cell: (c) => <InsigniaTipo tipo={c.getValue()} />,
  }),
  col.accessor('estatus', {
    header: 'Estatus',
    size: 100,
    sortDescFirst: false,
    cell: (c) => <InsigniaEstatus estatus={c.getValue()} />,
  }),
  col.accessor('nombre_emisor', {
    header: 'Emisor',
    size: 140,
    sortDescFirst: false,
    cell: (c) => <Parte nombre={c.getValue()} rfc={c.row.original.rfc_emisor} />,
  }),
  col.accessor('nombre_receptor', {
    header: 'Receptor',
    size: 140,
    sortDescFirst: false,
    cell: (c) => <Parte nombre={c.getValue()} rfc={c.row.original.rfc_receptor} />,
  }),
  col.accessor('total', {
    header: 'Total',
    size: 176,
    sortDescFirst: true,
    cell: (c) => {
      const importe = importeCfdi(c.getValue(), c.row.original.moneda);
      return importe === null ? (
        <span className="text-tenue">{sinImporte(c.row.original.tipo)}</span>
      ) : (
        <span className="font-mono">{importe}</span>
      );
    },
  }),
  col.accessor('moneda', {
    header: 'Moneda',
    size: 96,
    sortDescFirst: false,
  }),
  col.accessor('uuid', {
    header: 'UUID',
    size: 164,
    enableSorting: false,
    cell: (c) => (
      <span className="font-mono text-xs text-secundario" title={c.getValue()}>
        {c.getValue().slice(0, 18)}…
      </span>
    ),
  }),
];

const FLEXIBLES = new Set(['nombre_emisor', 'nombre_receptor']);
const idDe = (c: (typeof COLUMNAS)[number]) => ('accessorKey' in c ? String(c.accessorKey) : '');
/** Below this width the grid scrolls sideways, its first column held in place. */
const ANCHO_MINIMO = COLUMNAS.reduce((s, c) => s + (c.size ?? 0), 0);

const Fila = memo(function Fila({
  table,
  cfdi,
  indice,
  par,
  seleccionada,
  onSelect,
}: {
  table: Table<Cfdi>;
  cfdi: Cfdi;
  indice: number;
  par: boolean;
  seleccionada: boolean;
  onSelect: (c: Cfdi) => void;
}) {
  // The widget's row object, made only for the rows in the document.
  const row = useMemo(() => createRow(table, cfdi.uuid, cfdi, indice, 0), [table, cfdi, indice]);
  // The held first cell (primera-fija) takes the row's tint as a solid colour.
  const fondo = seleccionada
    ? 'bg-blue-900/40 [--fondo-celda:color-mix(in_oklab,var(--color-blue-900)_40%,var(--color-slate-900))]'
    : par
      ? 'bg-slate-800/40 [--fondo-celda:color-mix(in_oklab,var(--color-slate-800)_40%,var(--color-slate-900))]'
      : '';
  return (
    <tr
      data-testid="fila-cfdi"
      aria-selected={seleccionada}
      onClick={() => onSelect(cfdi)}
      style={{ height: ALTO_FILA }}
      className={`cursor-pointer border-b border-slate-800 text-sm text-slate-300 hover:bg-slate-700/40 hover:[--fondo-celda:color-mix(in_oklab,var(--color-slate-700)_40%,var(--color-slate-900))] ${fondo}`}
    >
      {row.getVisibleCells().map((cell) => (
        <td key={cell.id} className="overflow-hidden px-3 py-1 align-middle whitespace-nowrap">
          {flexRender(cell.column.columnDef.cell, cell.getContext())}
        </td>
      ))}
    </tr>
  );
});

/** The listed rows: `filas` holds their indices into `cfdis`, in the grid's order. */
export function Grid({
  table,
  cfdis,
  filas,
  seleccion,
  onSelect,
}: {
  table: Table<Cfdi>;
  cfdis: Cfdi[];
  filas: Int32Array;
  seleccion: string | null;
  onSelect: (c: Cfdi) => void;
}) {
  const caja = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState(0);
  const [alto, setAlto] = useState(800);
  useCeldasEnteras(caja);

  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    setAlto(el.clientHeight);
    const ro = new ResizeObserver(() => setAlto(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A new filter may shorten the list below the scrolled position: start again at the top.
  useEffect(() => {
    const el = caja.current;
    if (el && el.scrollTop > filas.length * ALTO_FILA) el.scrollTop = 0;
  }, [filas]);

  const desde = Math.max(0, Math.floor(scroll / ALTO_FILA) - SOBRANTE);
  const hasta = Math.min(filas.length, Math.ceil((scroll + alto) / ALTO_FILA) + SOBRANTE);

  return (
    <div
      ref={caja}
      data-testid="grid-facturas"
      onScroll={(e) => setScroll(e.currentTarget.scrollTop)}
      className="primera-fija min-h-0 flex-1 overflow-auto rounded-xl border border-slate-700"
    >
      <table className="w-full table-fixed border-collapse" style={{ minWidth: ANCHO_MINIMO }}>
        <colgroup>
          {COLUMNAS.map((c) => (
            <col key={c.header as string} style={{ width: FLEXIBLES.has(idDe(c)) ? undefined : c.size }} />
          ))}
        </colgroup>
        <thead className="sticky top-0 z-10 bg-slate-800">
          {table.getHeaderGroups().map((g) => (
            <tr key={g.id}>
              {g.headers.map((h) => {
                const orden = h.column.getIsSorted();
                const puede = h.column.getCanSort();
                return (
                  <th
                    key={h.id}
                    aria-sort={orden === 'asc' ? 'ascending' : orden === 'desc' ? 'descending' : undefined}
                    className="px-3 py-2 text-left text-xs font-semibold tracking-wide text-secundario uppercase"
                  >
                    {puede ? (
                      <button
                        type="button"
                        onClick={h.column.getToggleSortingHandler()}
                        className="inline-flex items-center gap-1 uppercase hover:text-slate-200"
                      >
                        {flexRender(h.column.columnDef.header, h.getContext())}
                        {orden === 'asc' ? (
                          <ChevronUp size={14} className="text-blue-400" aria-label="ascendente" />
                        ) : orden === 'desc' ? (
                          <ChevronDown size={14} className="text-blue-400" aria-label="descendente" />
                        ) : (
                          <ChevronsUpDown size={14} className="text-debil" />
                        )}
                      </button>
                    ) : (
                      flexRender(h.column.columnDef.header, h.getContext())
                    )}
                  </th>
                );
              })}
            </tr>
          ))}
        </thead>
        <tbody>
          {desde > 0 && <tr style={{ height: desde * ALTO_FILA }} aria-hidden="true" />}
          {Array.from(filas.subarray(desde, hasta), (i, k) => (
            <Fila
              key={cfdis[i].uuid}
              table={table}
              cfdi={cfdis[i]}
              indice={i}
              par={(desde + k) % 2 === 1}
              seleccionada={cfdis[i].uuid === seleccion}
              onSelect={onSelect}
            />
          ))}
          {hasta < filas.length && <tr style={{ height: (filas.length - hasta) * ALTO_FILA }} aria-hidden="true" />}
        </tbody>
      </table>
    </div>
  );
}
