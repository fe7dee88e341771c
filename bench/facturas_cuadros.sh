#!/usr/bin/env bash
# Does the Facturas screen keep painting while it takes in a large list? In the real window under
# Xvfb, the longest gap between two painted frames (requestAnimationFrame callbacks):
#   importar  a store of S CFDIs (default 3,000) on Facturas, then "Importar XMLs" of a folder of
#             N synthetic CFDIs (default 20,000), from the click until the header counts S + N,
#             the button reads "Importar XMLs" again and the banner shows, and 500 ms more: the
#             whole, while the command runs, and after it answers; also how many painted frames
#             showed the banner, the count and the button disagreeing. "frio" is the first
#             opening of Facturas in that window, before (see below).
#   abrir     a store of B CFDIs (default 100,000) filled while the window runs: Facturas opened
#             with no list in the page, until it has loaded the list ("Actualizar" enabled again),
#             and 500 ms more;
#   inicio    then the start screen, which loads the list too, until its last part has arrived,
#             and 1.5 s more;
#   abrir2    then Facturas again: it shows the list the start screen loaded and loads it anew.
# Target: no gap over 250 ms. Not a test. A baseline window build (e.g. the main branch) is
# measured side by side, the two alternating. The folder dialog is answered inside the page (its
# host call returns the folder), so no dialog is drawn; everything else is the real window.
# Under Xvfb GL is Mesa's software rasterizer, so the window draws the page without WebKit's
# compositor (which stopped painting for 0.3-1 s at each change of screen there, compiling shaders
# the first time a screen needed them). A baseline built before that change still uses it: the
# first opening of Facturas in a window ("frio") costs it about a second whatever the store holds,
# and so does the first import's banner. So "importar" follows an import of one file, and the
# large store of "abrir" is filled after Facturas has shown a few rows once: the figures measure
# the list, not the compiler. The longest gap between the page's own tasks goes to standard error.
#   cmake -S . -B build/bench-ui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEX_BUILD_TESTS=OFF
#   cmake --build build/bench-ui --target dorvex -j4
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_SHELL=OFF -DDORVEX_BUILD_TESTS=OFF
#   cmake --build build/bench --target cfdi_bench
#   bash bench/facturas_cuadros.sh build/bench-ui build/bench/bench/cfdi_bench [BASELINE_BUILD_DIR] [ROUNDS] [S] [N] [B]
set -euo pipefail
usage="usage: facturas_cuadros.sh BUILD_DIR CFDI_BENCH [BASELINE_BUILD_DIR] [ROUNDS] [S] [N] [B]"
build=${1:?$usage}
generator=${2:?$usage}
baseline=${3:-}
rounds=${4:-3}
store=${5:-3000}
n=${6:-20000}
big=${7:-100000}
src=$(cd "$(dirname "$0")/.." && pwd)
for b in "$build" ${baseline:+"$baseline"}; do [ -x "$b/dorvex" ] || { echo "missing $b/dorvex"; exit 1; }; done
DISPLAY_DEADLINE=1800
PAGE_DEADLINE=600
. "$src/tests/helpers/processes.sh"
start_display
. "$src/tests/helpers/page_selftest.sh"
. "$src/tests/helpers/facturas_masivas.sh"
root=$(mktemp -d)
at_exit rm -rf "$root"
# The imported CFDIs are the working RFC's own, as a user's folder would be.
"$generator" --generate "$root/xml" "$n" >/dev/null
find "$root/xml" -name '*.xml' -print0 | xargs -0 -P4 sed -i 's/EKU9003173C9/AAA010101AAA/'
mkdir "$root/xml-uno"
cp "$root/xml/cfdi-0.xml" "$root/xml-uno/"

# Page helpers: a frame recorder that also notes, per frame, the header line, the import button
# and the banner; the longest gap between frames inside [a, b], the bounds counting as frames.
recorder='
const cuadros = [];
let grabando = true;
const botonImportar = () => [...document.querySelectorAll("button")].find((b) => /Importar XMLs|Importando/.test(b.textContent));
const estado = () => [document.querySelector("[data-testid=linea-facturas]")?.textContent ?? "",
  botonImportar()?.textContent ?? "", document.querySelector("[role=status]")?.textContent ?? ""];
