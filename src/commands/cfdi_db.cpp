#include "commands/cfdi_db.h"

#include <functional>

#include "support/cfdi/cfdi_files.h"
#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_store.h"
#include "support/io/absolute_path.h"
#include "support/json/json.h"

namespace dorvex::commands {

Result<Json> guardar_cfdis(const CommandContext& ctx) {
    // The list may hold a whole download: its text is read twice, element by element, never
    // held whole as JSON or as records: once to decode every record before the lock is taken,
    // once under the lock to store each record as it is decoded again.
    auto decode = [](const Json& element, const std::function<Status(const Cfdi&)>& then) -> Status {
        auto cfdi = cfdi_from_json(element);
        if (!cfdi) return cfdi.take_error();
        return then(*cfdi);
    };
    size_t count = 0;
    auto checked = ctx.args.each_in_list("cfdis", [&](const Json& element) {
        return decode(element, [&](const Cfdi&) {
            ++count;
            return ok_status();
        });
    });
    if (!checked) return checked.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    if (count == 0) return Json(0);
    auto stored = store_new_cfdis(lock->db(), [&](const std::function<Status(const Cfdi&)>& store) {
        return ctx.args.each_in_list("cfdis", [&](const Json& element) { return decode(element, store); });
    });
    if (!stored) return stored.take_error();
    return Json(*stored);
}

Result<Json> obtener_cfdis(const CommandContext& ctx) {
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto list = list_cfdis(lock->db());
    if (!list) return list.take_error();
    return to_json(*list);
}

Result<Json> obtener_cfdi_detalle(const CommandContext& ctx) {
    auto uuid = ctx.args.text("uuid");
    if (!uuid) return uuid.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto cfdi = cfdi_detail(lock->db(), *uuid);
    if (!cfdi) return cfdi.take_error();
    return to_json(*cfdi);
}

Result<Json> reimportar_directorio(const CommandContext& ctx) {
    auto dir = ctx.args.text("dirPath");
    if (!dir) return dir.take_error();
    if (auto r = require_absolute_path(*dir); !r) return r.take_error();
    // A folder that is not there is told before the store is touched.
    if (auto found = find_folder(*dir); !found) return found.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    // The records are stored while the folder is still being read: the two overlap.
    SkippedFiles skipped;
    auto counts = reimport_cfdis(lock->db(), [&](const std::function<Status(const Cfdi&)>& store) {
        return each_cfdi_in_folder(*dir, &skipped, 0, [&](Cfdi&& c) { return store(c); });
    });
    if (!counts) return counts.take_error();
    // After the pair: how many files gave no CFDI, and the first of them with the reason.
    Json listed = Json::array();
    for (const SkippedFile& f : skipped.listed) listed.push_back(skipped_file_json(f));
    return Json::array({counts->first, counts->second, skipped.count, std::move(listed)});
}

}  // namespace dorvex::commands
