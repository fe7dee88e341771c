#!/usr/bin/env bash
# The window's host services in the real WebKit page under Xvfb: the start scripts are
# injected, the access list refuses what it does not grant, a write lands only inside the
# scope, the policy lets the page run, and the e.firma store survives a restart.
set -euo pipefail
build="$1"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
source "$(dirname "$0")/helpers/processes.sh"
work=$(mktemp -d)
at_exit rm -rf "$work"
mkdir -p "$work/.config"
start_display

# React renders after the load event: page scripts first wait for an element with until().
until_js='const until = async (f) => { for (let i = 0; i < 200; i++) { const v = f(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } return null; };'

run_page() {  # $1: the page script (body of an async function); $2: a command run while the window is up.
  # Leaves the script's JSON result in $work/result.
  printf '%s\n%s' "$until_js" "$1" >"$work/selftest.js"
  DISPLAY_DEADLINE=120 start_app "$work/log" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" HOME="$work" \
    DORVEX_SELFTEST_JS="$work/selftest.js"
  [ -z "${2:-}" ] || "$2"
  wait "$APP_PGID" || true
  if ! grep -m1 '^selftest: ' "$work/log" | sed 's/^selftest: //' >"$work/result" || ! [ -s "$work/result" ]; then
    echo "the page script gave no result; log:"; cat "$work/log"; return 1
  fi
}

# WebKit writes local storage to disk in its own time: the first window stays up until the e.firma
# list is there, then the test lets its page script finish through a setting.
release_once_stored() {
  for _ in $(seq 1 600); do
    if grep -a -q 'dorvex-fiel-v2' "$work"/data/com.dorvex.desktop/webview/localstorage/* 2>/dev/null; then
      sqlite3 "$work/data/com.dorvex.desktop/dorvex.db" ".timeout 10000" \
        "INSERT INTO configuracion (clave, valor) VALUES ('selftest', 'guardado')"
      return 0
    fi
    sleep 0.1
  done
  echo "the page's local storage never reached the disk"
  return 1
}

run_page "
const call = async (op, args) => {
  const r = await fetch('/ipc/' + encodeURIComponent(op), { method: 'POST', body: JSON.stringify(args) });
  return [r.status, await r.json()];
};
const home = '$work';
const out = {};
out.uuid = typeof crypto.randomUUID;
// The stylesheet is applied, not only fetched (a missing content type with nosniff drops it).
out.styled = document.styleSheets.length > 0 && [...document.styleSheets].every((s) => s.cssRules.length > 0);
out.startScripts = !String(window.confirm).includes('[native code]') && !String(window.alert).includes('[native code]');
out.current = (await until(() => document.querySelector('nav a[aria-current=\"page\"]')))?.textContent;
out.refused = await call('plugin:window|close', {});
out.version = await call('plugin:app|version', {});
out.hidden = await call('plugin:fs|write_file', { path: home + '/.config/x.sh', data: 'eA==' });
out.write = await call('plugin:fs|write_file', { path: home + '/export.txt', data: 'aG9sYQ==' });
out.url = await call('plugin:opener|open_url', { url: 'file:///etc/passwd' });
const fiel = { rfc: 'AAA010101AAA', rfc_representante: null, nombre: 'Ana', tipo: 'Física',
  fecha_vencimiento: 'Mon, 15 Jan 2029 12:00:00 +0000', vigente: true };
localStorage.setItem('dorvex-fiel-v2', JSON.stringify({ state: { fieles: [{ id: 'x', fielInfo: fiel,
  cerPath: '/a.cer', keyPath: '/a.key' }], fielActivaId: 'x', fielInfo: fiel, cerPath: '/a.cer', keyPath: '/a.key',
  rfcActivo: 'AAA010101AAA' }, version: 0 }));
while ((await call('get_config', { key: 'selftest' }))[1] !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return out;
" release_once_stored
first=$(cat "$work/result")
run_page "
const button = await until(() => document.querySelector('[data-testid=selector-fiel] button'));
return { selector: button?.textContent };
"
second=$(cat "$work/result")

FIRST="$first" SECOND="$second" WORK="$work" node -e '
const assert = require("node:assert/strict");
const fs = require("node:fs");
const first = JSON.parse(process.env.FIRST), second = JSON.parse(process.env.SECOND), work = process.env.WORK;
assert.deepEqual(first, {
  uuid: "function",
  styled: true,
  startScripts: true,
  current: "Inicio",
  refused: [400, "Permission denied: plugin:window|close is not allowed on window main"],
  version: [200, "1.3.3"],
  hidden: [400, `Permission denied: path not allowed: ${work}/.config/x.sh`],
  write: [200, null],
  url: [400, "Permission denied: URL not allowed: file:///etc/passwd"],
});
assert.equal(fs.readFileSync(`${work}/export.txt`, "utf8"), "hola");
assert.equal(fs.existsSync(`${work}/.config/x.sh`), false);
assert.match(second.selector, /AAA010101AAA/);
'
echo "window host services test passed"