const cuadro = () => { cuadros.push([performance.now(), ...estado()]); if (grabando) requestAnimationFrame(cuadro); };
requestAnimationFrame(cuadro);
// Also the page tasks: a frame gap longer than the longest task gap was not the page
// script (the compositor, the other processes).
const tareas = [];
const canal = new MessageChannel();
canal.port1.onmessage = () => { tareas.push(performance.now()); if (grabando) setTimeout(() => canal.port2.postMessage(0), 1); };
canal.port2.postMessage(0);
const mayor = (marcas, a, b) => {
  const m = [a, ...marcas.filter((t) => t > a && t < b), b];
  let g = 0, en = 0;
  for (let i = 1; i < m.length; i++) if (m[i] - m[i - 1] > g) { g = m[i] - m[i - 1]; en = m[i - 1] - a; }
  return [Math.round(g), Math.round(en)];
};
const detalle = {};
const hueco = (a, b, nombre) => {
  const [g, en] = mayor(cuadros.map((c) => c[0]), a, b);
  if (nombre) detalle[nombre] = { cuadro: g, en, tarea: mayor(tareas, a, b)[0] };
  return g;
};
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
'

nuevo_almacen() {  # $1: window build, $2: CFDIs; leaves F_* set for facturas_pagina
  local work
  work=$(mktemp -d -p "$root")
  facturas_init "$work" "$src" "$1/dorvex"
  facturas_pagina "guardarFiel();
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return true;" release_once_stored >/dev/null
  if [ "$2" -gt 0 ]; then facturas_llenar "$2"; fi
}

importar() {  # $1: window build; prints the page's JSON figures
  nuevo_almacen "$1" "$store"
  facturas_pagina "$recorder
const dirPath = $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$root/xml");
const f0 = performance.now();
await abrirFacturas($store);
const f1 = performance.now();
const dialogo = '/ipc/' + encodeURIComponent('plugin:dialog|open');
const real = window.fetch;
let respuesta = 0, carpeta = dirPath + '-uno';
window.fetch = async (u, o) => {
  if (String(u).endsWith(dialogo)) return new Response(JSON.stringify(carpeta), { status: 200 });
  const r = await real.call(window, u, o);
  if (String(u).endsWith('/ipc/reimportar_directorio')) respuesta = performance.now();
  return r;
};
// An import of one file first: the banner is drawn once before the measured import.
botonImportar().click();
await esperar(() => estado()[2].includes('Importación completa'), 60000);
await pausa(1500);
carpeta = dirPath;
// The count to reach: the store's and the new ones the banner reports (a generated UUID may
// already be stored).
const nuevos = (s) => Number((/Importación completa: ([\d,]+) nuevos/.exec(s)?.[1] ?? '-1').replace(/,/g, ''));
const cuenta = (l, s) => l.includes(' de ' + ($store + nuevos(s)).toLocaleString('es-MX') + ' CFDIs');
const t0 = performance.now();
botonImportar().click();
const listo = () => { const [l, b, s] = estado(); return nuevos(s) > 0 && cuenta(l, s) && b === 'Importar XMLs'; };
await esperar(listo, 300000);
const t1 = performance.now();
await pausa(500);
grabando = false;
const final = estado()[2];
// From the first frame that shows the import running (until then the banner of the import before
// still shows).
const desde = cuadros.findIndex((c) => c[0] > t0 && c[2] === 'Importando…');
const hechos = cuadros.slice(desde).map(([, l, b, s]) => [cuenta(l, final), b === 'Importar XMLs', s.includes('Importación completa')]);
return { listo: listo(), frio: hueco(f0, f1, 'frio'), comandoMs: Math.round(respuesta - t0), paginaMs: Math.round(t1 - respuesta),
  hueco: hueco(t0, t1 + 500, 'importar'), huecoComando: hueco(t0, respuesta, 'comando'), huecoPagina: hueco(respuesta, t1 + 500, 'pagina'),
  desacuerdo: hechos.filter((h) => !(h[0] === h[1] && h[1] === h[2])).length, detalle };
"
}

# Fills the large store while the window runs, when the page asks (setting "prueba_llenar").
llenar_cuando_pida() {
  for _ in $(seq 1 1200); do
    [ "$(sqlite3 "$F_DB" ".timeout 5000" "SELECT valor FROM configuracion WHERE clave = 'prueba_llenar'" 2>/dev/null)" = go ] && break
    sleep 0.1
  done
  sqlite3 "$F_DB" ".timeout 5000" "DELETE FROM cfdi"
  facturas_llenar "$big"
  sqlite3 "$F_DB" ".timeout 5000" "UPDATE configuracion SET valor = 'hecho' WHERE clave = 'prueba_llenar'"
}

