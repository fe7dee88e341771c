// A month to declare (YYYY-MM), chosen from the date picker's month and year lists; the empty
// text while either list is unset.
import { useEffect, useRef, useState } from 'react';
import { MESES } from '../lib/format';
import { ANIOS } from './SelectorFecha';
import { CAMPO } from './Comunes';

const dos = (n: number) => String(n).padStart(2, '0');

function partes(valor: string) {
  const m = /^(\d{4})-(\d{2})$/.exec(valor);
  return m ? { anio: m[1], mes: m[2] } : { anio: '', mes: '' };
}

export function SelectorPeriodo({ value, onChange }: { value: string; onChange: (p: string) => void }) {
  const [p, setP] = useState(() => partes(value));
  const dado = useRef(value);
  useEffect(() => {
    if (value === dado.current) return;
    dado.current = value;
    setP(partes(value));
  }, [value]);
  const elegir = (cual: 'anio' | 'mes', v: string) => {
    const n = { ...p, [cual]: v };
    setP(n);
    const periodo = n.anio && n.mes ? `${n.anio}-${n.mes}` : '';
    dado.current = periodo;
    onChange(periodo);
  };
  // The held year stays offered even when it is older than the year list reaches.
  const anios = p.anio && !ANIOS.includes(p.anio) ? [...ANIOS, p.anio] : ANIOS;
  return (
    <div className="flex gap-1" data-testid="selector-periodo">
      <select title="Mes" aria-label="Mes" className={CAMPO} value={p.mes} onChange={(e) => elegir('mes', e.target.value)}>
        <option value="">Mes</option>
        {MESES.map((nombre, i) => (
          <option key={nombre} value={dos(i + 1)}>
            {nombre}
          </option>
        ))}
      </select>
      <select title="Año" aria-label="Año" className={CAMPO} value={p.anio} onChange={(e) => elegir('anio', e.target.value)}>
        <option value="">Año</option>
        {anios.map((y) => (
          <option key={y} value={y}>
            {y}
          </option>
        ))}
      </select>
    </div>
  );
}
