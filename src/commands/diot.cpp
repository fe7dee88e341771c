#include "commands/diot.h"

#include "commands/report_list.h"
#include "support/reports/diot.h"

namespace dorvex::commands {

Result<Json> obtener_diot(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto periodo = ctx.args.text("periodo");
    if (!periodo) return periodo.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto lineas = reports::diot_lineas(lock->db(), *rfc, *periodo);
    if (!lineas) return lineas.take_error();
    return list_to_json(std::move(*lineas));
}

Result<Json> generar_txt_diot(const CommandContext& ctx) {
    auto lineas = ctx.args.record<std::vector<reports::DiotLinea>>("lineas", reports::diot_lineas_from_json);
    if (!lineas) return lineas.take_error();
    return Json(reports::diot_txt(*lineas));
}

}  // namespace dorvex::commands
