// The payroll summary.
#pragma once

#include "dispatcher.h"

namespace dorvex::commands {

// rfc, anio -> list of NominaDetalle, newest first.
Result<Json> obtener_nomina(const CommandContext& ctx);

}  // namespace dorvex::commands
