#!/usr/bin/env bash
# The Descarga Masiva screen in the real window under Xvfb (WebKit's own date handling): the
# SAT's test e.firma is validated by the core, dates chosen in the picker reach the request
# arguments in the core's form (the SAT calls themselves are answered inside the page, so
# nothing leaves the machine), and a stored request's UTC creation time is shown in local time,
# with its year, as the e.firma's expiry is shown as es-MX writes a date.
set -euo pipefail
build="$1"
source_dir="$2"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
fiel="${DORVEX_FIXTURES_DIR:-$source_dir/../shared/fixtures}/sat-peer/fake-fiel"
[ -f "$fiel/EKU9003173C9.cer" ] || { echo "missing the SAT's test e.firma in $fiel"; exit 1; }
source "$source_dir/tests/helpers/processes.sh"
work=$(mktemp -d)
at_exit rm -rf "$work"
# A zone away from UTC, so that a creation time read as local time would show.
export TZ=America/Mexico_City
start_display
PAGE_TRIES=400
PAGE_DEADLINE=150
source "$source_dir/tests/helpers/page_selftest.sh"

js_string() { node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$1"; }
cer=$(js_string "$fiel/EKU9003173C9.cer")
key=$(js_string "$fiel/EKU9003173C9.key")
password=$(js_string "$(tr -d '\r\n' <"$fiel/EKU9003173C9-password.txt")")

# First start: the e.firma joins the store (local storage survives the restart) and a request
# row is stored through the core, with the database's own UTC creation time.
run_page "
const fiel = { rfc: 'EKU9003173C9', rfc_representante: null, nombre: 'ESCUELA KEMPER URGATE SA DE CV', tipo: 'Moral',
  fecha_vencimiento: 'Mon, 17 May 2027 04:37:14 +0000', vigente: true };
localStorage.setItem('dorvex-fiel-v2', JSON.stringify({ state: { fieles: [{ id: 'x', fielInfo: fiel,
  cerPath: $cer, keyPath: $key }], fielActivaId: 'x', fielInfo: fiel, cerPath: $cer, keyPath: $key,
  rfcActivo: 'EKU9003173C9' }, version: 0 }));
const r = await fetch('/ipc/guardar_solicitud', { method: 'POST', body: JSON.stringify({ id: 'R-ANTERIOR',
  rfc: 'EKU9003173C9', tipo: 'recibidos', fechaInicio: '2024-01-01T00:00:00', fechaFin: '2024-01-31T23:59:59',
  destinoDir: '' }) });
const listo = async () => (await (await fetch('/ipc/get_config', { method: 'POST', body: JSON.stringify({ key: 'selftest' }) })).json()) === 'guardado';
while (!(await listo())) await new Promise((r) => setTimeout(r, 100));
return r.status;
" release_once_stored

run_page "
const out = {};
// Answers the SAT commands inside the page and records what the page sends to the core.
const seen = {};
const realFetch = window.fetch.bind(window);
window.fetch = async (url, init) => {
  const op = decodeURIComponent(String(url).replace(/^.*\/ipc\//, ''));
  const args = init && init.body ? JSON.parse(init.body) : {};
  if (op === 'obtener_token_sat') return new Response(JSON.stringify({ token: 'T', expira: 'x' }), { status: 200 });
  if (op === 'solicitar_descarga') {
    seen[op] = args;
    return new Response(JSON.stringify('detenido por la prueba'), { status: 400 });
  }
  const res = await realFetch(url, init);
  if (op === 'obtener_ruta_cfdis') seen[op] = [args, await res.clone().json()];
  return res;
};
const set = (el, value) => {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
};
const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
await until(() => document.querySelector('nav a'));
history.pushState({}, '', '/descarga');
dispatchEvent(new PopStateEvent('popstate'));
out.heading = await until(() => document.querySelector('h1')?.textContent === 'Descarga Masiva' && 'Descarga Masiva');
const pwd = await until(() => document.querySelector('#password-validar'));
out.autocomplete = pwd?.getAttribute('autocomplete');
set(pwd, $password);
(await until(() => byText('button', 'Validar') && !byText('button', 'Validar').disabled ? byText('button', 'Validar') : null)).click();
out.validada = !!(await until(() => byText('button', 'Validada')));
await until(() => document.querySelector('[data-testid=fecha-inicio] select'));
const pick = async (which, y, m, d) => {
  const q = (t) => document.querySelector('[data-testid=' + which + '] select[title=' + t + ']');
  set(q('Año'), y); set(q('Mes'), m);
  await until(() => [...q('Día').options].some((o) => o.value === d));
  set(q('Día'), d);
};
await pick('fecha-inicio', '2024', '02', '29');
await pick('fecha-fin', '2024', '03', '15');
const start = await until(() => { const b = byText('button', 'Iniciar descarga'); return b && !b.disabled ? b : null; });
start.click();
out.error = (await until(() => document.querySelector('[data-testid=texto-error]')))?.textContent;
out.params = seen.solicitar_descarga?.params;
out.ruta = seen.obtener_ruta_cfdis;
// The history, with the row the first start stored.
(await until(() => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Historial de solicitudes')))).click();
out.creada = (await until(() => document.querySelector('[data-testid=creada]')))?.textContent;
out.vence = document.querySelector('[data-testid=vence]')?.textContent;
const hist = await (await realFetch('/ipc/obtener_historial_solicitudes', { method: 'POST',
  body: JSON.stringify({ rfc: 'EKU9003173C9' }) })).json();
out.createdAt = hist[0]?.created_at;
return out;
"
result=$(cat "$work/result")

RESULT="$result" DATA="$work/data/com.dorvex.desktop" node -e '
const assert = require("node:assert/strict");
const r = JSON.parse(process.env.RESULT);
const { createdAt, creada, ruta, ...rest } = r;
assert.deepEqual(rest, {
  heading: "Descarga Masiva",
  autocomplete: "off",
  validada: true,
  // 04:37 UTC on the 17th is still the 16th in Mexico City.
  vence: "16/05/2027",
  error: "detenido por la prueba",
  params: {
    rfc: "EKU9003173C9",
    es_emitidos: false,
    tipo_solicitud: "CFDI",
    rfc_receptores: [],
    estado_comprobante: "Vigente",
    fecha_inicio: "2024-02-29T00:00:00",
    fecha_fin: "2024-03-15T23:59:59",
  },
});
assert.deepEqual(ruta, [{ rfc: "EKU9003173C9", anio: "2024", mes: "Febrero" },
  `${process.env.DATA}/cfdis/EKU9003173C9/2024/Febrero`]);
// The database time is UTC: shown as the local (Mexico City) day and time.
const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(createdAt);
assert.ok(m, createdAt);
const t = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
const two = (n) => String(n).padStart(2, "0");
// Each engine has its own es-MX clock: WebKit writes 13:15 where others write 01:15 p. m.
const h12 = t.getHours() % 12 || 12;
const day = `${two(t.getDate())}/${two(t.getMonth() + 1)}/${t.getFullYear()}, `;
assert.ok([two(t.getHours()), two(h12)].some((h) => creada.startsWith(`${day}${h}:${two(t.getMinutes())}`)),
  `${creada} (created ${createdAt})`);
'
echo "download screen window test passed"
