#include "commands/conciliacion.h"

#include "commands/report_list.h"
#include "support/reports/conciliacion.h"

namespace dorvex::commands {

Result<Json> obtener_conciliacion_ppd(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto anio = ctx.args.text("anio");
    if (!anio) return anio.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto rows = reports::conciliacion_ppd(lock->db(), *rfc, *anio);
    if (!rows) return rows.take_error();
    return list_to_json(std::move(*rows));
}

Result<Json> obtener_canceladas(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto inicio = ctx.args.text("fechaInicio");
    if (!inicio) return inicio.take_error();
    auto fin = ctx.args.text("fechaFin");
    if (!fin) return fin.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto rows = reports::canceladas(lock->db(), *rfc, *inicio, *fin);
    if (!rows) return rows.take_error();
    return list_to_json(std::move(*rows));
}

}  // namespace dorvex::commands
