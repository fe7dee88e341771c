#!/usr/bin/env bash
# The real window under Xvfb over a data folder that cannot be written, after a clean close: a
# read-only mount, and a folder without write permission. The window runs as an ordinary user
# (in a user namespace of its own, so also when the tests run as root). It opens, says once why
# nothing can be saved, lists the stored CFDIs, and a setting is refused with that text; once the
# folder can be written again, the same setting is saved, with no restart. Called with BUILD_DIR
# SOURCE_DIR.
set -euo pipefail
build="$1"
src="$2"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
for tool in Xvfb xdotool node unshare nsenter; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh test"; exit 1; }
done
source "$src/tests/helpers/processes.sh"
work=$(mktemp -d)
# A failed case may leave the folder without write permission.
at_exit 'chmod -R u+w "$work"; rm -rf "$work"'
start_display
PAGE_TRIES=600
source "$src/tests/helpers/page_selftest.sh"
data="$work/data/com.dorvex.desktop"
ordinary=(unshare --user --map-user=1000 --map-group=1000 --)

# First start, in a folder that can be written: twelve CFDIs of the e.firma's RFC and a setting
# are stored, the e.firma in local storage, and the window closes its store cleanly (no journal
# files left).
cfdis=$(cat "$src/ui/e2e/fixtures/informes-cfdis.json")
run_page "
const call = async (op, args) => (await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) })).json();
$(fiel_js AAA010101AAA 'Mi Empresa' Moral "'/a.cer'" "'/a.key'")
const out = [await call('guardar_cfdis', { cfdis: $cfdis }), await call('set_config', { key: 'rfc_default', value: 'AAA010101AAA' })];
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return out;
" release_once_stored
[ "$(cat "$work/result")" = "[12,null]" ] || { echo "filling the store gave $(cat "$work/result")"; exit 1; }
if [ -e "$data/dorvex.db-wal" ] || [ -e "$data/dorvex.db-shm" ]; then
  echo "the first window left journal files:"; ls -la "$data"; exit 1
fi

# $1: the case; $2: the cause the notice gives; $3: a command that makes the folder writable; $4:
# the RFC to save; $5: the line over the CFDI list; the rest: the command the window runs under.
# The page lists the stored CFDIs, tries the setting, and once refused keeps trying until the test
# has made the folder writable.
caso() {
  local nombre=$1 causa=$2 desbloquear=$3 rfc=$4 linea=$5
  shift 5
  local log="$work/$nombre.log"
  cat >"$work/selftest.js" <<EOF
$until_js
const call = async (op, args) => {
  const r = await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) });
  return [r.ok, await r.json()];
};
history.pushState({}, '', '/facturas');
dispatchEvent(new PopStateEvent('popstate'));
const texto = () => document.querySelector('[data-testid=linea-facturas]')?.textContent ?? '';
const linea = await until(() => texto().includes(' de 12 CFDIs') && texto());
const filas = document.querySelectorAll('[data-testid=fila-cfdi]').length;
const guardar = () => call('set_config', { key: 'rfc_default', value: '$rfc' });
const rechazo = await guardar();
let escrito = rechazo;
for (let i = 0; i < 1200 && !escrito[0]; i++) {
  await new Promise((r) => setTimeout(r, 100));
  escrito = await guardar();
}
return { linea, filas, rechazo, escrito, leido: await call('get_config', { key: 'rfc_default' }) };
EOF
  DISPLAY_DEADLINE=180 _spawn "$log" "$@" env ASAN_OPTIONS=detect_leaks=0 XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" HOME="$work" DORVEX_TRACE_IPC=1 DORVEX_SELFTEST_JS="$work/selftest.js" "$exe"
  local app=$APP_PGID
  for _ in $(seq 1 1200); do
    grep -q '^ipc: set_config -> error$' "$log" && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^ipc: set_config -> error$' "$log" || { echo "$nombre: the setting was never refused; log:"; cat "$log"; return 1; }
  # The notice is a dialog over the window, besides the line on standard error.
  local dialogos=""
  for _ in $(seq 1 600); do
    dialogos=$(timeout 5 xdotool search --onlyvisible --name '^Dorvex$' 2>/dev/null | wc -l || true)
    [ "$dialogos" -ge 2 ] && break
    sleep 0.1
  done
  [ "$dialogos" -ge 2 ] || { echo "$nombre: no notice dialog over the window"; cat "$log"; return 1; }
  eval "$desbloquear"
  wait "$app" || true
  local aviso="Dorvex no puede escribir en la carpeta de datos $data ($causa): puede consultar sus datos, pero ningún cambio se guardará hasta que se pueda escribir en ella."
  local veces
  veces=$(grep -c -F -x "$aviso" "$log" || true)
  [ "$veces" = 1 ] || { echo "$nombre: the notice was said $veces times; log:"; cat "$log"; return 1; }
  local resultado
  resultado=$(grep -m1 '^selftest: ' "$log" | sed 's/^selftest: //') || true
  RESULT="$resultado" AVISO="$aviso" RFC="$rfc" LINEA="$linea" node -e '
const assert = require("node:assert/strict");
const r = JSON.parse(process.env.RESULT);
assert.equal(r.linea, process.env.LINEA);
assert.equal(r.filas, parseInt(process.env.LINEA, 10));
assert.deepEqual(r.rechazo, [false, process.env.AVISO]);
assert.deepEqual(r.escrito, [true, null]);
assert.deepEqual(r.leido, [true, process.env.RFC]);
' || { echo "$nombre: the page gave $resultado; log:"; cat "$log"; return 1; }
  echo "$nombre: passed"
}

# The folder without write permission; given back from outside while the window runs.
chmod 555 "$data"
caso carpeta "sin permiso de escritura en la carpeta" 'chmod 755 "$data"' BBB010101BBB \
  "12 de 12 CFDIs · AAA010101AAA" "${ordinary[@]}"

# A read-only mount of the folder, in a mount namespace of the test's own (whose shell stays there
# to remount it); the window in a user namespace below it. The web view cannot open its own
# storage there either, so no e.firma is active and the list shows none of the twelve.
# shellcheck disable=SC2016
montar='mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && echo $$ >"$0.pid" && "$@"'
caso montaje "sistema de archivos de solo lectura" \
  'nsenter -t "$(cat "$data.pid")" -U -m --preserve-credentials mount -o remount,bind,rw "$data"' CCC010101CCC \
  "0 de 12 CFDIs" unshare --user --map-root-user --mount -- sh -c "$montar" "$data" "${ordinary[@]}"
echo "read-only data folder window test passed"
