// Texts of the detail drawer, and of the grid's Total.
// The amounts of a CFDI are written as on every screen.
export { importeCfdi, sinImporte } from '../../lib/format';

/** The rate as a percentage: whole when it is whole to four decimals, else four decimals; an
 *  exempt line, which has no rate, says "Exento". */
export function formatTasa(tasa: number, tipoFactor?: string): string {
  if (tipoFactor === 'Exento') return 'Exento';
  const s = (tasa * 100).toFixed(4);
  return (s.endsWith('.0000') ? s.slice(0, -5) : s) + '%';
}

/** Serie and folio, the present non-empty ones joined by " — "; "" when neither. */
export function serieFolio(serie: string | null | undefined, folio: string | null | undefined): string {
  return [serie, folio].filter((x) => x).join(' — ');
}

/** A receipt with an ordinary and an extraordinary complement ("O,E") names both. */
export function tipoNomina(tipo: string): string {
  return tipo
    .split(',')
    .map((t) => (t === 'O' ? 'Ordinaria' : 'Extraordinaria'))
    .join(' y ');
}

/** A catalogue code with its description beside it ("04 — Tarjeta de crédito"); a code the
 *  catalogue lacks is shown as it is, and an absent one stays absent. */
export function conDescripcion(catalogo: Record<string, string>, clave: string | null | undefined): string | null | undefined {
  const d = clave ? catalogo[clave.trim()] : undefined;
  return d ? `${clave} — ${d}` : clave;
}
