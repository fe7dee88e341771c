#!/usr/bin/env bash
# What the user sees in the real window under Xvfb, over a company's year of data with figures in
# the hundreds of millions (tests/helpers/anio_de_datos.js):
#   - at the opening size (1280×800) and at the minimum (900×600), no money figure or table header
#     is cut or runs into its neighbour, no button wraps, the columns a screen is read for are
#     whole and in view at 1280×800 without scrolling the page, and at 900×600 a table's first
#     column stays in view and its sideways scroll bar shows without scrolling down; at both sizes
#     a table scrolled sideways anywhere shows each figure whole or not at all
#     (tests/helpers/maquetacion.js, the same check the Chromium test runs);
#   - every text colour on every surface of every screen reads at 4.5:1 or more, measured on
#     screenshots of the window (tests/helpers/contraste.js finds the texts, xwd.js measures);
#     a drop-down's chosen text too, on the date picker and on the DIOT period;
#   - a payment CFDI ("XXX", no currency) says in words that it has no amount, in the grid and in
#     the drawer, where WebKit's formatter wrote "¤0.00";
#   - a right click offers only what fits the place: nothing on the page, editing in a text field
#     (without "Insert Emoji" and the Unicode control characters), copying on a selection (the
#     window's trace of its menu);
#   - a screen's address loaded directly is answered with the page;
#   - the download screen's banner of a request left unfinished, with its button "Importar XMLs
#     descargados", is whole at 900, 1280 and 1500 wide (the layout check, over a store of its own
#     with the SAT's test e.firma).
set -euo pipefail
build="$1"
source_dir="$2"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
for tool in Xvfb xdotool xwd sqlite3 node; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh test"; exit 1; }
done
fiel="${DORVEX_FIXTURES_DIR:-$source_dir/../shared/fixtures}/sat-peer/fake-fiel"
[ -f "$fiel/EKU9003173C9.cer" ] || { echo "missing the SAT's test e.firma in $fiel"; exit 1; }
source "$(dirname "$0")/helpers/processes.sh"
work=$(mktemp -d)
at_exit rm -rf "$work"
# Wide enough for the window at 1500 px.
SCREEN_SIZE=1600x1000
start_display
PAGE_TRIES=600
PAGE_DEADLINE=420
DISPLAY_DEADLINE=540
source "$(dirname "$0")/helpers/page_selftest.sh"
db="$work/data/com.dorvex.desktop/dorvex.db"
xwd_js="$source_dir/tests/helpers/xwd.js"
# A supplier of the year's data on the 69-B list, so Listas Negras has alerts to show.
printf 'No,RFC,Nombre del Contribuyente,Situación del contribuyente,Fecha de publicación\n1,PRO030303PR3,Arrendadora de Equipo Industrial SA de CV,Definitivo,01/02/2024\n' >"$work/69b.csv"

# A blinking caret in a focused field (Descarga's password) would keep a screenshot from ever
# holding still on a loaded machine; GTK, and WebKit with it, read this under the window's HOME.
mkdir -p "$work/.config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$work/.config/gtk-3.0/settings.ini"

# First start: the store, the list and the e.firma in local storage, which the second start restores.
run_page "
const call = async (op, args) => (await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) })).json();
const datos = $(cat "$source_dir/tests/helpers/anio_de_datos.js")
const cfdis = datos({ n: 300 });
const cer = '/home/contadora/Documentos/FIEL/AAA010101AAA/00001000000712345678.cer';
const key = '/home/contadora/Documentos/FIEL/AAA010101AAA/Claveprivada_FIEL_AAA010101AAA.key';
$(fiel_js AAA010101AAA 'Mi Empresa SA de CV' Moral cer key)
const n = await call('guardar_cfdis', { cfdis });
const lista = await call('importar_lista_negra', { tipo: '69-B', csvPath: '$work/69b.csv' });
// A screen's address loaded directly (a reload, a restarted web process) is the page itself.
const pagina = async (p) => { const r = await fetch(p); return [r.status, (await r.text()).includes('<div id=\"root\">')]; };
const rutas = [await pagina('/facturas'), await pagina('/reportes/x?y=1'), await fetch('/falta.js').then((r) => r.status, () => 'no encontrado')];
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return [n === cfdis.length, lista, rutas];
" release_once_stored
[ "$(cat "$work/result")" = '[true,1,[[200,true],[200,true],"no encontrado"]]' ] || { echo "filling the store gave $(cat "$work/result")"; exit 1; }

