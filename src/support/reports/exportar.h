// The three export feeds: concept lines, stored taxes, and payroll perceptions and deductions of
// the 'Vigente' CFDIs, optionally by RFC and year. The caller holds the AppState lock for the
// whole call.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/json/json.h"
#include "support/reports/rows.h"
#include "support/result.h"

namespace dorvex::reports {

struct ConceptoDetalle {
    std::string uuid;
    std::string fecha;
    std::string tipo_cfdi;
    std::string estatus;
    std::string serie;
    std::string folio;
    std::string rfc_emisor;
    std::string nombre_emisor;
    std::string rfc_receptor;
    std::string nombre_receptor;
    std::string moneda;
    double tipo_cambio = 0;
    std::string clave_prod_serv;
    std::string descripcion;
    double cantidad = 0;
    std::string clave_unidad;
    std::string unidad;
    double valor_unitario = 0;
    double importe = 0;
    double descuento = 0;
};

struct ImpuestoDetalle {
    std::string uuid;
    std::string fecha;
    std::string tipo_cfdi;
    std::string estatus;
    std::string rfc_emisor;
    std::string nombre_emisor;
    std::string rfc_receptor;
    std::string nombre_receptor;
    double subtotal = 0;
    double total = 0;
    std::string moneda;
    std::string tipo_impuesto;
    std::string traslado_retencion;
    double tasa = 0;
    double base_impuesto = 0;
    double importe = 0;
};

struct NominaDesglosadaRow {
    std::string uuid;
    std::string fecha;
    std::string rfc_emisor;
    std::string nombre_receptor;
    std::string rfc_receptor;
    std::string curp_trabajador;
    std::string fecha_pago;
    std::string tipo_nomina;  // of the complement the line came from
    std::string version_nomina;
    std::string categoria;  // "Percepcion", "Deduccion" or "OtroPago"
    std::string tipo_concepto;
    std::string concepto;
    double importe_gravado = 0;
    double importe_exento = 0;
    double importe = 0;
};

Json to_json(const ConceptoDetalle& r);
Json to_json(ConceptoDetalle&& r);
Json to_json(const ImpuestoDetalle& r);
Json to_json(ImpuestoDetalle&& r);
Json to_json(const NominaDesglosadaRow& r);
Json to_json(NominaDesglosadaRow&& r);

// The feeds' filter suffix (each part beginning with a space) with numbered placeholders: the
// RFC clause as ?1 when `rfc` is not empty, then the year clause as the next number when `anio`
// is not empty. Each value is bound once.
SqlFilter build_filters(const std::string& rfc, const std::string& anio);

// Each feed's rows, in its order; fails with the database layer's text, no partial list.
Result<std::vector<ConceptoDetalle>> conceptos_detalle(sqlite3* db, const std::string& rfc, const std::string& anio);
Result<std::vector<ImpuestoDetalle>> impuestos_detalle(sqlite3* db, const std::string& rfc, const std::string& anio);
Result<std::vector<NominaDesglosadaRow>> nomina_desglosada(sqlite3* db, const std::string& rfc,
                                                           const std::string& anio);

// The row readers, over statements with each feed's columns.
Result<std::vector<ConceptoDetalle>> read_conceptos_detalle(Statement& st);
Result<std::vector<ImpuestoDetalle>> read_impuestos_detalle(Statement& st);
Result<std::vector<NominaDesglosadaRow>> read_nomina_desglosada(Statement& st);

}  // namespace dorvex::reports
