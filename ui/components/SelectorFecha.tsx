// The page's one date control: three drop-down lists (day, month, year) that give out a date
// text YYYY-MM-DD, or the empty text while the date is incomplete.
import { useEffect, useRef, useState } from 'react';
import { MESES } from '../lib/format';

const dos = (n: number) => String(n).padStart(2, '0');

/** Years offered, newest first: this year (when the page loaded) down to 2010. */
export const ANIOS: string[] = (() => {
  const hoy = new Date().getFullYear();
  const out: string[] = [];
  for (let y = hoy; y >= 2010; y--) out.push(String(y));
  return out;
})();

export interface PartesFecha {
  dia: string;
  mes: string;
  anio: string;
}

/** The three parts of a YYYY-MM-DD text; three empty parts for anything else. */
export function leerFecha(valor: string): PartesFecha {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(valor);
  return m ? { anio: m[1], mes: m[2], dia: m[3] } : { dia: '', mes: '', anio: '' };
}

/** Days offered: of the chosen month in the chosen year (or this year when none is chosen);
 *  31 while no month is chosen. */
export function diasDelMes(mes: string, anio: string, hoy: Date = new Date()): number {
  if (!mes) return 31;
  const y = anio ? Number(anio) : hoy.getFullYear();
  return new Date(y, Number(mes), 0).getDate();
}

/** The value given out for three parts. */
export function fechaDe(p: PartesFecha): string {
  return p.dia && p.mes && p.anio ? `${p.anio}-${p.mes}-${p.dia}` : '';
}

/** The parts after one list changed. A month or a year that leaves the chosen day beyond the
 *  month's end empties the day, so the picker never gives out a date that does not exist
 *  (29 February of a common year). */
export function cambiar(p: PartesFecha, lista: keyof PartesFecha, valor: string, hoy: Date = new Date()): PartesFecha {
  const n = { ...p, [lista]: valor };
  if (lista !== 'dia' && n.dia && Number(n.dia) > diasDelMes(n.mes, n.anio, hoy)) n.dia = '';
  return n;
}

const LOOK_POR_DEFECTO =
  'bg-slate-800 border border-slate-700 rounded-lg text-sm text-slate-100 outline-none focus:border-blue-500';

export function SelectorFecha({
  value,
  onChange,
  inputClass,
}: {
  value: string;
  onChange: (fecha: string) => void;
  inputClass?: string;
}) {
  const [partes, setPartes] = useState<PartesFecha>(() => leerFecha(value));
  // The value this picker gave out last: when the caller hands it back, the lists keep their
  // choices (emptying one list gives out "" and must not empty the other two).
  const dado = useRef(value);
  useEffect(() => {
    if (value === dado.current) return;
    dado.current = value;
    setPartes(leerFecha(value));
  }, [value]);

  const elegir = (lista: keyof PartesFecha, v: string) => {
    const n = cambiar(partes, lista, v);
    setPartes(n);
    const fecha = fechaDe(n);
    dado.current = fecha;
    onChange(fecha);
  };

  const look = `p-2 ${inputClass ?? LOOK_POR_DEFECTO}`;
  const dias = diasDelMes(partes.mes, partes.anio);
  return (
    <div className="flex gap-1">
      <select
        title="Día"
        aria-label="Día"
        value={partes.dia}
        onChange={(e) => elegir('dia', e.target.value)}
        className={look}
        style={{ width: 62 }}
      >
        <option value="">Día</option>
        {Array.from({ length: dias }, (_, i) => (
          <option key={i} value={dos(i + 1)}>
            {dos(i + 1)}
          </option>
        ))}
      </select>
      <select
        title="Mes"
        aria-label="Mes"
        value={partes.mes}
        onChange={(e) => elegir('mes', e.target.value)}
        className={look}
        style={{ width: 112 }}
      >
        <option value="">Mes</option>
        {MESES.map((nombre, i) => (
          <option key={nombre} value={dos(i + 1)}>
            {nombre}
          </option>
        ))}
      </select>
      <select
        title="Año"
        aria-label="Año"
        value={partes.anio}
        onChange={(e) => elegir('anio', e.target.value)}
        className={look}
        style={{ width: 72 }}
      >
        <option value="">Año</option>
        {ANIOS.map((y) => (
          <option key={y} value={y}>
            {y}
          </option>
        ))}
      </select>
    </div>
  );
}
