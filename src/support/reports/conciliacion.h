// The reconciliation of PPD invoices against the documents paid by payment CFDIs, and the list
// of CFDIs marked 'Cancelado'. The caller holds the AppState lock for the whole call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/json/json.h"
#include "support/reports/rows.h"
#include "support/result.h"

namespace dorvex::reports {

// One PPD invoice with its payments; estado is "Pagado", "Parcial" or "Pendiente".
struct ConciliacionRow {
    std::string uuid_ppd;
    std::string fecha;
    std::string serie;
    std::string folio;
    std::string rfc_emisor;
    std::string nombre_emisor;
    std::string rfc_receptor;
    std::string nombre_receptor;
    double total = 0;
    std::string moneda;
    // The invoice's exchange rate to pesos, as stated (1 when it states none).
    double tipo_cambio = 1;
    double total_pagado = 0;
    double saldo_insoluto = 0;
    uint32_t num_pagos = 0;
    std::string ultimo_pago;
    std::string estado;
};

// One CFDI of the 'Cancelado' list.
struct CfdiCancelado {
    std::string uuid;
    std::string fecha;
    std::string tipo;
    std::string serie;
    std::string folio;
    std::string rfc_emisor;
    std::string nombre_emisor;
    std::string rfc_receptor;
    std::string nombre_receptor;
    double subtotal = 0;
    double total = 0;
    std::string moneda;
    // The CFDI's exchange rate to pesos, as stated (1 when it states none).
    double tipo_cambio = 1;
    std::string metodo_pago;
};

Json to_json(const ConciliacionRow& r);
Json to_json(ConciliacionRow&& r);
Json to_json(const CfdiCancelado& r);
Json to_json(CfdiCancelado&& r);

// The reconciliation filter: the PPD invoice condition, then the RFC (issuer or receiver) and
// the year when they are not empty; anonymous placeholders.
SqlFilter conciliacion_filter(const std::string& rfc, const std::string& anio);
// The cancelled-list filter; the end date takes in the whole end day.
SqlFilter canceladas_filter(const std::string& rfc, const std::string& fecha_inicio, const std::string& fecha_fin);

// The 'Vigente' 'Ingreso' PPD invoices that `rfc` issued or received in `anio` (an empty text
// drops that filter), newest fecha first, with the payments of their 'Vigente' payment
// receipts. Fails with the database layer's text.
Result<std::vector<ConciliacionRow>> conciliacion_ppd(sqlite3* db, const std::string& rfc, const std::string& anio);

// The reconciliation's row reader, over a statement with its fourteen columns and, when there
// is a fifteenth, the invoice's exchange rate.
Result<std::vector<ConciliacionRow>> read_conciliacion_ppd(Statement& st);

// The CFDIs with estatus 'Cancelado', optionally by RFC and date range, newest fecha first.
Result<std::vector<CfdiCancelado>> canceladas(sqlite3* db, const std::string& rfc, const std::string& fecha_inicio,
                                              const std::string& fecha_fin);

}  // namespace dorvex::reports
