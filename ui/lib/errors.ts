// The page's one rule for showing a failure: a text as it came, anything else as its text form
// ("Error: …" for the page's own errors), the screen's fallback only when there is no value.
export function textoError(e: unknown, fallback: string): string {
  if (e === null || e === undefined || e === '') return fallback;
  if (typeof e === 'string') return e;
  return String(e);
}
