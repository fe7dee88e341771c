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

/** A progress event of a host operation that sends them (the update's download and install). */
export interface EventoHost {
  event: string;
  data?: Record<string, unknown>;
}

/** As `invoke`, for a host operation that reports progress: the answer streams one JSON line
 *  per event, each handed to `onEvent` in the order sent, then `{"ok": value}` or
 *  `{"err": value}`. A refusal before the operation starts arrives as an ordinary 400. */
export async function invokeConEventos<T = unknown>(
  name: string,
  args: Record<string, unknown>,
  onEvent: (e: EventoHost) => void,
): Promise<T> {
  const res = await fetch('/ipc/' + encodeURIComponent(name), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/x-ndjson' },
    body: JSON.stringify(args),
  });
  if (!res.ok || !res.body) {
    const text = await res.text();
    let value: unknown = null;
    try {
      value = text === '' ? null : JSON.parse(text);
    } catch {
      value = text;
    }
    if (res.ok) return value as T;
    throw value;
  }
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let pendiente = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (value) pendiente += decoder.decode(value, { stream: true });
    let salto: number;
    while ((salto = pendiente.indexOf('\n')) >= 0) {
      const linea = pendiente.slice(0, salto);
      pendiente = pendiente.slice(salto + 1);
      if (linea.trim() === '') continue;
      const msg = JSON.parse(linea) as Record<string, unknown>;
      if ('ok' in msg) return msg.ok as T;
      if ('err' in msg) throw msg.err;
      onEvent(msg as unknown as EventoHost);
    }
    if (done) throw new Error('la respuesta terminó antes de tiempo');
  }
}
