// The export feeds of the spreadsheet screen: concept lines, taxes and payroll breakdown.
#pragma once

#include "dispatcher.h"

namespace dorvex::commands {

// Each: rfc, anio (either may be empty: no filter) -> the feed's list, in its order.
Result<Json> obtener_conceptos_detalle(const CommandContext& ctx);
Result<Json> obtener_impuestos_detalle(const CommandContext& ctx);
Result<Json> obtener_nomina_desglosada(const CommandContext& ctx);

}  // namespace dorvex::commands
