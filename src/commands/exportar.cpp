#include "commands/exportar.h"

#include "commands/report_list.h"
#include "support/reports/exportar.h"

namespace dorvex::commands {

Result<Json> obtener_conceptos_detalle(const CommandContext& ctx) {
    return rfc_anio_report(ctx, reports::conceptos_detalle);
}

Result<Json> obtener_impuestos_detalle(const CommandContext& ctx) {
    return rfc_anio_report(ctx, reports::impuestos_detalle);
}

Result<Json> obtener_nomina_desglosada(const CommandContext& ctx) {
    return rfc_anio_report(ctx, reports::nomina_desglosada);
}

}  // namespace dorvex::commands
