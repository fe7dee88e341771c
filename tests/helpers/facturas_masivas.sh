# Shared by the Facturas window test and benchmark (sourced after processes.sh and start_display):
# runs the real window with a page script, fills its store with many CFDIs, and acts as the user's hand and an
# outside clipboard reader while the page script waits.
#   facturas_init WORK SRC EXE   sets the folders and the page helpers
#   facturas_llenar N            N CFDIs in one transaction; every one involves AAA010101AAA
#   facturas_pagina SCRIPT [CMD] runs SCRIPT (body of an async function), CMD beside it while the
#                                window is up; prints its JSON result.
#     While it runs: when the page sets the setting "prueba_clic" to "X Y", a real mouse click
#     lands there; once the X clipboard holds a UUID, it is stored as "prueba_portapapeles".

facturas_init() {
  F_WORK=$1 F_SRC=$2 F_EXE=$3
  mkdir -p "$F_WORK/.config"
  export XDG_DATA_HOME="$F_WORK/data" XDG_CACHE_HOME="$F_WORK/cache" HOME="$F_WORK" ASAN_OPTIONS=detect_leaks=0
  F_DB="$F_WORK/data/com.dorvex.desktop/dorvex.db"
}

facturas_llenar() {
  sqlite3 "$F_DB" ".timeout 5000" "
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1)
    INSERT INTO cfdi (uuid, tipo, estatus, version, fecha, fecha_timbrado, rfc_emisor, nombre_emisor, rfc_receptor,
                      nombre_receptor, uso_cfdi, subtotal, descuento, total, moneda, tipo_cambio, metodo_pago,
                      forma_pago, condiciones_pago, lugar_expedicion, serie, folio)
    SELECT printf('%08X-0000-4000-8000-%012X', i, i), CASE WHEN i % 10 = 0 THEN 'Nomina' ELSE 'Ingreso' END,
           'Vigente', '4.0',
           date('2019-01-01', '+' || (i % 2000) || ' days') || 'T' || printf('10:%02d:00', i / 2000),
           date('2019-01-01', '+' || (i % 2000) || ' days') || 'T12:00:00',
           CASE WHEN i % 2 = 0 THEN 'AAA010101AAA' ELSE printf('PRO%06dAB1', i % 997) END,
           CASE WHEN i % 2 = 0 THEN 'Mi Empresa SA de CV' ELSE 'Proveedor ' || (i % 997) || ' SA' END,
           CASE WHEN i % 2 = 0 THEN printf('CLI%06dAB1', i % 997) ELSE 'AAA010101AAA' END,
           CASE WHEN i % 2 = 0 THEN 'Cliente ' || (i % 997) || ' SC' ELSE 'Mi Empresa SA de CV' END,
           'G03', 1000 + i % 500, 0, (1000 + i % 500) * 1.16, 'MXN', 1, 'PUE', '03', NULL, '06000',
           CASE WHEN i % 3 = 0 THEN 'A' END, CAST(i AS TEXT)
    FROM n;"
}

facturas_pagina() {
  cat "$F_SRC/tests/helpers/facturas_masivas.js" - <<<"$1" >"$F_WORK/selftest.js"
  local beside=""
  if [ -n "${2:-}" ]; then
    "$2" &
    beside=$!
  fi
  DORVEX_SELFTEST_JS="$F_WORK/selftest.js" DB="$F_DB" EXE="$F_EXE" LOG="$F_WORK/log" \
    run_group "$F_WORK/mano.log" bash -c '
      "$EXE" >"$LOG" 2>&1 &
      app=$!
      clic=""
      while kill -0 "$app" 2>/dev/null; do
        if [ -z "$clic" ]; then
          clic=$(sqlite3 "$DB" ".timeout 5000" "SELECT valor FROM configuracion WHERE clave = '"'"'prueba_clic'"'"'" 2>/dev/null || true)
          if [[ $clic =~ ^[0-9]+\ [0-9]+$ ]]; then
            win=$(timeout 5 xdotool search --all --onlyvisible --pid "$app" --name "^Dorvex\$" 2>/dev/null | head -1)
            echo "click at $clic in window $win" >>"$LOG.mano"
            timeout 5 xdotool mousemove --window "$win" ${clic% *} ${clic#* } click 1 >>"$LOG.mano" 2>&1
          else
            clic=""
          fi
        fi
        v=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
        if [[ $v =~ ^[0-9A-F-]{36}$ ]]; then
          sqlite3 "$DB" ".timeout 5000" "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('"'"'prueba_portapapeles'"'"', '"'"'$v'"'"')" >/dev/null
          wait "$app" || true
          break
        fi
        sleep 0.2
      done
      wait "$app" 2>/dev/null || true' || true
  [ -z "$beside" ] || wait "$beside" || true
  [ -f "$F_WORK/log.mano" ] && cat "$F_WORK/log.mano" >&2
  if ! grep -m1 '^selftest: ' "$F_WORK/log" | sed 's/^selftest: //'; then
    echo "the page script gave no result; log:" >&2
    cat "$F_WORK/log" "$F_WORK/log.mano" >&2 2>/dev/null
    return 1
  fi
}