abrir() {  # $1: window build; prints the page's JSON figures
  # A few CFDIs to show while the window warms up (a baseline's compositor); the large store replaces them.
  nuevo_almacen "$1" 200
  facturas_pagina "$recorder
const ir = async (ruta) => (await esperar(() => document.querySelector('nav a[href=\"' + ruta + '\"]'), 20000)).click();
const actualizar = () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Actualizar');
const total = ($big).toLocaleString('es-MX');
const cargada = () => { const l = document.querySelector('[data-testid=linea-facturas]')?.textContent ?? '';
  return l.includes(' de ' + total + ' CFDIs') && actualizar() && !actualizar().disabled; };
// Facturas once, with a few rows: a baseline compositor's shaders for it are compiled here.
await ir('/facturas');
await esperar(() => actualizar() && !actualizar().disabled && document.querySelector('[data-testid=fila-cfdi]'), 20000);
await pausa(2000);
await ir('/');
await call('set_config', { key: 'prueba_llenar', value: 'go' });
while ((await call('get_config', { key: 'prueba_llenar' })) !== 'hecho') await pausa(200);
await pausa(1000);

const a0 = performance.now();
await ir('/facturas');
await esperar(cargada, 300000);
const a1 = performance.now();
await pausa(500);

// The list's answers (and parts) as they arrive.
let llegadas = 0;
const real = window.fetch;
window.fetch = async (u, o) => {
  const r = await real.call(window, u, o);
  if (/\/ipc\/obtener_cfdis|\/ipc-parte\//.test(String(u))) llegadas++;
  return r;
};
const partes = () => llegadas;
const antes = partes();
const i0 = performance.now();
await ir('/');
// Until no part has arrived for 600 ms after the first.
await esperar(() => partes() > antes, 60000);
let visto = partes(), quieto = performance.now();
await esperar(() => { if (partes() !== visto) { visto = partes(); quieto = performance.now(); } return performance.now() - quieto > 600; }, 300000);
const i1 = performance.now();
await pausa(1500);

const b0 = performance.now();
await ir('/facturas');
await esperar(() => actualizar() && actualizar().disabled, 20000);
await esperar(cargada, 300000);
const b1 = performance.now();
await pausa(500);
grabando = false;
return { listo: cargada(), detalle, abrirMs: Math.round(a1 - a0), huecoAbrir: hueco(a0, a1 + 500, 'abrir'),
  inicioMs: Math.round(i1 - i0), huecoInicio: hueco(i0, i1 + 1500, 'inicio'),
  abrir2Ms: Math.round(b1 - b0), huecoAbrir2: hueco(b0, b1 + 500, 'abrir2') };
" llenar_cuando_pida
}

echo "Facturas frame gaps (ms); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "importar: $n CFDIs into a store of $store; abrir, inicio, abrir2: a store of $big"
printf '%-9s %-5s | %-52s | %-46s | %s\n' build round "importar: gap (while cmd / after), ms cmd+page, mixed" "abrir / inicio / abrir2: gap (ms to loaded)" "frio"
for r in $(seq 1 "$rounds"); do
  for which in ${baseline:+baseline} new; do
    dir=$build
    [ "$which" = baseline ] && dir=$baseline
    a=$(importar "$dir")
    b=$(abrir "$dir")
    A="$a" B="$b" W="$which" R="$r" L="$(cut -d' ' -f1-3 /proc/loadavg)" node -e '
const a = JSON.parse(process.env.A), b = JSON.parse(process.env.B);
const imp = `${a.hueco} (${a.huecoComando} / ${a.huecoPagina}), ${a.comandoMs}+${a.paginaMs}, ${a.desacuerdo}${a.listo ? "" : " NOT DONE"}`;
const ab = `${b.huecoAbrir} (${b.abrirMs}) / ${b.huecoInicio} (${b.inicioMs}) / ${b.huecoAbrir2} (${b.abrir2Ms})${b.listo ? "" : " NOT DONE"}`;
console.log(`${process.env.W.padEnd(9)} ${process.env.R.padEnd(5)} | ${imp.padEnd(52)} | ${ab.padEnd(46)} | ${a.frio}   load ${process.env.L}`);
// Where each longest frame gap began (ms into its span) and the longest gap between page tasks.
console.error(process.env.W + " round " + process.env.R + ": " + JSON.stringify({ ...a.detalle, ...b.detalle }));'
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
