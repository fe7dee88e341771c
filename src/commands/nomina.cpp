#include "commands/nomina.h"

#include "commands/report_list.h"
#include "support/reports/nomina.h"

namespace dorvex::commands {

Result<Json> obtener_nomina(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto anio = ctx.args.text("anio");
    if (!anio) return anio.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto rows = reports::nomina(lock->db(), *rfc, *anio);
    if (!rows) return rows.take_error();
    return list_to_json(std::move(*rows));
}

}  // namespace dorvex::commands