# WebKit draws in its own process and hands the frame to the window a little later: a screenshot
# counts once three taken in a row are the same.
capturar() {  # $1: window, $2: file
  local antes="" iguales=0
  for _ in $(seq 1 100); do
    # A busy X server may miss a round: the next one tries again.
    timeout 10 xwd -silent -id "$1" -out "$2" || { sleep 0.2; continue; }
    ahora=$(md5sum <"$2")
    if [ "$ahora" = "$antes" ]; then iguales=$((iguales + 1)); else iguales=0; fi
    [ "$iguales" -ge 2 ] && return 0
    antes=$ahora
    sleep 0.2
  done
  echo "the window never held still for a screenshot"
  return 1
}

# Measures every group of texts (the page's contraste.js) on a screenshot: each group's contrast
# is the best of its boxes. Exits 1 when a group reads under 4.5:1.
medir() {  # $1: groups (JSON), $2: screenshot, $3: result (JSON)
  GRUPOS="$1" XWD_FILE="$2" OUT="$3" XWD="$xwd_js" node -e '
const fs = require("node:fs");
const { readXwd, contrast } = require(process.env.XWD);
const img = readXwd(process.env.XWD_FILE);
const r = JSON.parse(fs.readFileSync(process.env.GRUPOS, "utf8")).map((g) => {
  const m = g.cajas.map((c) => contrast(img, ...c)).sort((a, b) => b.ratio - a.ratio)[0];
  return { clave: g.clave, muestra: g.muestra, ...m };
});
fs.writeFileSync(process.env.OUT, JSON.stringify(r));
process.exit(r.every((g) => g.ratio >= 4.5) ? 0 : 1);'
}

# The page asks through the setting 'prueba_pide'; this side does it and answers with the same
# text in 'prueba_hecho':
#   tamano W H         resize the window
#   captura NAME       take a screenshot
#   contraste NAME     take a screenshot and measure the text groups the page left in 'prueba_grupos'
#                      (a low reading is taken again a few times: a frame WebKit had not yet
#                      handed over is not a colour)
#   clic-derecho X Y   a right click there, then Escape
atender() {
  local hecho="" pide
  for _ in $(seq 1 3000); do
    pide=$(sqlite3 "$db" ".timeout 5000" "SELECT valor FROM configuracion WHERE clave = 'prueba_pide'" 2>/dev/null || true)
    if [ -n "$pide" ] && [ "$pide" != "$hecho" ]; then
      [ "$pide" = fin ] && return 0
      # Each step is tried again on the next round until it is done, so a slow X server or a
      # window still mapping never ends the test without a word.
      win=$(timeout 5 xdotool search --onlyvisible --name '^Dorvex$' 2>/dev/null | head -1 || true)
      if [ -z "$win" ]; then sleep 0.1; continue; fi
      case "$pide" in
        tamano*)
          read -r _ w h <<<"$pide"
          timeout 5 xdotool windowsize "$win" "$w" "$h" || { sleep 0.1; continue; }
          ;;
        captura*) capturar "$win" "$work/${pide#captura }.xwd" ;;
        contraste*)
          nombre=${pide#contraste }
          sqlite3 "$db" ".timeout 5000" "SELECT valor FROM configuracion WHERE clave = 'prueba_grupos'" >"$work/$nombre.grupos"
          for intento in 1 2 3 4 5; do
            capturar "$win" "$work/$nombre.xwd"
            medir "$work/$nombre.grupos" "$work/$nombre.xwd" "$work/$nombre.contraste" && break
            [ "$intento" = 5 ] || sleep 1
          done
          ;;
        clic-derecho*)
          read -r _ x y <<<"$pide"
          timeout 5 xdotool mousemove --window "$win" "$x" "$y" click 3 || { sleep 0.1; continue; }
          sleep 0.5
          timeout 5 xdotool key Escape || true
          ;;
      esac
      sqlite3 "$db" ".timeout 5000" "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('prueba_hecho', '$pide')" ||
        continue
      hecho=$pide
    fi
    sleep 0.1
  done
  echo "the page never finished asking"
  return 1
}

