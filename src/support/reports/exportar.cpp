/*
 * Builds three exports over the stored CFDIs by joining SQL text: a head that ends inside its
 * WHERE clause, an RFC and year suffix that may be empty, and an ORDER BY tail. The suffix and the
 * values for its placeholders travel together in one SqlFilter, and the statement is prepared and
 * bound before a reader turns its rows into structs. The readers take columns by position, so a
 * SELECT list and its reader have to change together. Overloads of to_json then turn a struct into
 * a JSON record. An error while preparing or reading goes back to the caller in place of the list.
 */
#include "support/reports/exportar.h"

#include <string_view>

namespace dorvex::reports {

namespace {

// "+c.estatus" keeps the planner off the status index, which every current row shares: the RFC
// indexes (or a scan) pick the CFDIs and the child tables are reached through their uuid index.
constexpr std::string_view kConceptosHead = R"SQL(
SELECT
    c.uuid, c.fecha, c.tipo, c.estatus,
    COALESCE(c.serie,''), COALESCE(c.folio,''),
    c.rfc_emisor, c.nombre_emisor,
    c.rfc_receptor, c.nombre_receptor,
    c.moneda, c.tipo_cambio,
    con.clave_prod_serv, con.descripcion,
    con.cantidad, con.clave_unidad, COALESCE(con.unidad,''),
    con.valor_unitario, con.importe, con.descuento
FROM concepto_cfdi con
JOIN cfdi c ON c.uuid = con.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
// Ordering by uuid after fecha keeps the concepts of one CFDI together when several CFDIs share
// the same fecha.
constexpr std::string_view kConceptosTail = "\nORDER BY c.fecha DESC, c.uuid, con.id\n";

// One row per stored tax, so the CFDI's subtotal and total repeat on each of its taxes. A CFDI
// with a total of 1160 and two taxes would add up to 2320 if that column were summed.
constexpr std::string_view kImpuestosHead = R"SQL(
SELECT
    c.uuid, c.fecha, c.tipo, c.estatus,
    c.rfc_emisor, c.nombre_emisor,
    c.rfc_receptor, c.nombre_receptor,
    c.subtotal, c.total, c.moneda,
    i.tipo, i.traslado_retencion, i.tasa, i.base_impuesto, i.importe
FROM impuesto_cfdi i
JOIN cfdi c ON c.uuid = i.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
// Taxes of one CFDI that agree on all four keys come in stored order.
constexpr std::string_view kImpuestosTail = "\nORDER BY c.fecha DESC, c.uuid, i.tipo, i.traslado_retencion, i.id\n";

// Each line carries the type of the complement it came from; a line stored before it kept one
// takes its receipt's.
constexpr std::string_view kPercepcionesHead = R"SQL(
SELECT c.uuid, c.fecha, c.rfc_emisor, c.nombre_receptor, c.rfc_receptor,
    n.curp_trabajador, n.fecha_pago, COALESCE(p.tipo_nomina, n.tipo_nomina), n.version_nomina,
    'Percepcion' AS categoria,
    p.tipo_percepcion, p.concepto, p.importe_gravado, p.importe_exento, 0.0
FROM nomina_percepcion p
JOIN cfdi c ON c.uuid = p.uuid_cfdi
JOIN nomina_cfdi n ON n.uuid_cfdi = p.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
// UNION ALL matches columns by position, so this list has to line up with the perceptions'. A
// deduction has its amount in the last column and 0.0 in the two before it, while a perception
// does the reverse. Adding the three columns therefore counts each line once: 800 taxed plus 200
// exempt gives 1000, and a deduction of 150 gives 150.
constexpr std::string_view kDeduccionesHead = R"SQL(
SELECT c.uuid, c.fecha, c.rfc_emisor, c.nombre_receptor, c.rfc_receptor,
    n.curp_trabajador, n.fecha_pago, COALESCE(d.tipo_nomina, n.tipo_nomina), n.version_nomina,
    'Deduccion' AS categoria,
    d.tipo_deduccion, d.concepto, 0.0, 0.0, d.importe
FROM nomina_deduccion d
JOIN cfdi c ON c.uuid = d.uuid_cfdi
JOIN nomina_cfdi n ON n.uuid_cfdi = d.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
// This part and the next exclude each other: a receipt with even one row in nomina_otro_pago is
// listed here line by line and is left out there, so its other payments are not counted twice.
constexpr std::string_view kOtrosPagosHead = R"SQL(
SELECT c.uuid, c.fecha, c.rfc_emisor, c.nombre_receptor, c.rfc_receptor,
    n.curp_trabajador, n.fecha_pago, COALESCE(o.tipo_nomina, n.tipo_nomina), n.version_nomina,
    'OtroPago' AS categoria,
    o.tipo_otro_pago, o.concepto, 0.0, 0.0, o.importe
FROM nomina_otro_pago o
JOIN cfdi c ON c.uuid = o.uuid_cfdi
JOIN nomina_cfdi n ON n.uuid_cfdi = o.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
// A receipt stored before its other payments were kept has only their total: it stands as one
// line, so that what the worker was paid still adds up.
constexpr std::string_view kOtrosPagosSinDesgloseHead = R"SQL(
SELECT c.uuid, c.fecha, c.rfc_emisor, c.nombre_receptor, c.rfc_receptor,
    n.curp_trabajador, n.fecha_pago, n.tipo_nomina, n.version_nomina,
    'OtroPago' AS categoria,
    '', 'Otros pagos sin desglose: usa Importar XMLs en Facturas', 0.0, 0.0, n.total_otros_pagos
FROM nomina_cfdi n
JOIN cfdi c ON c.uuid = n.uuid_cfdi
WHERE +c.estatus = 'Vigente' AND n.total_otros_pagos <> 0
    AND NOT EXISTS (SELECT 1 FROM nomina_otro_pago o WHERE o.uuid_cfdi = n.uuid_cfdi))SQL";
// The numbers are positions in the union's result, counted from 1: fecha, uuid, categoria and
// concept type. Adding or moving a column ahead of them changes the order without an error.
// Categoria descending puts "Percepcion" first, then "OtroPago", then "Deduccion" within a CFDI.
constexpr std::string_view kNominaTail = "\nORDER BY 2 DESC, 1, 10 DESC, 11\n";

// R appears only in the return type, so callers have to name it; Read is deduced. The sql must
// already contain f.sql, because only f.values is used here.
template <class R, class Read>
Result<std::vector<R>> run_feed(sqlite3* db, const std::string& sql, const SqlFilter& f, Read read) {
    auto st = prepare_bound(db, sql, f.values);
    if (!st) return st.take_error();
    // The statement is a local that ends with this call, so read has to collect every row before
    // it returns.
    return read(*st);
}

}  // namespace

