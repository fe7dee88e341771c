// The year lists of the report screens.

/** The years offered: the loaded ones (newest first) and the held year among them when it is
 *  missing, so a select never shows a year other than the one the screen queries with. */
export function opcionesAnio(anios: string[], held: string): string[] {
  if (held === '' || anios.includes(held)) return anios;
  const out = [...anios, held];
  return out.sort((a, b) => b.localeCompare(a, 'es-MX', { numeric: true }));
}

/** The year after a year list arrived: the newest one when the list lacks the held year. */
export function anioTrasLista(anios: string[], held: string): string {
  return anios.length > 0 && !anios.includes(held) ? anios[0] : held;
}