export DORVEX_TRACE_MENU=1
run_page "
const revisar = $(cat "$source_dir/tests/helpers/maquetacion.js")
const contraste = $(cat "$source_dir/tests/helpers/contraste.js")
const call = async (op, args) => (await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) })).json();
const pedir = async (texto) => {
  await call('set_config', { key: 'prueba_pide', value: texto });
  while ((await call('get_config', { key: 'prueba_hecho' })) !== texto) await new Promise((r) => setTimeout(r, 50));
};
const set = (el, value) => {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, value);
  el.dispatchEvent(new Event('change', { bubbles: true }));
};
const go = (path) => { history.pushState({}, '', path); dispatchEvent(new PopStateEvent('popstate')); };
const q = (s) => document.querySelector(s);
const qa = (s) => [...document.querySelectorAll(s)];
const texto = (id) => q('[data-testid=\"' + id + '\"]')?.textContent ?? '';
const boton = (t) => qa('main button').find((b) => b.textContent.trim() === t);
const fotogramas = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r)); };
// The longest figures lie in last month, the DIOT's period: the yearly screens are set to its year.
const hoy = new Date();
const ANIO = String(new Date(hoy.getFullYear(), hoy.getMonth() - 1, 1).getFullYear());
const enElAnio = () => {
  const s = q('select[data-testid=selector-anio]');
  if (!s || ![...s.options].some((o) => o.value === ANIO)) return false;
  if (s.value !== ANIO) set(s, ANIO);
  return true;
};
const MILLONES = /\\\$[1-9]\\d\\d,\\d{3},\\d{3}\\.\\d\\d/;
const datos = $(cat "$source_dir/tests/helpers/anio_de_datos.js")
const N = datos({ n: 300 }).length.toLocaleString('es-MX');
const PANTALLAS = [
  ['/', () => texto('resumen-mes').includes('\$'), []],
  ['/facturas', () => texto('linea-facturas').startsWith(N + ' de ' + N + ' CFDIs'), ['Fecha', 'Emisor', 'Receptor', 'Total']],
  ['/reportes', () => enElAnio() && /-\\\$[1-9]\\d\\d,/.test(texto('tabla-iva')),
    ['Mes', 'Ingresos', 'Gastos', 'IVA Trasladado', 'IVA Acreditable', 'IVA Neto']],
  ['/conciliacion', () => enElAnio() && texto('tabla-conciliacion').includes('\$443,210,987.65'), ['Total', 'Pagado', 'Saldo']],
  ['/nomina', () => enElAnio() && MILLONES.test(texto('tabla-nomina')), ['Neto']],
  ['/nomina', () => {
    const b = qa('main [role=tab]').find((e) => e.textContent === 'Por trabajador');
    if (b && b.getAttribute('aria-selected') !== 'true') b.click();
    return qa('[data-testid=tabla-nomina] th').length === 9 && MILLONES.test(texto('tabla-nomina'));
  }, ['Neto']],
  ['/diot', () => /9\\d\\d,\\d{3},\\d{3}/.test(texto('tabla-diot')), ['RFC / Proveedor', 'Total ops.', 'IVA 16%']],
];
const CON_BARRA = ['/facturas', '/reportes', '/conciliacion', '/nomina'];
const out = { tamanos: {}, maquetacion: {}, desplazadas: {}, contraste: [], cajas: {} };
await until(() => q('nav a'));
for (const [w, h] of [[1280, 800], [900, 600]]) {
  if (innerWidth !== w || innerHeight !== h) await pedir('tamano ' + w + ' ' + h);
  out.tamanos[w] = [await until(() => innerWidth === w && innerHeight === h), innerWidth, innerHeight];
  for (const [i, [ruta, listo, claves]] of PANTALLAS.entries()) {
    if (PANTALLAS[i - 1]?.[0] !== ruta) go(ruta);
    const ok = await until(listo);
    await fotogramas(2);
    const r = ok ? await revisar(w === 1280 ? { claves, sinDesplazarPagina: ruta !== '/', desplazar: ruta !== '/' }
      : { primeraColumna: true, barraLateral: CON_BARRA.includes(ruta), desplazar: ruta !== '/' })
      : { fallas: ['sin datos'] };
    out.maquetacion[w + ' ' + i + ' ' + ruta] = r.fallas;
    out.desplazadas[w + ' ' + i + ' ' + ruta] = r.desplazadas;
  }
}

