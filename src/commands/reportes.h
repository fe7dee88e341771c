// The monthly VAT report and the years with current CFDIs.
#pragma once

#include "dispatcher.h"

namespace dorvex::commands {

// rfc, anio -> list of ReporteMensual, ascending by month.
Result<Json> obtener_reporte_iva(const CommandContext& ctx);
// rfc -> the years (texts, newest first) in which the RFC has current CFDIs.
Result<Json> obtener_anios_disponibles(const CommandContext& ctx);

}  // namespace dorvex::commands
