#!/usr/bin/env bash
# Keystroke figure of the Facturas search box in the real window under Xvfb: the time from an
# input event to the next painted frame, per keystroke, with N CFDIs loaded and side by side with
# a baseline of 1,000. Not a test. Build the window without sanitizers first:
#   cmake -S . -B build/bench-ui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEX_BUILD_TESTS=OFF
#   cmake --build build/bench-ui --target dorvex -j4
#   bash bench/facturas_teclas.sh build/bench-ui [N]
set -euo pipefail
build=${1:?usage: facturas_teclas.sh BUILD_DIR [N]}
n=${2:-50000}
src=$(cd "$(dirname "$0")/.." && pwd)
exe="$build/dorvex"
[ -x "$exe" ] || { echo "missing $exe"; exit 1; }
DISPLAY_DEADLINE=900
. "$src/tests/helpers/processes.sh"
start_display
. "$src/tests/helpers/page_selftest.sh"
. "$src/tests/helpers/facturas_masivas.sh"

medir() {  # $1: CFDIs; prints the page's JSON figures
  local work
  work=$(mktemp -d)
  facturas_init "$work" "$src" "$exe"
  facturas_pagina "guardarFiel();
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return true;" release_once_stored >/dev/null
  facturas_llenar "$1"
  facturas_pagina "
const abierta = await abrirFacturas($1);
const input = document.querySelector('input[type=search]');
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
const cuadro = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const texto = 'proveedor 12';
const pasos = [...texto].map((_, i) => texto.slice(0, i + 1));
for (let i = texto.length - 1; i >= 0; i--) pasos.push(texto.slice(0, i));
const ms = [];
const js = [];
for (let vuelta = 0; vuelta < 3; vuelta++) {
  for (const p of pasos) {
    await cuadro();
    const t = performance.now();
    setter.call(input, p);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    js.push(performance.now() - t);
    await cuadro();
    ms.push(performance.now() - t);
  }
}
const crudo = ms.slice();
const peor = crudo.indexOf(Math.max(...crudo));
ms.sort((a, b) => a - b);
js.sort((a, b) => a - b);
const q = (f) => ms[Math.min(ms.length - 1, Math.floor(f * ms.length))];
return { cfdis: $1, primeraCarga: Math.round(abierta.ms), teclas: ms.length, mediana: q(0.5), p90: q(0.9), max: ms[ms.length - 1],
  scriptMediana: js[js.length >> 1], scriptMax: js[js.length - 1],
  peor: { tecla: peor, texto: pasos[peor % pasos.length], vuelta: Math.floor(peor / pasos.length) + 1 },
  maxSinPrimeraVuelta: Math.max(...crudo.slice(pasos.length)) };
"
  rm -rf "$work"
}

base=$(medir 1000)
grande=$(medir "$n")
BASE="$base" GRANDE="$grande" node -e '
const b = JSON.parse(process.env.BASE), g = JSON.parse(process.env.GRANDE);
const f = (x) => x.toFixed(1).padStart(7);
console.log("Facturas search box, ms from input event to next painted frame (" + g.teclas + " keystrokes)");
console.log("CFDIs      first load   median      p90      max");
for (const r of [b, g]) console.log(String(r.cfdis).padEnd(10), String(r.primeraCarga).padStart(10), f(r.mediana), f(r.p90), f(r.max));
console.log(`ratio ${g.cfdis}/${b.cfdis}: median ${(g.mediana / b.mediana).toFixed(2)}, p90 ${(g.p90 / b.p90).toFixed(2)}, max ${(g.max / b.max).toFixed(2)}`);
console.log(`max against the 100 ms budget: ${(g.max / 100).toFixed(2)}`);
for (const r of [b, g]) console.log(`${r.cfdis}: slowest keystroke "${r.peor.texto}" of round ${r.peor.vuelta}; max without the first round ${r.maxSinPrimeraVuelta.toFixed(1)} ms`);
for (const r of [b, g]) console.log(`${r.cfdis}: script part of a keystroke (React render included) median ${r.scriptMediana.toFixed(1)} ms, max ${r.scriptMax.toFixed(1)} ms`);
'
