#!/usr/bin/env bash
# The six report screens in the real window under Xvfb: over a store filled by guardar_cfdis
# from the page-test fixture and one imported taxpayer list, each screen shows its heading and
# its loaded table (Exportar Excel: its export cards and the loaded years), and the page raises
# no error on the way.
set -euo pipefail
build="$1"
source_dir="$2"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
source "$(dirname "$0")/helpers/processes.sh"
fixture="$source_dir/ui/e2e/fixtures/informes-cfdis.json"
work=$(mktemp -d)
at_exit rm -rf "$work"
start_display
PAGE_TRIES=400
source "$(dirname "$0")/helpers/page_selftest.sh"

printf 'RFC|RAZON SOCIAL|SUPUESTO|FECHAS DE PRIMERA PUBLICACION\nPRO010101PR1|PROVEEDOR UNO|NO LOCALIZADO|2023-01-01\n' \
  >"$work/no-localizados.csv"
cfdis=$(cat "$fixture")
lista=$(node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$work/no-localizados.csv")

# First start: the store and the list go in through the core; the e.firma store is saved in
# local storage, which the second start restores.
run_page "
const call = async (op, args) => (await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) })).json();
$(fiel_js AAA010101AAA 'Mi Empresa' Moral "'/a.cer'" "'/a.key'")
const out = [await call('guardar_cfdis', { cfdis: $cfdis }), await call('importar_lista_negra', { tipo: '69-NoLocalizados', csvPath: $lista })];
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return out;
" release_once_stored
first=$(cat "$work/result")
[ "$first" = "[12,1]" ] || { echo "filling the store gave $first"; exit 1; }

run_page "
const errors = [];
addEventListener('error', (e) => errors.push(String(e.message)));
addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));
const set = (el, value) => {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
};
const go = (path) => { history.pushState({}, '', path); dispatchEvent(new PopStateEvent('popstate')); };
const rows = (id) => document.querySelectorAll('[data-testid=' + id + '] tbody tr').length;
const heading = () => document.querySelector('h1')?.textContent;
await until(() => document.querySelector('nav a'));
const out = {};
const screen = async (path, title, table, want, prepare) => {
  go(path);
  const h = await until(() => heading() === title && title);
  if (prepare) await prepare();
  const n = await until(() => rows(table) === want && want);
  out[path] = [h, n];
};
await screen('/reportes', 'Reportes', 'tabla-iva', 4);
await screen('/conciliacion', 'Conciliación PPD', 'tabla-conciliacion', 3);
await screen('/nomina', 'Nómina', 'tabla-nomina', 2);
await screen('/diot', 'DIOT', 'tabla-diot', 2, async () => {
  const q = (t) => document.querySelector('[data-testid=selector-periodo] select[title=' + t + ']');
  await until(() => q('Mes'));
  // One choice at a time, each once the screen shows the one before, so a late render never
  // sends the other half of the period back.
  await until(() => {
    if (q('Año').value !== '2024') set(q('Año'), '2024');
    else if (q('Mes').value !== '03') set(q('Mes'), '03');
    return q('Año').value === '2024' && q('Mes').value === '03';
  });
});
await screen('/listas', 'Listas Negras SAT', 'tabla-alertas', 1);
go('/exportar');
out['/exportar'] = [await until(() => heading() === 'Exportar a Excel' && heading()),
  document.querySelectorAll('main button').length];
const rfc = await until(() => document.querySelector('[data-testid=campo-rfc]'));
rfc.focus(); rfc.blur();
out.anios = await until(() => {
  const o = [...document.querySelectorAll('[data-testid=selector-anio] option')].map((e) => e.textContent);
  return o.includes('2024') && o;
});
out.errors = errors;
return out;
"
result=$(cat "$work/result")

RESULT="$result" YEAR="$(date +%Y)" node -e '
const assert = require("node:assert/strict");
const r = JSON.parse(process.env.RESULT);
assert.deepEqual(r, {
  "/reportes": ["Reportes", 4],
  "/conciliacion": ["Conciliación PPD", 3],
  "/nomina": ["Nómina", 2],
  "/diot": ["DIOT", 2],
  "/listas": ["Listas Negras SAT", 1],
  "/exportar": ["Exportar a Excel", 5],
  anios: ["Todos los años", process.env.YEAR, "2024", "2023"],
  errors: [],
});
'
echo "report screens window test passed"
