/*
 * Reads two listings from SQLite, PPD invoices with their payment state and cancelled CFDIs, and
 * turns their rows into JSON. For each listing a filter function builds the WHERE conditions
 * together with the values to bind, the query function sets that text between a fixed head and
 * tail, and a row reader fills the struct. Columns are read by position, so the SELECT list and
 * the reader's indexes must change together. In the same way, the order of a filter's values must
 * follow the order of its placeholders.
 */
#include "support/reports/conciliacion.h"

#include <string_view>

#include "support/reports/rows.h"

namespace dorvex::reports {

namespace {

// Only payments of receipts that are still 'Vigente' count: a cancelled receipt paid nothing.
// The invoice's exchange rate comes last, for the page's sums in pesos.
constexpr std::string_view kConciliacionHead = R"SQL(
SELECT
    c.uuid,
    c.fecha,
    COALESCE(c.serie,''),
    COALESCE(c.folio,''),
    c.rfc_emisor,
    c.nombre_emisor,
    c.rfc_receptor,
    c.nombre_receptor,
    c.total,
    c.moneda,
    COALESCE(SUM(pd.imp_pagado), 0)       AS total_pagado,
    COALESCE(
        (SELECT pd2.imp_saldo_insoluto
         FROM pago_documento pd2
         JOIN cfdi p2 ON p2.uuid = pd2.uuid_cfdi_pago AND p2.estatus = 'Vigente'
         WHERE pd2.uuid_doc = c.uuid
         ORDER BY pd2.fecha_pago DESC, pd2.num_parcialidad DESC
         LIMIT 1),
        c.total
    ) AS saldo_insoluto,
    COUNT(pd.id)                           AS num_pagos,
    COALESCE(MAX(pd.fecha_pago), '')       AS ultimo_pago,
    c.tipo_cambio
FROM cfdi c
LEFT JOIN pago_documento pd ON pd.uuid_doc = c.uuid
    AND EXISTS (SELECT 1 FROM cfdi p WHERE p.uuid = pd.uuid_cfdi_pago AND p.estatus = 'Vigente')
WHERE )SQL";
// Grouping folds the joined payments into one row per invoice uuid. An invoice without payments
// survives the LEFT JOIN as a row of NULLs, which gives a paid sum of 0, a count of 0 and its own
// total as the balance.
constexpr std::string_view kConciliacionTail = R"SQL(
GROUP BY c.uuid
ORDER BY c.fecha DESC
)SQL";

// The head ends at WHERE, so a filter's text must open with a bare condition and only the later
// ones begin with AND. A NULL exchange rate becomes 1 here in the SQL, so the reader takes that
// column without a NULL check.
constexpr std::string_view kCanceladasHead = R"SQL(
SELECT c.uuid, c.fecha, c.tipo,
    COALESCE(c.serie,''), COALESCE(c.folio,''),
    c.rfc_emisor, c.nombre_emisor,
    c.rfc_receptor, c.nombre_receptor,
    c.subtotal, c.total, c.moneda,
    COALESCE(c.metodo_pago,''),
    COALESCE(c.tipo_cambio, 1)
FROM cfdi c
WHERE )SQL";
constexpr std::string_view kCanceladasTail = "\nORDER BY c.fecha DESC\n";

// Threshold of one cent for the payment state.
constexpr double kCent = 0.01;

// Removes the suffix as often as it ends the text. The suffix must not be empty: any text ends
// with the empty one, and the loop would not finish.
std::string strip_trailing(std::string s, std::string_view suffix) {
    while (s.ends_with(suffix)) s.resize(s.size() - suffix.size());
    return s;
}

// Either party is `rfc`, when one is given.
void add_rfc(SqlFilter& f, const std::string& rfc) {
    if (rfc.empty()) return;
    // The parentheses hold the OR together. AND binds tighter, so without them an invoice received
    // by this RFC would match whatever its other conditions say.
    f.sql += " AND (c.rfc_emisor = ? OR c.rfc_receptor = ?)";
    // Pushed twice because each anonymous placeholder takes its own value.
    f.values.push_back(rfc);
    f.values.push_back(rfc);
}

}  // namespace

Json to_json(ConciliacionRow&& r) {
    return JsonRecord(16)
        .put("uuid_ppd", std::move(r.uuid_ppd))
        .put("fecha", std::move(r.fecha))
        .put("serie", std::move(r.serie))
        .put("folio", std::move(r.folio))
        .put("rfc_emisor", std::move(r.rfc_emisor))
        .put("nombre_emisor", std::move(r.nombre_emisor))
        .put("rfc_receptor", std::move(r.rfc_receptor))
        .put("nombre_receptor", std::move(r.nombre_receptor))
        .put("total", r.total)
        .put("moneda", std::move(r.moneda))
        .put("tipo_cambio", r.tipo_cambio)
        .put("total_pagado", r.total_pagado)
        .put("saldo_insoluto", r.saldo_insoluto)
        .put("num_pagos", r.num_pagos)
        .put("ultimo_pago", std::move(r.ultimo_pago))
        .put("estado", std::move(r.estado))
        .take();
}

// Works on a copy, which the moving overload may empty, so the caller's row stays whole and the
// keys are listed in one place.
Json to_json(const ConciliacionRow& r) { return to_json(ConciliacionRow(r)); }

