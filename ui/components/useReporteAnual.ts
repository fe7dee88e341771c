// The rows of a report screen for one RFC and year: asked again whenever either changes, the
// latest answer winning; `recargar` asks again for the RFC and year shown.
import { useEffect } from 'react';
import { useConsulta } from '../lib/consulta';

export function useReporteAnual<T>(
  rfc: string,
  anio: string,
  pedir: (rfc: string, anio: string) => Promise<unknown>,
  fallback: string,
) {
  const q = useConsulta<T[], { rfc: string; anio: string }>([], fallback);
  const { consultar } = q;
  useEffect(() => {
    if (rfc && anio) void consultar({ rfc, anio }, () => pedir(rfc, anio) as Promise<never>);
  }, [rfc, anio, consultar, pedir]);
  const recargar = () => void consultar({ rfc, anio }, () => pedir(rfc, anio) as Promise<never>);
  return { ...q, recargar };
}
