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
constexpr std::string_view kConceptosTail = "\nORDER BY c.fecha DESC, c.uuid, con.id\n";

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

constexpr std::string_view kPercepcionesHead = R"SQL(
SELECT c.uuid, c.fecha, c.rfc_emisor, c.nombre_receptor, c.rfc_receptor,
    n.curp_trabajador, n.fecha_pago, n.tipo_nomina, n.version_nomina,
    'Percepcion' AS categoria,
    p.tipo_percepcion, p.concepto, p.importe_gravado, p.importe_exento, 0.0
FROM nomina_percepcion p
JOIN cfdi c ON c.uuid = p.uuid_cfdi
JOIN nomina_cfdi n ON n.uuid_cfdi = p.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
constexpr std::string_view kDeduccionesHead = R"SQL(
SELECT c.uuid, c.fecha, c.rfc_emisor, c.nombre_receptor, c.rfc_receptor,
    n.curp_trabajador, n.fecha_pago, n.tipo_nomina, n.version_nomina,
    'Deduccion' AS categoria,
    d.tipo_deduccion, d.concepto, 0.0, 0.0, d.importe
FROM nomina_deduccion d
JOIN cfdi c ON c.uuid = d.uuid_cfdi
JOIN nomina_cfdi n ON n.uuid_cfdi = d.uuid_cfdi
WHERE +c.estatus = 'Vigente')SQL";
constexpr std::string_view kNominaTail = "\nORDER BY 2 DESC, 1, 10 DESC, 11\n";

template <class R, class Read>
Result<std::vector<R>> run_feed(sqlite3* db, const std::string& sql, const SqlFilter& f, Read read) {
    auto st = Statement::prepare(db, sql);
    if (!st) return st.take_error();
    for (size_t i = 0; i < f.values.size(); ++i)
        if (auto b = st->bind(static_cast<int>(i + 1), f.values[i]); !b) return b.take_error();
    return read(*st);
}

}  // namespace

Json to_json(const ConceptoDetalle& r) {
    Json j = Json::object();
    j["uuid"] = r.uuid;
    j["fecha"] = r.fecha;
    j["tipo_cfdi"] = r.tipo_cfdi;
    j["estatus"] = r.estatus;
    j["serie"] = r.serie;
    j["folio"] = r.folio;
    j["rfc_emisor"] = r.rfc_emisor;
    j["nombre_emisor"] = r.nombre_emisor;
    j["rfc_receptor"] = r.rfc_receptor;
    j["nombre_receptor"] = r.nombre_receptor;
    j["moneda"] = r.moneda;
    j["tipo_cambio"] = r.tipo_cambio;
    j["clave_prod_serv"] = r.clave_prod_serv;
    j["descripcion"] = r.descripcion;
    j["cantidad"] = r.cantidad;
    j["clave_unidad"] = r.clave_unidad;
    j["unidad"] = r.unidad;
    j["valor_unitario"] = r.valor_unitario;
    j["importe"] = r.importe;
    j["descuento"] = r.descuento;
    return j;
}

Json to_json(const ImpuestoDetalle& r) {
    Json j = Json::object();
    j["uuid"] = r.uuid;
    j["fecha"] = r.fecha;
    j["tipo_cfdi"] = r.tipo_cfdi;
    j["estatus"] = r.estatus;
    j["rfc_emisor"] = r.rfc_emisor;
    j["nombre_emisor"] = r.nombre_emisor;
    j["rfc_receptor"] = r.rfc_receptor;
    j["nombre_receptor"] = r.nombre_receptor;
    j["subtotal"] = r.subtotal;
    j["total"] = r.total;
    j["moneda"] = r.moneda;
    j["tipo_impuesto"] = r.tipo_impuesto;
    j["traslado_retencion"] = r.traslado_retencion;
    j["tasa"] = r.tasa;
    j["base_impuesto"] = r.base_impuesto;
    j["importe"] = r.importe;
    return j;
}

Json to_json(const NominaDesglosadaRow& r) {
    Json j = Json::object();
    j["uuid"] = r.uuid;
    j["fecha"] = r.fecha;
    j["rfc_emisor"] = r.rfc_emisor;
    j["nombre_receptor"] = r.nombre_receptor;
    j["rfc_receptor"] = r.rfc_receptor;
    j["curp_trabajador"] = r.curp_trabajador;
    j["fecha_pago"] = r.fecha_pago;
    j["tipo_nomina"] = r.tipo_nomina;
    j["version_nomina"] = r.version_nomina;
    j["categoria"] = r.categoria;
    j["tipo_concepto"] = r.tipo_concepto;
    j["concepto"] = r.concepto;
    j["importe_gravado"] = r.importe_gravado;
    j["importe_exento"] = r.importe_exento;
    j["importe"] = r.importe;
    return j;
}

SqlFilter build_filters(const std::string& rfc, const std::string& anio) {
    SqlFilter f;
    if (!rfc.empty()) {
        f.sql += " AND (c.rfc_emisor = ?1 OR c.rfc_receptor = ?1)";
        f.values.push_back(rfc);
    }
    if (!anio.empty()) {
        f.sql += " AND strftime('%Y', c.fecha) = ?" + std::to_string(f.values.size() + 1);
        f.values.push_back(anio);
    }
    return f;
}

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

Result<std::vector<NominaDesglosadaRow>> nomina_desglosada(sqlite3* db, const std::string& rfc,
                                                           const std::string& anio) {
    SqlFilter f = build_filters(rfc, anio);
    // The same suffix, with the same parameter numbers, stands in both halves.
    std::string sql = std::string(kPercepcionesHead) + f.sql + " UNION ALL " + std::string(kDeduccionesHead) + f.sql +
                      std::string(kNominaTail);
    return run_feed<NominaDesglosadaRow>(db, sql, f, read_nomina_desglosada);
}

}  // namespace dorvex::reports