// Treat r as spent after this call, since its strings are handed over. The 20 is the number of
// keys put below and has to follow any key added or removed.
Json to_json(ConceptoDetalle&& r) {
    return JsonRecord(20)
        .put("uuid", std::move(r.uuid))
        .put("fecha", std::move(r.fecha))
        .put("tipo_cfdi", std::move(r.tipo_cfdi))
        .put("estatus", std::move(r.estatus))
        .put("serie", std::move(r.serie))
        .put("folio", std::move(r.folio))
        .put("rfc_emisor", std::move(r.rfc_emisor))
        .put("nombre_emisor", std::move(r.nombre_emisor))
        .put("rfc_receptor", std::move(r.rfc_receptor))
        .put("nombre_receptor", std::move(r.nombre_receptor))
        .put("moneda", std::move(r.moneda))
        .put("tipo_cambio", r.tipo_cambio)
        .put("clave_prod_serv", std::move(r.clave_prod_serv))
        .put("descripcion", std::move(r.descripcion))
        .put("cantidad", r.cantidad)
        .put("clave_unidad", std::move(r.clave_unidad))
        .put("unidad", std::move(r.unidad))
        .put("valor_unitario", r.valor_unitario)
        .put("importe", r.importe)
        .put("descuento", r.descuento)
        .take();
}

// The temporary copy selects the && overload, so this does not call itself, and the caller's row
// stays intact.
Json to_json(const ConceptoDetalle& r) { return to_json(ConceptoDetalle(r)); }

