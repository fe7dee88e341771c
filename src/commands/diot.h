// The DIOT lines of a month and the SAT's batch file built from them.
#pragma once

#include "dispatcher.h"

namespace dorvex::commands {

// rfc, periodo (YYYY-MM) -> list of DiotLinea, ordered by supplier name.
Result<Json> obtener_diot(const CommandContext& ctx);
// lineas (list of DiotLinea) -> the batch file's text. No lock, no database.
Result<Json> generar_txt_diot(const CommandContext& ctx);

}  // namespace dorvex::commands
