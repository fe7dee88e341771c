#include "commands/nomina.h"

#include "commands/report_list.h"
#include "support/reports/nomina.h"

namespace dorvex::commands {

Result<Json> obtener_nomina(const CommandContext& ctx) { return rfc_anio_report(ctx, reports::nomina); }

}  // namespace dorvex::commands
