// The payroll summary: the payroll CFDIs of a taxpayer and year with their payroll complement.
// The caller holds the AppState lock for the whole call.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/db/db.h"
#include "support/json/json.h"
#include "support/result.h"

namespace dorvex::reports {

// One payroll CFDI; payroll texts are empty and amounts 0 when it has no complement.
struct NominaDetalle {
    std::string uuid;
    std::string fecha;
    std::string fecha_pago;
    std::string tipo_nomina;  // "O", "E", or "O,E" for a receipt with both complements
    std::string rfc_emisor;
    std::string rfc_receptor;
    std::string nombre_receptor;
    std::string curp_trabajador;
    std::string num_seguridad_social;
    std::string tipo_contrato;
    std::string tipo_jornada;
    double num_dias_pagados = 0;
    double salario_base = 0;
    double salario_diario_integrado = 0;
    double total_percepciones = 0;
    double total_deducciones = 0;
    double total_otros_pagos = 0;
    double neto = 0;
};

Json to_json(const NominaDetalle& r);
Json to_json(NominaDetalle&& r);

// The 'Vigente' 'Nomina' CFDIs that `rfc` issued or received with a fecha in `anio`, newest
// first. Both are bound as given: an empty text matches only empty values. Fails with the
// database layer's text; no partial list.
Result<std::vector<NominaDetalle>> nomina(sqlite3* db, const std::string& rfc, const std::string& anio);

// The summary's row reader, over a statement with its eighteen columns.
Result<std::vector<NominaDetalle>> read_nomina(Statement& st);

}  // namespace dorvex::reports
