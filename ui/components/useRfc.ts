// The RFC a report screen works on: it starts as the working RFC; whether it follows later
// changes of the e.firma store differs by screen.
import { useEffect, useRef, useState } from 'react';
import { rfcDeTrabajo, useFielStore } from '../stores/fielStore';

/** "trabajo": follows the working RFC, even when it becomes empty; "activo": takes `rfcActivo`
 *  whenever it changes to a non-empty value; "nunca": set once when the screen opens. */
export type Seguimiento = 'trabajo' | 'activo' | 'nunca';

export function useRfc(sigue: Seguimiento): [string, (v: string) => void] {
  const [rfc, setRfc] = useState(() => rfcDeTrabajo(useFielStore.getState()));
  const trabajo = useFielStore(rfcDeTrabajo);
  const activo = useFielStore((s) => s.rfcActivo);
  const previoTrabajo = useRef(trabajo);
  const previoActivo = useRef(activo);
  useEffect(() => {
    if (trabajo === previoTrabajo.current) return;
    previoTrabajo.current = trabajo;
    if (sigue === 'trabajo') setRfc(trabajo);
  }, [trabajo, sigue]);
  useEffect(() => {
    if (activo === previoActivo.current) return;
    previoActivo.current = activo;
    if (sigue === 'activo' && activo !== '') setRfc(activo);
  }, [activo, sigue]);
  return [rfc, setRfc];
}
