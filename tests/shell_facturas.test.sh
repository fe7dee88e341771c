#!/usr/bin/env bash
# The Facturas screen in the real WebKit window under Xvfb: 50,000 stored CFDIs are listed
# (first and last reachable), and a real click on the drawer's copy button puts the UUID on the
# X clipboard, read back by xclip, a client of its own. Called with BUILD_DIR SOURCE_DIR.
set -euo pipefail
build=${1:?usage: shell_facturas.test.sh BUILD_DIR SOURCE_DIR}
src=${2:?usage: shell_facturas.test.sh BUILD_DIR SOURCE_DIR}
exe="$build/dorvex"
[ -x "$exe" ] || { echo "missing $exe"; exit 1; }
for tool in Xvfb xclip xdotool sqlite3 node; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh"; exit 1; }
done
N=50000
DISPLAY_DEADLINE=540  # filling and listing 50,000 CFDIs under the sanitizers
. "$src/tests/helpers/processes.sh"
work=$(mktemp -d)
at_exit rm -rf "$work"
start_display
. "$src/tests/helpers/page_selftest.sh"
. "$src/tests/helpers/facturas_masivas.sh"
facturas_init "$work" "$src" "$exe"

facturas_pagina "guardarFiel();
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return true;" release_once_stored >/dev/null
facturas_llenar "$N"

shown=$(facturas_pagina "
const out = {};
const abierta = await abrirFacturas($N);
out.linea = abierta.linea;
out.ms = Math.round(abierta.ms);
const grid = document.querySelector('[data-testid=grid-facturas]');
const uuids = () => [...grid.querySelectorAll('[data-testid=fila-cfdi] td:last-child span')].map((s) => s.title);
out.enDocumento = document.querySelectorAll('[data-testid=fila-cfdi]').length;
out.primera = uuids()[0];
grid.scrollTop = grid.scrollHeight;
// Once the rows at the bottom are drawn, the last row of the body is a listed one.
out.ultima = await esperar(() => grid.querySelector('tbody tr:last-child[data-testid=fila-cfdi]') && uuids().at(-1), 20000);
grid.scrollTop = 0;
(await esperar(() => uuids()[0] === out.primera && grid.querySelector('[data-testid=fila-cfdi]'), 20000)).click();
out.detalle = (await esperar(() => document.querySelector('[data-testid=uuid-detalle]'), 20000))?.textContent;
// The panel slides in: click once it stands against the right edge.
const panel = document.querySelector('[data-testid=detalle]');
out.panel = !!(await esperar(() => Math.abs(panel.getBoundingClientRect().right - innerWidth) < 0.5, 20000));
await clicReal(panel.querySelector('button[aria-label=Copiar]'));
out.copiado = !!(await esperar(() => document.querySelector('[data-testid=copiado]'), 60000));
out.portapapeles = await esperar(() => call('get_config', { key: 'prueba_portapapeles' }), 60000);
return out;
")

echo "page: $shown"
SHOWN="$shown" node -e '
const assert = require("node:assert/strict");
const shown = JSON.parse(process.env.SHOWN);
assert.match(shown.linea, /^50,?000 de 50,?000 CFDIs · AAA010101AAA$/);
// The generator dates CFDI i on day i % 2000 at 10:00 plus i / 2000 minutes: 49999 is the newest.
assert.equal(shown.primera, "0000C34F-0000-4000-8000-00000000C34F");
assert.ok(shown.enDocumento > 0 && shown.enDocumento < 200, `rows in the document: ${shown.enDocumento}`);
// The oldest: day 0 at 00:00, CFDI 0.
assert.equal(shown.ultima, "00000000-0000-4000-8000-000000000000");
assert.equal(shown.detalle, shown.primera);
assert.equal(shown.panel, true);
assert.equal(shown.copiado, true);
assert.equal(shown.portapapeles, shown.primera);
'
echo "Facturas window test passed"