Json to_json(CfdiCancelado&& r) {
    return JsonRecord(14)
        .put("uuid", std::move(r.uuid))
        .put("fecha", std::move(r.fecha))
        .put("tipo", std::move(r.tipo))
        .put("serie", std::move(r.serie))
        .put("folio", std::move(r.folio))
        .put("rfc_emisor", std::move(r.rfc_emisor))
        .put("nombre_emisor", std::move(r.nombre_emisor))
        .put("rfc_receptor", std::move(r.rfc_receptor))
        .put("nombre_receptor", std::move(r.nombre_receptor))
        .put("subtotal", r.subtotal)
        .put("total", r.total)
        .put("moneda", std::move(r.moneda))
        .put("tipo_cambio", r.tipo_cambio)
        .put("metodo_pago", std::move(r.metodo_pago))
        .take();
}

Json to_json(const CfdiCancelado& r) { return to_json(CfdiCancelado(r)); }

SqlFilter conciliacion_filter(const std::string& rfc, const std::string& anio) {
    // "+" keeps the planner off the status and type indexes, which nearly every row shares: the
    // RFC indexes drive when an RFC is given.
    SqlFilter f{"+c.estatus = 'Vigente' AND +c.tipo = 'Ingreso' AND c.metodo_pago = 'PPD'", {}};
    add_rfc(f, rfc);
    if (!anio.empty()) {
        // The year is compared as text, so it must be given with four digits, such as "2024". A
        // fecha that SQLite can't read as a date yields NULL and drops out of the list.
        f.sql += " AND strftime('%Y', c.fecha) = ?";
        f.values.push_back(anio);
    }
    return f;
}

SqlFilter canceladas_filter(const std::string& rfc, const std::string& fecha_inicio, const std::string& fecha_fin) {
    SqlFilter f{"c.estatus = 'Cancelado'", {}};
    add_rfc(f, rfc);
    if (!fecha_inicio.empty()) {
        // Dates compare as text: "2024-01-01" sorts before "2024-01-01T08:00:00", so a bare start
        // date takes in its whole day.
        f.sql += " AND c.fecha >= ?";
        f.values.push_back(fecha_inicio);
    }
    if (!fecha_fin.empty()) {
        f.sql += " AND c.fecha <= ?";
        // A bare end date would sort before the times of its own day and lose them. Both
        // "2024-01-31" and "2024-01-31T00:00:00" become "2024-01-31T23:59:59"; an end that already
        // has that time is stripped first, so it isn't added twice.
        f.values.push_back(strip_trailing(strip_trailing(fecha_fin, "T00:00:00"), "T23:59:59") + "T23:59:59");
    }
    return f;
}

Result<std::vector<ConciliacionRow>> read_conciliacion_ppd(Statement& st) {
    return read_all<ConciliacionRow>(st, [](Statement& s) -> Result<ConciliacionRow> {
        ConciliacionRow r;
        RowReader row(s);
        row.text(0, r.uuid_ppd)
            .text(1, r.fecha)
            .text(2, r.serie)
            .text(3, r.folio)
            .text(4, r.rfc_emisor)
            .text(5, r.nombre_emisor)
            .text(6, r.rfc_receptor)
            .text(7, r.nombre_receptor)
            .real(8, r.total)
            .text(9, r.moneda)
            .real(10, r.total_pagado)
            .real(11, r.saldo_insoluto)
            .u32(12, r.num_pagos)
            .text(13, r.ultimo_pago);
        // The exchange rate, where the statement has it; NULL is no stated rate.
        if (sqlite3_column_count(s.raw()) > 14 && sqlite3_column_type(s.raw(), 14) != SQLITE_NULL)
            row.real(14, r.tipo_cambio);
        // Checked before the state is worked out, so a failed read never yields a row with an
        // estado based on default figures.
        if (auto ok = row.status(); !ok) return ok.take_error();
        // The balance is tested first, so an invoice with nothing left to pay is "Pagado" even
        // when no payment is recorded, as with a total of 0. For a total of 1000: no payments
        // leave a balance of 1000 and 0 paid, "Pendiente"; 400 paid with 600 left is "Parcial".
        r.estado = r.saldo_insoluto <= kCent ? "Pagado" : r.total_pagado <= kCent ? "Pendiente" : "Parcial";
        return r;
    });
}

Result<std::vector<ConciliacionRow>> conciliacion_ppd(sqlite3* db, const std::string& rfc, const std::string& anio) {
    SqlFilter f = conciliacion_filter(rfc, anio);
    std::string sql = std::string(kConciliacionHead) + f.sql + std::string(kConciliacionTail);
    auto st = prepare_bound(db, sql, f.values);
    if (!st) return st.take_error();
    return read_conciliacion_ppd(*st);
}

Result<std::vector<CfdiCancelado>> canceladas(sqlite3* db, const std::string& rfc, const std::string& fecha_inicio,
                                              const std::string& fecha_fin) {
    SqlFilter f = canceladas_filter(rfc, fecha_inicio, fecha_fin);
    std::string sql = std::string(kCanceladasHead) + f.sql + std::string(kCanceladasTail);
    return query_all<CfdiCancelado>(db, sql, f.values, [](Statement& s) -> Result<CfdiCancelado> {
        CfdiCancelado r;
        RowReader row(s);
        row.text(0, r.uuid)
            .text(1, r.fecha)
            .text(2, r.tipo)
            .text(3, r.serie)
            .text(4, r.folio)
            .text(5, r.rfc_emisor)
            .text(6, r.nombre_emisor)
            .text(7, r.rfc_receptor)
            .text(8, r.nombre_receptor)
            .real(9, r.subtotal)
            .real(10, r.total)
            .text(11, r.moneda)
            .text(12, r.metodo_pago)
            .real(13, r.tipo_cambio);
        if (auto ok = row.status(); !ok) return ok.take_error();
        return r;
    });
}

}  // namespace dorvex::reports
