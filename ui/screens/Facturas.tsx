// The "Facturas" screen: every stored CFDI, filtered to the working RFC, with totals, the
// detail drawer, a folder re-import and the export of the listed rows.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { FileDown, FolderInput, RefreshCw, Search, X } from 'lucide-react';
import { getCoreRowModel, useReactTable, type SortingState } from '@tanstack/react-table';
import { get_config, obtener_cfdis, reimportar_directorio } from '../lib/commands';
import { textoError } from '../lib/errors';
import { cuenta, formatMoney, formatSaldo, MESES } from '../lib/format';
import { pickFolder } from '../lib/host';
import { pausador } from '../lib/listaJson';
import type { ArchivoOmitido, Cfdi } from '../lib/types';
import { agregarHoja, guardarExcel, hojaDesdeRegistros, libroNuevo } from '../lib/xlsx';
import { useCfdiStore } from '../stores/cfdiStore';
import { useFielStore } from '../stores/fielStore';
import { ArchivosOmitidos } from '../components/ArchivosOmitidos';
import {
  ANCHOS_EXPORT,
  etiquetaPeriodo,
  filasExport,
  filtrar,
  indiceDe,
  mensajeImportacion,
  nombreExport,
  opcionesAnios,
  periodoPreset,
  prepararIndice,
  type Direccion,
  type Filtros,
  type Preset,
} from './facturas/calc';
import { Detalle } from './facturas/Detalle';
import { COLUMNAS, Grid } from './facturas/Grid';
import { ordenar } from './facturas/orden';

// The widget gets no rows: it only keeps the sorting state and draws the headers.
const SIN_DATOS: Cfdi[] = [];

const grupo = (n: number) => n.toLocaleString('es-MX');

function Tile({ label, valor, tinte }: { label: string; valor: string; tinte: string }) {
  return (
    <div className={`@container min-w-0 rounded-xl border p-3 ${tinte}`} data-testid={`total-${label}`}>
      <div className="text-xs text-secundario">{label}</div>
      {/* The type follows the tile's width, so 18 characters ("-$1,000,000,000.00") fit. */}
      <div className="mt-1 font-mono text-[clamp(0.75rem,8cqi,1.125rem)] whitespace-nowrap">{valor}</div>
    </div>
  );
}

function Boton({
  onClick,
  disabled,
  children,
  verde,
}: {
  onClick: () => void;
  disabled?: boolean;
  children: React.ReactNode;
  verde?: boolean;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={`flex items-center gap-2 rounded-lg px-3 py-2 text-sm font-medium whitespace-nowrap transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${
        verde ? 'bg-green-700 text-white hover:bg-green-600' : 'bg-slate-800 text-slate-200 hover:bg-slate-700'
      }`}
    >
      {children}
    </button>
  );
}

const selectCls = 'rounded-lg border border-slate-700 bg-slate-800 px-2 py-1.5 text-sm text-slate-200 disabled:opacity-50';

