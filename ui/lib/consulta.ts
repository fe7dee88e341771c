// Queries of the report screens, where the latest request wins: each keystroke in an RFC field
// starts a query without waiting for the one before, and the core may answer them in any order
// (the slow one for the old RFC last), so an answer is applied only while no newer query of the
// same kind has been sent, and the loading state ends with the latest one.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { textoError } from './errors';

/** The outcome of one query: applied, or dropped because a newer one was sent meanwhile (or
 *  the screen was left). */
export type Desenlace<T> = { aplicada: true; ok: true; valor: T } | { aplicada: true; ok: false } | { aplicada: false };

/** Numbers the calls of one kind; `vigente(n)` is true while call n is the latest and the
 *  screen is still shown. */
export function useTurnos() {
  const ultimo = useRef(0);
  const montado = useRef(true);
  useEffect(() => {
    montado.current = true;
    return () => {
      montado.current = false;
    };
  }, []);
  const nuevo = useCallback(() => ++ultimo.current, []);
  const vigente = useCallback((n: number) => montado.current && n === ultimo.current, []);
  return useMemo(() => ({ nuevo, vigente }), [nuevo, vigente]);
}

export interface Consulta<T, K> {
  /** The value of the latest query applied (the initial value before any). */
  datos: T;
  /** What the latest applied query asked for (exports are named after it); null before any. */
  clave: K | null;
  cargando: boolean;
  error: string;
  setError: (texto: string) => void;
  /** Starts a query for `clave`; on its answer, if still the latest, the value and `clave`
   *  replace the held ones and `alAplicar` runs. A failure shows its text, or `fallback`. */
  consultar: (clave: K, pedir: () => Promise<T>, alAplicar?: (valor: T) => void) => Promise<Desenlace<T>>;
}

export function useConsulta<T, K>(inicial: T, fallback: string): Consulta<T, K> {
  const [estado, setEstado] = useState<{ datos: T; clave: K | null }>({ datos: inicial, clave: null });
  const [cargando, setCargando] = useState(false);
  const [error, setError] = useState('');
  const turnos = useTurnos();

  const consultar = useCallback(
    async (clave: K, pedir: () => Promise<T>, alAplicar?: (valor: T) => void): Promise<Desenlace<T>> => {
      const n = turnos.nuevo();
      setCargando(true);
      setError('');
      try {
        const valor = await pedir();
        if (!turnos.vigente(n)) return { aplicada: false };
        setEstado({ datos: valor, clave });
        alAplicar?.(valor);
        return { aplicada: true, ok: true, valor };
      } catch (e) {
        if (!turnos.vigente(n)) return { aplicada: false };
        setError(textoError(e, fallback));
        return { aplicada: true, ok: false };
      } finally {
        if (turnos.vigente(n)) setCargando(false);
      }
    },
    [turnos, fallback],
  );

  return { datos: estado.datos, clave: estado.clave, cargando, error, setError, consultar };
}
