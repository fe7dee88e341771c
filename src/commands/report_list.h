// What the report commands share: a list of records answered as a JSON array, and the common
// rfc + anio report read under the lock.
#pragma once

#include <utility>
#include <vector>

#include "app_state.h"
#include "dispatcher.h"
#include "support/json/json.h"

namespace dorvex::commands {

// The records are moved into the answer, which is built once, element by element.
template <class R>
Json list_to_json(std::vector<R>&& rows) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(rows.size());
    for (auto& r : rows) arr.push_back(to_json(std::move(r)));
    return out;
}

// Decodes rfc and anio, takes the lock once and answers `feed`'s rows
// (Result<std::vector<R>>(sqlite3*, rfc, anio)).
template <class Feed>
Result<Json> rfc_anio_report(const CommandContext& ctx, Feed feed) {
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

}  // namespace dorvex::commands