// Every text on the screens, at the opening size: each screen and the states that show texts of
// their own, scrolled to its end as well when it is longer than the window.
await pedir('tamano 1280 800');
await until(() => innerWidth === 1280);
const medir = async (nombre) => {
  const main = q('main');
  for (const abajo of [false, true]) {
    if (abajo && main.scrollHeight <= main.clientHeight + 1) break;
    main.scrollTop = abajo ? main.scrollHeight : 0;
    await fotogramas(10);
    await call('set_config', { key: 'prueba_grupos', value: JSON.stringify(contraste({}).grupos) });
    await pedir('contraste ' + nombre + (abajo ? '-abajo' : ''));
    out.contraste.push(nombre + (abajo ? '-abajo' : ''));
  }
  main.scrollTop = 0;
};
const ESTADOS = [
  ['facturas', '/facturas', () => qa('[data-testid=fila-cfdi]').length > 5],
  ['detalle', null, () => { q('[data-testid=fila-cfdi]').click(); return true; },
    () => q('[aria-label^=\"Conceptos\"]')],
  ['inicio', '/', () => texto('resumen-mes').includes('\$')],
  ['descarga', '/descarga', () => q('#password-validar')],
  ['descarga-agregar', null, () => { boton('Agregar otra e.firma')?.click(); return q('#ruta-cer'); },
    () => { boton('Validar FIEL')?.click(); return q('[role=alert]'); }],
  ['reportes', '/reportes', () => enElAnio() && /-\\\$[1-9]/.test(texto('tabla-iva'))],
  ['canceladas', null, () => { qa('main [role=tab]').find((t) => t.textContent === 'Canceladas')?.click(); return q('[data-testid=tabla-canceladas]'); }],
  ['conciliacion', '/conciliacion', () => enElAnio() && texto('tabla-conciliacion').includes('\$443,210,987.65')],
  ['nomina', '/nomina', () => enElAnio() && MILLONES.test(texto('tabla-nomina'))],
  ['diot', '/diot', () => /9\\d\\d,\\d{3},\\d{3}/.test(texto('tabla-diot'))],
  ['alertas', '/listas', () => texto('tabla-alertas').includes('PRO030303PR3')],
  ['listas', null, () => { qa('main [role=tab]').find((t) => t.textContent === 'Gestionar listas')?.click(); return q('[data-testid=tarjeta-69-B]'); }],
  ['exportar', '/exportar', () => q('[data-testid=campo-rfc]')],
  ['exportar-sin-rfc', null, () => {
    const i = q('[data-testid=campo-rfc]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '');
    i.dispatchEvent(new Event('input', { bubbles: true }));
    return i.value === '';
  }, () => { boton('Exportar Conceptos (Filas)')?.click(); return q('[role=alert]'); }],
  ['configuracion', '/config', () => q('main input')],
];
for (const [nombre, ruta, ...pasos] of ESTADOS) {
  if (ruta) go(ruta);
  let ok = true;
  for (const paso of pasos) ok = ok && (await until(paso)) !== null;
  if (!ok) { out.contraste.push(nombre + ': sin datos'); continue; }
  await medir(nombre);
  if (nombre === 'detalle') { dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); await until(() => !q('[aria-label^=\"Conceptos\"]')); }
}

// A payment CFDI ("XXX", no currency): its total in words, in the grid and in the drawer.
go('/facturas');
set(await until(() => q('main select[aria-label=Tipo]')), 'Pago');
const filasPago = () => qa('[data-testid=fila-cfdi]');
await until(() => filasPago().length > 0 && filasPago().every((f) => f.cells[1].textContent === 'Pago'));
out.pago = { totales: [...new Set(filasPago().map((f) => f.cells[5].textContent))] };
filasPago()[0].click();
await until(() => q('[aria-label^=\"Conceptos\"]'));
out.pago.importes = q('[aria-label=Importes]').innerText;
out.pago.signos = /¤|XXX/.test(q('[data-testid=detalle]').textContent);
dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
await until(() => !q('[aria-label^=\"Conceptos\"]'));

// A right click: on a heading, in a text field, and on a selection.
go('/reportes');
const campo = await until(() => q('[data-testid=campo-rfc]'));
const centro = (el) => { const r = el.getBoundingClientRect(); return Math.round(r.left + 12) + ' ' + Math.round(r.top + r.height / 2); };
await pedir('clic-derecho ' + centro(q('main h1')));
await pedir('clic-derecho ' + centro(campo));
document.activeElement?.blur();
getSelection().selectAllChildren(q('main h1'));
await pedir('clic-derecho ' + centro(q('main h1')));

