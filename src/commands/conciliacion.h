// The PPD reconciliation and the list of cancelled CFDIs.
#pragma once

#include "dispatcher.h"

namespace dorvex::commands {

// rfc, anio (either may be empty: no filter) -> list of ConciliacionRow, newest first.
Result<Json> obtener_conciliacion_ppd(const CommandContext& ctx);
// rfc, fechaInicio, fechaFin (each may be empty) -> list of CfdiCancelado, newest first.
Result<Json> obtener_canceladas(const CommandContext& ctx);

}  // namespace dorvex::commands
