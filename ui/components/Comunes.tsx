// Small pieces the report screens share: the RFC field, the year control, buttons, the error box
// and the result table's frame.
import { useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { FileDown, RefreshCw } from 'lucide-react';
import { opcionesAnio } from '../lib/anios';
import { vigilarCeldas } from '../lib/celdasEnteras';

export const CAMPO =
  'bg-slate-900 border border-slate-600 rounded-lg px-3 py-2 text-sm text-slate-100 outline-none focus:border-blue-500';

export function Etiqueta({ texto, children }: { texto: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-xs text-secundario">
      {texto}
      {children}
    </label>
  );
}

/** An RFC field: upper-cases what is typed. */
export function CampoRfc({
  value,
  onChange,
  placeholder = 'RFC del contribuyente',
  ancho = '12rem',
  onBlur,
  testId = 'campo-rfc',
}: {
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  ancho?: string;
  onBlur?: () => void;
  testId?: string;
}) {
  return (
    <input
      data-testid={testId}
      className={`${CAMPO} font-mono`}
      style={{ width: ancho }}
      value={value}
      placeholder={placeholder}
      spellCheck={false}
      onChange={(e) => onChange(e.target.value.toUpperCase())}
      onBlur={onBlur}
    />
  );
}

/** The fiscal year: a drop-down of the loaded years (the held year offered too, so what the
 *  control shows is what the query uses), or a four-character field while none are loaded. */
export function SelectorAnio({
  anios,
  value,
  onChange,
  todos,
  testId = 'selector-anio',
}: {
  anios: string[];
  value: string;
  onChange: (v: string) => void;
  /** Label of an option for the empty year ("Todos los años"), when the screen has one. */
  todos?: string;
  testId?: string;
}) {
  if (anios.length === 0 && todos === undefined)
    return (
      <input
        data-testid={testId}
        className={`${CAMPO} w-20 font-mono`}
        value={value}
        maxLength={4}
        placeholder="2024"
        onChange={(e) => onChange(e.target.value)}
      />
    );
  return (
    <select data-testid={testId} className={CAMPO} value={value} onChange={(e) => onChange(e.target.value)}>
      {todos !== undefined && <option value="">{todos}</option>}
      {opcionesAnio(anios, value).map((a) => (
        <option key={a} value={a}>
          {a}
        </option>
      ))}
    </select>
  );
}

export function BotonActualizar({
  onClick,
  cargando,
  texto = 'Actualizar',
}: {
  onClick: () => void;
  cargando: boolean;
  texto?: string;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={cargando}
      className="flex items-center gap-2 rounded-lg bg-slate-700 px-3 py-2 text-sm whitespace-nowrap text-slate-200 hover:bg-slate-600 disabled:opacity-50"
    >
      <RefreshCw size={14} className={cargando ? 'animate-spin' : ''} />
      {texto}
    </button>
  );
}

export function BotonExcel({
  onClick,
  disabled,
  texto = 'Exportar Excel',
}: {
  onClick: () => void;
  disabled?: boolean;
  texto?: string;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className="flex items-center gap-2 rounded-lg bg-green-700 px-3 py-2 text-sm whitespace-nowrap text-white hover:bg-green-600 disabled:opacity-40"
    >
      <FileDown size={14} />
      {texto}
    </button>
  );
}

export function CajaError({ texto }: { texto: string }) {
  if (!texto) return null;
  return (
    <div
      role="alert"
      data-testid="texto-error"
      className="whitespace-pre-line rounded-lg border border-red-700 bg-red-900/30 px-4 py-3 text-sm text-red-300"
    >
      {texto}
    </div>
  );
}

/** A table area that scrolls sideways shows each cell whole or blank (lib/celdasEnteras.ts),
 *  measured again after every render of the area's owner. */
export function useCeldasEnteras(ref: RefObject<HTMLElement | null>) {
  const vigia = useRef<ReturnType<typeof vigilarCeldas>>(null);
  useLayoutEffect(() => {
    const v = vigilarCeldas(ref.current!);
    vigia.current = v;
    return () => {
      v.soltar();
      vigia.current = null;
    };
  }, [ref]);
  useLayoutEffect(() => vigia.current?.medir());
}

/** The result tables' frame: fills the remaining height and scrolls inside itself, sideways with
 *  its first column held in place, and its last one too with `ultimaFija` (the figure the screen
 *  is read for, such as the net VAT). Scrolled sideways, it leaves blank a cell it would show only
 *  in part. */
export function MarcoTabla({
  children,
  testId,
  ultimaFija,
  alto = 'min-h-40',
}: {
  children: ReactNode;
  testId?: string;
  ultimaFija?: boolean;
  /** Its least height (classes), when the screen shows little else beside it. */
  alto?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useCeldasEnteras(ref);
  return (
    <div
      ref={ref}
      data-testid={testId}
      className={`primera-fija ${ultimaFija ? 'ultima-fija' : ''} ${alto} flex-1 overflow-auto rounded-xl border border-slate-700`}
    >
      {children}
    </div>
  );
}

export function Aviso({ children }: { children: ReactNode }) {
  return <div className="flex h-40 flex-col items-center justify-center gap-1 text-sm text-tenue">{children}</div>;
}

/** A header cell without its colour, for a column whose header has one of its own. */
export const TH_SIN_COLOR = 'sticky top-0 bg-slate-800 px-2.5 py-2 text-xs font-semibold uppercase tracking-wide';
export const TH = `${TH_SIN_COLOR} text-secundario`;
// A held cell (MarcoTabla) follows its row's tint under the pointer.
export const FILA =
  'border-b border-slate-800 even:bg-slate-900/30 hover:bg-slate-800/60 hover:[--fondo-celda:color-mix(in_oklab,var(--color-slate-800)_60%,var(--color-slate-900))]';
/** A table's total row: held at the foot of its area (styles.css). */
export const FILA_TOTAL = 'fila-total text-slate-200';
export const TD = 'px-2.5 py-2';

/** A party of a CFDI: its name cut to the cell with the full name as tooltip, its RFC under it. */
export function Parte({ nombre, rfc, ancho = 150 }: { nombre: string; rfc: string; ancho?: number }) {
  return (
    <div className="min-w-0">
      <div className="truncate text-slate-200" style={{ maxWidth: ancho }} title={nombre}>
        {nombre}
      </div>
      <div className="font-mono text-xs text-tenue">{rfc}</div>
    </div>
  );
}

export function Guion() {
  return <span className="text-debil">—</span>;
}

export function Pestanas<T extends string>({
  opciones,
  activa,
  onChange,
}: {
  opciones: [T, string][];
  activa: T;
  onChange: (t: T) => void;
}) {
  return (
    <div className="flex w-fit gap-1 rounded-full border border-slate-700 bg-slate-800 p-1" role="tablist">
      {opciones.map(([v, t]) => (
        <button
          key={v}
          type="button"
          role="tab"
          aria-selected={v === activa}
          onClick={() => onChange(v)}
          className={`rounded-full px-4 py-1.5 text-sm ${
            v === activa ? 'bg-blue-600 text-white' : 'text-secundario hover:text-slate-200'
          }`}
        >
          {t}
        </button>
      ))}
    </div>
  );
}
