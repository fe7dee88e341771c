// The page's one road to the core and to the host: every call is `POST /ipc/<name>` on the
// page's own origin, so the same built page works inside the window and behind the test
// bridge. 200 carries the JSON result; 400 carries the rejection value (the core's text).

/** Calls a core command or a host operation ("plugin:<service>|<op>"). Resolves with the
 *  decoded result (null for "nothing"); rejects with the decoded rejection value exactly as
 *  it came, or with the fetch failure when the carrier itself fails. */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const res = await fetch('/ipc/' + encodeURIComponent(name), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  let value: unknown = null;
  if (text !== '') {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  }
  if (res.ok) return value as T;
  throw value;
}