export function Facturas() {
  const rfc = useFielStore((s) => s.rfcActivo);
  const cfdis = useCfdiStore((s) => s.cfdis);
  const setCfdis = useCfdiStore((s) => s.setCfdis);

  const [cargando, setCargando] = useState(false);
  const [importando, setImportando] = useState(false);
  const [exportando, setExportando] = useState(false);
  const [mensaje, setMensaje] = useState('');
  const [omitidos, setOmitidos] = useState<{ total: number; archivos: ArchivoOmitido[] }>({ total: 0, archivos: [] });
  const [error, setError] = useState('');
  const [busqueda, setBusqueda] = useState('');
  const [direccion, setDireccion] = useState<Direccion>('Todas');
  const [tipo, setTipo] = useState('Todos');
  const [estatus, setEstatus] = useState('Todos');
  const [anio, setAnio] = useState('todos');
  const [mes, setMes] = useState('todos');
  const [preset, setPreset] = useState<Preset>('todo');
  const [sorting, setSorting] = useState<SortingState>([{ id: 'fecha', desc: true }]);
  const [seleccion, setSeleccion] = useState<Cfdi | null>(null);

  // `conLaLista` runs in the same step as the list is put in the store, so what it shows (the
  // import's banner and button) changes in the same frame as the count and the rows.
  const cargar = useCallback(
    async (conLaLista?: () => void) => {
      setCargando(true);
      setError('');
      let lista: Cfdi[] | null = null;
      try {
        lista = await obtener_cfdis();
      } catch (e) {
        setError(textoError(e, 'Error al cargar CFDIs'));
      }
      if (lista) setCfdis(lista);
      conLaLista?.();
      setCargando(false);
    },
    [setCfdis],
  );

  useEffect(() => {
    void cargar();
  }, [cargar]);

  // The search text of every CFDI is built ahead, a slice at a time, before anyone types.
  useEffect(() => {
    let sigue = true;
    void prepararIndice(cfdis, pausador(), () => sigue);
    return () => {
      sigue = false;
    };
  }, [cfdis]);

  const importar = async () => {
    let inicio: string | null = null;
    try {
      inicio = await get_config('xml_dir');
    } catch {
      inicio = null;
    }
    let carpeta: string | null;
    try {
      carpeta = await pickFolder('Seleccionar carpeta con XMLs', inicio);
    } catch (e) {
      setError(textoError(e, 'Error al importar'));
      return;
    }
    if (carpeta === null) return;
    setImportando(true);
    setMensaje('');
    setOmitidos({ total: 0, archivos: [] });
    setError('');
    let respuesta: Awaited<ReturnType<typeof reimportar_directorio>>;
    try {
      respuesta = await reimportar_directorio(carpeta);
    } catch (e) {
      setError(textoError(e, 'Error al importar'));
      setImportando(false);
      return;
    }
    const [nuevos, actualizados, total = 0, archivos = []] = respuesta;
    await cargar(() => {
      setMensaje(mensajeImportacion(nuevos, actualizados, total));
      setOmitidos({ total, archivos });
      setImportando(false);
    });
  };

  const filtros: Filtros = useMemo(
    () => ({ busqueda, direccion, tipo, estatus, anio, mes }),
    [busqueda, direccion, tipo, estatus, anio, mes],
  );
  // Only a search reads the search texts.
  const buscando = busqueda !== '';
  const indice = useMemo(() => (buscando ? indiceDe(cfdis) : []), [cfdis, buscando]);
  // Typing further only narrows the search: the next pass looks only at what the last one kept.
  const previo = useRef<{ cfdis: Cfdi[]; clave: string; busqueda: string; base: Int32Array } | null>(null);
  const { mascara, totales } = useMemo(() => {
    const clave = [rfc, filtros.tipo, filtros.estatus, filtros.anio, filtros.mes].join('\u0000');
    const busqueda = filtros.busqueda.toLowerCase();
    const p = previo.current;
    const candidatos = p && p.cfdis === cfdis && p.clave === clave && busqueda.includes(p.busqueda) ? p.base : undefined;
    const r = filtrar(cfdis, indice, rfc, filtros, candidatos);
    previo.current = { cfdis, clave, busqueda, base: r.base };
    return r;
  }, [cfdis, indice, rfc, filtros]);
  const anios = useMemo(() => {
    const a = opcionesAnios(cfdis);
    // A preset may pick a year no CFDI has: offer it, so the selector shows the filter in force.
    if (anio !== 'todos' && !a.includes(anio)) return [...a, anio].sort().reverse();
    return a;
  }, [cfdis, anio]);

  // The widget keeps the sorting state and draws the headers; the rows are put in order apart
  // (orden.ts), once per list or sort change, and a filter keeps that order for what it lets
  // through, so typing costs only the filter.
  const table = useReactTable({
    data: SIN_DATOS,
    columns: COLUMNAS,
    state: { sorting },
    onSortingChange: setSorting,
    getCoreRowModel: getCoreRowModel(),
    manualSorting: true,
    enableSortingRemoval: true,
  });
  const orden = useMemo(() => ordenar(cfdis, sorting), [cfdis, sorting]);
  const filas = useMemo(() => {
    const out = new Int32Array(orden.length);
    let k = 0;
    for (const i of orden) if (mascara[i] === 1) out[k++] = i;
    return out.subarray(0, k);
  }, [orden, mascara]);

  const exportar = async () => {
    const libro = libroNuevo();
    const visibles = cfdis.filter((_, i) => mascara[i] === 1);
    setExportando(true);
    try {
      agregarHoja(libro, hojaDesdeRegistros(filasExport(visibles), ANCHOS_EXPORT), 'CFDIs');
      await guardarExcel(libro, nombreExport(new Date()));
    } catch (e) {
      setError(textoError(e, 'Error al guardar el archivo'));
    } finally {
      setExportando(false);
    }
  };

  const aplicarPreset = (p: Exclude<Preset, null>) => {
    const { anio: a, mes: m } = periodoPreset(p, new Date());
    setAnio(a);
    setMes(m);
    setPreset(p);
  };
  const cerrar = useCallback(() => setSeleccion(null), []);
  const onSelect = useCallback((c: Cfdi) => setSeleccion(c), []);

  const periodo = etiquetaPeriodo(anio, mes);
  const saldo = formatSaldo(totales.neto);

  return (
    <section className="flex h-full flex-col gap-4 p-5 bajo:gap-3 bajo:py-4">
      {/* The line under the heading runs below the buttons too: a narrow window neither wraps it nor
          the buttons. */}
      <div className="grid grid-cols-[1fr_auto] items-start gap-x-4">
        <header className="contents">
          <h1 className="text-2xl font-bold text-slate-100">Facturas</h1>
          <p className="col-span-2 row-start-2 text-sm text-secundario" data-testid="linea-facturas">
            {grupo(filas.length)} de {cuenta(cfdis.length, 'CFDI', 'CFDIs', grupo)}
            {rfc && <span> · {rfc}</span>}
            {periodo && <span className="text-blue-400"> · {periodo}</span>}
          </p>
        </header>
        <div className="col-start-2 row-start-1 flex gap-2">
          <Boton onClick={() => void cargar()} disabled={cargando}>
            <RefreshCw size={16} className={cargando ? 'animate-spin' : ''} />
            Actualizar
          </Boton>
          <Boton onClick={() => void importar()} disabled={importando}>
            <FolderInput size={16} className={importando ? 'animate-pulse' : ''} />
            {importando ? 'Importando…' : 'Importar XMLs'}
          </Boton>
          <Boton onClick={() => void exportar()} disabled={filas.length === 0 || exportando} verde>
            <FileDown size={16} />
            Exportar Excel
          </Boton>
        </div>
      </div>

      {error ? (
        <div role="alert" className="rounded-lg border border-red-800 bg-red-950/60 px-4 py-2 text-sm whitespace-pre-line text-red-300">
          {error}
        </div>
      ) : (
        mensaje && (
          <div role="status" className="rounded-lg border border-green-800 bg-green-950/60 px-4 py-2 text-sm text-green-300">
            Importación completa: {mensaje}
            <ArchivosOmitidos total={omitidos.total} archivos={omitidos.archivos} className="mt-1 text-xs text-green-200/80" />
          </div>
        )
      )}

      <div className="flex flex-wrap items-center gap-2 rounded-xl border border-slate-700 bg-slate-800/50 p-2" data-testid="barra-periodo">
        {(
          [
            ['todo', 'Todo'],
            ['este-mes', 'Este mes'],
            ['mes-anterior', 'Mes anterior'],
          ] as const
        ).map(([p, l]) => (
          <button
            key={p}
            type="button"
            aria-pressed={preset === p}
            onClick={() => aplicarPreset(p)}
            className={`rounded-lg px-3 py-1.5 text-sm ${preset === p ? 'bg-blue-600 text-white' : 'text-slate-300 hover:bg-slate-700'}`}
          >
            {l}
          </button>
        ))}
        <div className="mx-1 h-6 w-px bg-slate-700" />
        <select
          aria-label="Año"
          className={selectCls}
          value={anio}
          onChange={(e) => {
            setAnio(e.target.value);
            if (e.target.value === 'todos') setMes('todos');
            setPreset(null);
          }}
        >
          <option value="todos">Todos los años</option>
          {anios.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
        <select
          aria-label="Mes"
          className={selectCls}
          value={mes}
          disabled={anio === 'todos'}
          onChange={(e) => {
            setMes(e.target.value);
            setPreset(null);
          }}
        >
          <option value="todos">Todos los meses</option>
          {MESES.map((m, i) => (
            <option key={m} value={String(i + 1).padStart(2, '0')}>
              {m}
            </option>
          ))}
        </select>
        {anio !== 'todos' && (
          <button
            type="button"
            title="Quitar filtro de periodo"
            aria-label="Quitar filtro de periodo"
            onClick={() => aplicarPreset('todo')}
            className="rounded p-1 text-secundario hover:bg-slate-700 hover:text-slate-100"
          >
            <X size={14} />
          </button>
        )}
      </div>

      {rfc && (
        // Four tiles in a row where each holds an 18-character figure at full size, else two.
        <div className="grid grid-cols-[repeat(auto-fit,minmax(14rem,1fr))] gap-3">
          <Tile label="Ingresos vigentes" valor={formatMoney(totales.ingresos, 'MXN')} tinte="border-green-800 bg-green-950/40 text-green-300" />
          <Tile label="Gastos vigentes" valor={formatMoney(totales.gastos, 'MXN')} tinte="border-red-800 bg-red-950/40 text-red-300" />
          <Tile label="Nómina vigente" valor={formatMoney(totales.nomina, 'MXN')} tinte="border-purple-800 bg-purple-950/40 text-purple-300" />
          <Tile
            label="Saldo neto"
            valor={saldo}
            tinte={saldo.startsWith('-') ? 'border-orange-800 bg-orange-950/40 text-orange-300' : 'border-blue-800 bg-blue-950/60 text-blue-300'}
          />
        </div>
      )}

      <div className="flex flex-wrap items-center gap-2">
        <div className="flex overflow-hidden rounded-lg border border-slate-700" role="group" aria-label="Dirección">
          {(['Todas', 'Emitidas', 'Recibidas'] as const).map((d) => (
            <button
              key={d}
              type="button"
              aria-pressed={direccion === d}
              onClick={() => setDireccion(d)}
              className={`px-3 py-1.5 text-sm ${direccion === d ? 'bg-blue-600 text-white' : 'bg-slate-800 text-slate-300 hover:bg-slate-700'}`}
            >
              {d}
            </button>
          ))}
        </div>
        <label className="flex max-w-[320px] min-w-[200px] flex-1 items-center gap-2 rounded-lg border border-slate-700 bg-slate-800 px-2 py-1.5">
          <Search size={14} className="text-tenue" />
          <input
            type="search"
            value={busqueda}
            onChange={(e) => setBusqueda(e.target.value)}
            placeholder="Buscar RFC, nombre, UUID…"
            className="w-full bg-transparent text-sm text-slate-200 outline-none placeholder:text-tenue"
          />
        </label>
        <select aria-label="Tipo" className={selectCls} value={tipo} onChange={(e) => setTipo(e.target.value)}>
          <option value="Todos">Todos los tipos</option>
          <option value="Ingreso">Ingreso</option>
          <option value="Egreso">Egreso</option>
          <option value="Traslado">Traslado</option>
          <option value="Nomina">Nómina</option>
          <option value="Pago">Pago</option>
        </select>
        <select aria-label="Estatus" className={selectCls} value={estatus} onChange={(e) => setEstatus(e.target.value)}>
          <option value="Todos">Todos los estatus</option>
          <option value="Vigente">Vigente</option>
          <option value="Cancelado">Cancelado</option>
        </select>
      </div>

      {cargando && cfdis.length === 0 ? (
        <p className="py-10 text-center text-secundario">Cargando CFDIs…</p>
      ) : filas.length === 0 ? (
        <div className="py-10 text-center" data-testid="sin-filas">
          {rfc ? (
            <>
              <p className="text-slate-300">No hay CFDIs para este RFC y periodo.</p>
              <p className="text-sm text-tenue">Descarga tus XMLs desde la sección Descarga Masiva.</p>
            </>
          ) : (
            <>
              <p className="text-slate-300">Selecciona una FIEL para ver sus facturas.</p>
              <p className="text-sm text-tenue">Usa el selector en la barra lateral o carga una e.firma desde Descarga Masiva.</p>
            </>
          )}
        </div>
      ) : (
        <Grid table={table} cfdis={cfdis} filas={filas} seleccion={seleccion?.uuid ?? null} onSelect={onSelect} />
      )}

      <Detalle cfdi={seleccion} onClose={cerrar} />
    </section>
  );
}