// Two columns named tipo meet in this feed: the CFDI's goes out as "tipo_cfdi" and the tax's as
// "tipo_impuesto".
Json to_json(ImpuestoDetalle&& r) {
    return JsonRecord(16)
        .put("uuid", std::move(r.uuid))
        .put("fecha", std::move(r.fecha))
        .put("tipo_cfdi", std::move(r.tipo_cfdi))
        .put("estatus", std::move(r.estatus))
        .put("rfc_emisor", std::move(r.rfc_emisor))
        .put("nombre_emisor", std::move(r.nombre_emisor))
        .put("rfc_receptor", std::move(r.rfc_receptor))
        .put("nombre_receptor", std::move(r.nombre_receptor))
        .put("subtotal", r.subtotal)
        .put("total", r.total)
        .put("moneda", std::move(r.moneda))
        .put("tipo_impuesto", std::move(r.tipo_impuesto))
        .put("traslado_retencion", std::move(r.traslado_retencion))
        .put("tasa", r.tasa)
        .put("base_impuesto", r.base_impuesto)
        .put("importe", r.importe)
        .take();
}

Json to_json(const ImpuestoDetalle& r) { return to_json(ImpuestoDetalle(r)); }

Json to_json(NominaDesglosadaRow&& r) {
    return JsonRecord(15)
        .put("uuid", std::move(r.uuid))
        .put("fecha", std::move(r.fecha))
        .put("rfc_emisor", std::move(r.rfc_emisor))
        .put("nombre_receptor", std::move(r.nombre_receptor))
        .put("rfc_receptor", std::move(r.rfc_receptor))
        .put("curp_trabajador", std::move(r.curp_trabajador))
        .put("fecha_pago", std::move(r.fecha_pago))
        .put("tipo_nomina", std::move(r.tipo_nomina))
        .put("version_nomina", std::move(r.version_nomina))
        .put("categoria", std::move(r.categoria))
        .put("tipo_concepto", std::move(r.tipo_concepto))
        .put("concepto", std::move(r.concepto))
        .put("importe_gravado", r.importe_gravado)
        .put("importe_exento", r.importe_exento)
        .put("importe", r.importe)
        .take();
}

Json to_json(const NominaDesglosadaRow& r) { return to_json(NominaDesglosadaRow(r)); }

// Empty arguments add no clause, so with both empty the feed covers every 'Vigente' CFDI. The text
// starts with AND and only works after a head whose WHERE is still open.
SqlFilter build_filters(const std::string& rfc, const std::string& anio) {
    SqlFilter f;
    if (!rfc.empty()) {
        // The parentheses are needed because AND binds tighter than OR: without them a CFDI
        // received by this RFC would pass whatever its estatus. Both comparisons share ?1, so one
        // value is enough.
        f.sql += " AND (c.rfc_emisor = ?1 OR c.rfc_receptor = ?1)";
        f.values.push_back(rfc);
    }
    if (!anio.empty()) {
        // The number is taken before the value is pushed: with an RFC one value is already there
        // and the year becomes ?2, without one it becomes ?1. strftime returns text, so anio has
        // to be the four-digit year, such as "2024". A fecha that SQLite cannot parse gives NULL,
        // and its row drops out.
        f.sql += " AND strftime('%Y', c.fecha) = ?" + std::to_string(f.values.size() + 1);
        f.values.push_back(anio);
    }
    return f;
}

// Column indexes count from 0 in the order of kConceptosHead's SELECT list.
Result<std::vector<ConceptoDetalle>> read_conceptos_detalle(Statement& st) {
    return read_all<ConceptoDetalle>(st, [](Statement& s) -> Result<ConceptoDetalle> {
        ConceptoDetalle r;
        RowReader row(s);
        row.text(0, r.uuid)
            .text(1, r.fecha)
            .text(2, r.tipo_cfdi)
            .text(3, r.estatus)
            .text(4, r.serie)
            .text(5, r.folio)
            .text(6, r.rfc_emisor)
            .text(7, r.nombre_emisor)
            .text(8, r.rfc_receptor)
            .text(9, r.nombre_receptor)
            .text(10, r.moneda)
            .real(11, r.tipo_cambio)
            .text(12, r.clave_prod_serv)
            .text(13, r.descripcion)
            .real(14, r.cantidad)
            .text(15, r.clave_unidad)
            .text(16, r.unidad)
            .real(17, r.valor_unitario)
            .real(18, r.importe)
            .real(19, r.descuento);
        // The outcome of the whole chain is checked once here, before the row is handed over, so a
        // partly filled row is never returned.
        if (auto ok = row.status(); !ok) return ok.take_error();
        return r;
    });
}

