# Sourced after processes.sh by the tests that run a page script in the real window: the script's
# result comes back through the log, and the e.firma list in local storage can be waited for.
# Needs $work (the test's work folder) and start_display already run.
#
#   PAGE_TRIES     how many 50 ms rounds until() waits (default 200)
#   PAGE_DEADLINE  seconds one window may live (default 120)
#   run_page SCRIPT [COMMAND]  runs SCRIPT (body of an async function) in the window, COMMAND while
#                              it is up; leaves the script's JSON result in $work/result
#   release_once_stored        once the e.firma list is on disk, lets the page script finish
#   fiel_js RFC NOMBRE TIPO CER KEY  page lines that keep one e.firma in local storage, as the
#                              e.firma screen does (CER and KEY are JavaScript expressions)

# React renders after the load event: page scripts first wait for an element with until().
until_js="const until = async (f) => { for (let i = 0; i < ${PAGE_TRIES:-200}; i++) { const v = f(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } return null; };"

fiel_js() {
  cat <<EOF
const fiel = { rfc: '$1', rfc_representante: null, nombre: '$2', tipo: '$3',
  fecha_vencimiento: 'Mon, 15 Jan 2029 12:00:00 +0000', vigente: true };
localStorage.setItem('dorvex-fiel-v2', JSON.stringify({ state: { fieles: [{ id: 'f1', fielInfo: fiel, cerPath: $4,
  keyPath: $5 }], fielActivaId: 'f1', fielInfo: fiel, cerPath: $4, keyPath: $5, rfcActivo: '$1' }, version: 0 }));
EOF
}

run_page() {
  printf '%s\n%s' "$until_js" "$1" >"$work/selftest.js"
  DISPLAY_DEADLINE=${PAGE_DEADLINE:-120} start_app "$work/log" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    HOME="$work" DORVEX_SELFTEST_JS="$work/selftest.js"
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
