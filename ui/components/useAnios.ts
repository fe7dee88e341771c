// The year list of a report screen: loaded for an RFC, a failure ignored, the latest request
// winning.
import { useCallback, useState } from 'react';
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
