#include "commands/reportes.h"

#include "commands/report_list.h"
#include "support/reports/iva.h"

namespace dorvex::commands {

Result<Json> obtener_reporte_iva(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto anio = ctx.args.text("anio");
    if (!anio) return anio.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto rows = reports::reporte_iva(lock->db(), *rfc, *anio);
    if (!rows) return rows.take_error();
    return list_to_json(std::move(*rows));
}

Result<Json> obtener_anios_disponibles(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto anios = reports::anios_disponibles(lock->db(), *rfc);
    if (!anios) return anios.take_error();
    return Json(*anios);
}

}  // namespace dorvex::commands
