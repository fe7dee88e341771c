#include "commands/exportar.h"

#include "commands/report_list.h"
#include "support/reports/exportar.h"

namespace dorvex::commands {

namespace {

// Decodes rfc and anio, takes the lock once and answers `feed`'s rows.
template <class Feed>
Result<Json> run_feed(const CommandContext& ctx, Feed feed) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto anio = ctx.args.text("anio");
    if (!anio) return anio.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto rows = feed(lock->db(), *rfc, *anio);
    if (!rows) return rows.take_error();
    return list_to_json(std::move(*rows));
}

}  // namespace

Result<Json> obtener_conceptos_detalle(const CommandContext& ctx) { return run_feed(ctx, reports::conceptos_detalle); }

Result<Json> obtener_impuestos_detalle(const CommandContext& ctx) { return run_feed(ctx, reports::impuestos_detalle); }

Result<Json> obtener_nomina_desglosada(const CommandContext& ctx) { return run_feed(ctx, reports::nomina_desglosada); }

}  // namespace dorvex::commands