// The drop-downs, each with a choice made: their boxes go to the other side with the screenshot.
const cajas = (sel) => qa(sel).map((e) => {
  const r = e.getBoundingClientRect();
  // Inside the border, without the chevron at the right.
  return [Math.round(r.left + 3), Math.round(r.top + 3), Math.round(r.width - 30), Math.round(r.height - 6)];
});
go('/reportes');
(await until(() => qa('[role=tab]').find((t) => t.textContent === 'Canceladas'))).click();
await until(() => qa('select[title=Día]').length === 2);
set(q('select[title=Día]'), '15'); set(q('select[title=Mes]'), '03'); set(q('select[title=Año]'), '2024');
await until(() => q('select[title=Año]').value === '2024');
await fotogramas(2);
out.cajas.fecha = cajas('main select[title=Día], main select[title=Mes], main select[title=Año]').slice(0, 3);
await pedir('captura fecha');
go('/diot');
const periodo = await until(() => q('[data-testid=selector-periodo] select[title=Año]'));
set(q('[data-testid=selector-periodo] select[title=Mes]'), '03');
set(periodo, '2024');
await until(() => periodo.value === '2024');
await fotogramas(2);
out.cajas.periodo = cajas('[data-testid=selector-periodo] select');
await pedir('captura periodo');
await call('set_config', { key: 'prueba_pide', value: 'fin' });
return out;
" atender
result=$(cat "$work/result")
echo "$result"

RESULT="$result" WORK="$work" XWD="$xwd_js" node -e '
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { readXwd, contrast } = require(process.env.XWD);
const r = JSON.parse(process.env.RESULT);
assert.deepEqual(r.tamanos, { 1280: [true, 1280, 800], 900: [true, 900, 600] });
assert.equal(Object.keys(r.maquetacion).length, 14);
for (const [pantalla, fallas] of Object.entries(r.maquetacion)) assert.deepEqual(fallas, [], pantalla);
// The grid is wider than what 900 px leave it: it was scrolled through.
assert.equal(r.desplazadas["900 1 /facturas"], 1);

// Each colour on each surface, the lowest reading of it over the screens, lowest first.
const colores = new Map();
for (const nombre of r.contraste) {
  assert.ok(!nombre.includes(":"), nombre);
  for (const g of JSON.parse(fs.readFileSync(`${process.env.WORK}/${nombre}.contraste`, "utf8"))) {
    const k = `${g.text} en ${g.background}`;
    if (!colores.has(k) || colores.get(k).ratio > g.ratio) colores.set(k, { ...g, pantalla: nombre });
  }
}
const lista = [...colores.values()].sort((a, b) => a.ratio - b.ratio);
console.log(`${r.contraste.length} screenshots, ${lista.length} text colours on their surfaces; the lowest:`);
for (const g of lista.slice(0, 12)) console.log(`  ${g.ratio.toFixed(2)}  rgb(${g.text}) on rgb(${g.background})  ${g.pantalla}: "${g.muestra}"`);
for (const g of lista) assert.ok(g.ratio >= 4.5, `${g.pantalla}: "${g.muestra}" ${g.clave}: ${g.ratio}`);
assert.ok(lista.length > 40, `only ${lista.length} colours measured`);

// A payment CFDI says it has no amount of its own, never "¤0.00".
assert.deepEqual(r.pago.totales, ["Sin importe (pago)"]);
assert.match(r.pago.importes.trim(), /^importes\nTotal\nSin importe \(pago\)$/i);
assert.equal(r.pago.signos, false);

for (const [nombre, n] of [["fecha", 3], ["periodo", 2]]) {
  assert.equal(r.cajas[nombre].length, n, nombre);
  const img = readXwd(`${process.env.WORK}/${nombre}.xwd`);
  for (const caja of r.cajas[nombre]) {
    const c = contrast(img, ...caja);
    assert.ok(c.ratio >= 4.5, `${nombre} ${caja}: ${JSON.stringify(c)}`);
  }
}
'
# The menus the window let show, in the order of the three right clicks.
mapfile -t menus < <(grep '^menu: ' "$work/log" | sed 's/^menu: //')
echo "menus: ${menus[*]/%/ |}"
[ "${#menus[@]}" = 3 ] || { echo "expected three menus"; exit 1; }
[ "${menus[0]}" = "(ninguno)" ] || { echo "a heading offered a menu: ${menus[0]}"; exit 1; }
# Editing only: no "Insert Emoji" (English in a Spanish menu), no Unicode control characters.
[ "${menus[1]}" = "cortar copiar pegar borrar seleccionar-todo" ] || { echo "a text field offered: ${menus[1]}"; exit 1; }
[ "${menus[2]}" = "copiar" ] || { echo "a selection offered: ${menus[2]}"; exit 1; }

