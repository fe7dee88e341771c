// The year list of a report screen: loaded for an RFC, a failure ignored, the latest request
// winning.
import { useCallback, useEffect, useState } from 'react';
import { anioTrasLista } from '../lib/anios';
import { obtener_anios_disponibles } from '../lib/commands';
import { useTurnos } from '../lib/consulta';

export function useAnios() {
  const [anios, setAnios] = useState<string[]>([]);
  const [cargando, setCargando] = useState(false);
  const turnos = useTurnos();
  const cargar = useCallback(
    async (rfc: string, alLlegar?: (anios: string[]) => void) => {
      const n = turnos.nuevo();
      setCargando(true);
      try {
        const lista = await obtener_anios_disponibles(rfc);
        if (!turnos.vigente(n)) return;
        setAnios(lista);
        alLlegar?.(lista);
      } catch {
        // A background load: a failure keeps the list as it was.
      } finally {
        if (turnos.vigente(n)) setCargando(false);
      }
    },
    [turnos],
  );
  return { anios, cargando, cargar };
}

// The chosen year of a report screen for `rfc`: this year at first, then kept or moved by the
// years stored for each RFC as they arrive.
export function useAnioDelRfc(rfc: string) {
  const [anio, setAnio] = useState(() => String(new Date().getFullYear()));
  const { anios, cargar } = useAnios();
  useEffect(() => {
    if (rfc) void cargar(rfc, (lista) => setAnio((a) => anioTrasLista(lista, a)));
  }, [rfc, cargar]);
  return { anio, setAnio, anios };
}