Result<std::vector<ImpuestoDetalle>> read_impuestos_detalle(Statement& st) {
    return read_all<ImpuestoDetalle>(st, [](Statement& s) -> Result<ImpuestoDetalle> {
        ImpuestoDetalle r;
        RowReader row(s);
        row.text(0, r.uuid)
            .text(1, r.fecha)
            .text(2, r.tipo_cfdi)
            .text(3, r.estatus)
            .text(4, r.rfc_emisor)
            .text(5, r.nombre_emisor)
            .text(6, r.rfc_receptor)
            .text(7, r.nombre_receptor)
            .real(8, r.subtotal)
            .real(9, r.total)
            .text(10, r.moneda)
            .text(11, r.tipo_impuesto)
            .text(12, r.traslado_retencion)
            .real(13, r.tasa)
            .real(14, r.base_impuesto)
            .real(15, r.importe);
        if (auto ok = row.status(); !ok) return ok.take_error();
        return r;
    });
}

// One reader serves all four parts of the payroll union because their columns line up. Indexes
// count from 0 here but from 1 in the ORDER BY: categoria is 9 here and 10 there.
Result<std::vector<NominaDesglosadaRow>> read_nomina_desglosada(Statement& st) {
    return read_all<NominaDesglosadaRow>(st, [](Statement& s) -> Result<NominaDesglosadaRow> {
        NominaDesglosadaRow r;
        RowReader row(s);
        row.text(0, r.uuid)
            .text(1, r.fecha)
            .text(2, r.rfc_emisor)
            .text(3, r.nombre_receptor)
            .text(4, r.rfc_receptor)
            .text(5, r.curp_trabajador)
            .text(6, r.fecha_pago)
            .text(7, r.tipo_nomina)
            .text(8, r.version_nomina)
            .text(9, r.categoria)
            .text(10, r.tipo_concepto)
            .text(11, r.concepto)
            .real(12, r.importe_gravado)
            .real(13, r.importe_exento)
            .real(14, r.importe);
        if (auto ok = row.status(); !ok) return ok.take_error();
        return r;
    });
}

// The RFC and year reach the statement as bound values, so the SQL text depends only on which of
// them are empty.
Result<std::vector<ConceptoDetalle>> conceptos_detalle(sqlite3* db, const std::string& rfc, const std::string& anio) {
    SqlFilter f = build_filters(rfc, anio);
    std::string sql = std::string(kConceptosHead) + f.sql + std::string(kConceptosTail);
    return run_feed<ConceptoDetalle>(db, sql, f, read_conceptos_detalle);
}

Result<std::vector<ImpuestoDetalle>> impuestos_detalle(sqlite3* db, const std::string& rfc, const std::string& anio) {
    SqlFilter f = build_filters(rfc, anio);
    std::string sql = std::string(kImpuestosHead) + f.sql + std::string(kImpuestosTail);
    return run_feed<ImpuestoDetalle>(db, sql, f, read_impuestos_detalle);
}

// UNION ALL keeps duplicates, which matters because no line id is selected: two equal perceptions
// on one receipt are identical rows, and a plain UNION would merge them and lose an amount. With
// an RFC and a year, ?1 and ?2 each occur in all four parts, yet only two values are bound. The
// tail sorts the combined result, not just the last part.
Result<std::vector<NominaDesglosadaRow>> nomina_desglosada(sqlite3* db, const std::string& rfc,
                                                           const std::string& anio) {
    SqlFilter f = build_filters(rfc, anio);
    // The same suffix, with the same parameter numbers, stands in every part.
    std::string sql = std::string(kPercepcionesHead) + f.sql + " UNION ALL " + std::string(kDeduccionesHead) + f.sql +
                      " UNION ALL " + std::string(kOtrosPagosHead) + f.sql + " UNION ALL " +
                      std::string(kOtrosPagosSinDesgloseHead) + f.sql + std::string(kNominaTail);
    return run_feed<NominaDesglosadaRow>(db, sql, f, read_nomina_desglosada);
}

}  // namespace dorvex::reports