# The banner of a request left unfinished whose packages are all on disk, in a store of its own:
# the SAT's test e.firma (its password checked by the core) and the request, then the banner at
# each width. Its line, beside "Importar XMLs descargados" and "Ignorar", is read whole.
work="$work/banner"
mkdir -p "$work"
db="$work/data/com.dorvex.desktop/dorvex.db"
js_string() { node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$1"; }
run_page "
const call = async (op, args) => (await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) })).json();
$(fiel_js EKU9003173C9 'ESCUELA KEMPER URGATE SA DE CV' Moral "$(js_string "$fiel/EKU9003173C9.cer")" "$(js_string "$fiel/EKU9003173C9.key")")
const paquete = (orden) => ({ id_paquete: 'P' + orden, orden, estado: 'Descargado', xmls: 100, motivo: '' });
const r = [
  await call('guardar_solicitud', { id: 'R-PENDIENTE', rfc: 'EKU9003173C9', tipo: 'recibidos',
    fechaInicio: '2026-11-01T00:00:00', fechaFin: '2026-11-30T23:59:59', destinoDir: '' }),
  await call('actualizar_solicitud', { id: 'R-PENDIENTE', estado: 'Descargando', totalPaquetes: 2,
    paquetesDescargados: 2, xmlsProcesados: 200, paquetes: [paquete(1), paquete(2)] }),
];
while ((await call('get_config', { key: 'selftest' })) !== 'guardado') await new Promise((r) => setTimeout(r, 100));
return r;
" release_once_stored
[ "$(cat "$work/result")" = '[null,null]' ] || { echo "storing the request gave $(cat "$work/result")"; exit 1; }

run_page "
const revisar = $(cat "$source_dir/tests/helpers/maquetacion.js")
const call = async (op, args) => (await fetch('/ipc/' + op, { method: 'POST', body: JSON.stringify(args) })).json();
const pedir = async (texto) => {
  await call('set_config', { key: 'prueba_pide', value: texto });
  while ((await call('get_config', { key: 'prueba_hecho' })) !== texto) await new Promise((r) => setTimeout(r, 50));
};
const q = (s) => document.querySelector(s);
const boton = (t) => [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === t);
const fotogramas = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r)); };
await until(() => q('nav a'));
history.pushState({}, '', '/descarga');
dispatchEvent(new PopStateEvent('popstate'));
const campo = await until(() => q('#password-validar'));
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(campo, $(js_string "$(tr -d '
' <"$fiel/EKU9003173C9-password.txt")"));
campo.dispatchEvent(new Event('input', { bubbles: true }));
(await until(() => boton('Validar') && !boton('Validar').disabled && boton('Validar'))).click();
const banner = await until(() => boton('Importar XMLs descargados') && q('[data-testid=banner-pendiente]'));
const out = { texto: banner?.innerText ?? '', tamanos: {}, fallas: {} };
for (const [w, h] of [[900, 600], [1280, 800], [1500, 900]]) {
  await pedir('tamano ' + w + ' ' + h);
  await until(() => innerWidth === w && innerHeight === h);
  out.tamanos[w] = [innerWidth, innerHeight];
  await fotogramas(2);
  out.fallas[w] = banner ? (await revisar({})).fallas : ['sin banner'];
}
await call('set_config', { key: 'prueba_pide', value: 'fin' });
return out;
" atender
echo "banner: $(cat "$work/result")"
RESULT="$(cat "$work/result")" node -e '
const assert = require("node:assert/strict");
const r = JSON.parse(process.env.RESULT);
assert.match(r.texto, /recibidos · 01\/11\/2026 – 30\/11\/2026 · Estado: Descargando/);
assert.deepEqual(r.tamanos, { 900: [900, 600], 1280: [1280, 800], 1500: [1500, 900] });
assert.deepEqual(r.fallas, { 900: [], 1280: [], 1500: [] });
'
echo "layout, contrast and menu window test passed"
