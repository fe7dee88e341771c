#!/usr/bin/env bash
# The window's host services in the real WebKit page under Xvfb: the start scripts are
# injected, the access list refuses what it does not grant, a write lands only inside the
# scope and never in the application's own folders, the policy lets the page run, and the e.firma store survives a restart.
set -euo pipefail
build="$1"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
source "$(dirname "$0")/helpers/processes.sh"
work=$(mktemp -d)
at_exit rm -rf "$work"
mkdir -p "$work/.config"
start_display
source "$(dirname "$0")/helpers/page_selftest.sh"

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
// The data and cache folders are not hidden here, yet they are the application's own.
out.data = await call('plugin:fs|write_file', { path: home + '/data/com.dorvex.desktop/dorvex.db', data: 'eA==' });
out.cache = await call('plugin:fs|write_file', { path: home + '/cache/com.dorvex.desktop/x', data: 'eA==' });
out.url = await call('plugin:opener|open_url', { url: 'file:///etc/passwd' });
$(fiel_js AAA010101AAA Ana Física "'/a.cer'" "'/a.key'")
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
  data: [400, `Permission denied: path not allowed: ${work}/data/com.dorvex.desktop/dorvex.db`],
  cache: [400, `Permission denied: path not allowed: ${work}/cache/com.dorvex.desktop/x`],
  url: [400, "Permission denied: URL not allowed: file:///etc/passwd"],
});
assert.equal(fs.readFileSync(`${work}/export.txt`, "utf8"), "hola");
assert.equal(fs.existsSync(`${work}/.config/x.sh`), false);
assert.match(second.selector, /AAA010101AAA/);
'
echo "window host services test passed"
