#include "commands/config.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/config/config_store.h"
#include "support/db/backup.h"
#include "support/io/absolute_path.h"

extern char** environ;

namespace dorvex::commands {

namespace fs = std::filesystem;

Result<Json> get_config(const CommandContext& ctx) {
    auto key = ctx.args.text("key");
    if (!key) return key.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto value = read_setting(lock->db(), *key);
    if (!value) return value.take_error();
    return *value ? Json(std::move(**value)) : Json(nullptr);
}

Result<Json> set_config(const CommandContext& ctx) {
    auto key = ctx.args.text("key");
    if (!key) return key.take_error();
    auto value = ctx.args.text("value");
    if (!value) return value.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    if (auto r = write_setting(lock->db(), *key, *value); !r) return r.take_error();
    return Json(nullptr);
}

Result<Json> get_all_config(const CommandContext& ctx) {
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto all = read_all_settings(lock->db());
    if (!all) return all.take_error();
    Json out = Json::array();
    for (auto& [k, v] : *all) out.push_back(Json::array({std::move(k), std::move(v)}));
    return out;
}

uint64_t store_size_kb(const fs::path& path) {
    auto bytes = [](const fs::path& p) -> uint64_t {
        std::error_code ec;
        auto size = fs::file_size(p, ec);
        return ec ? 0 : size;
    };
    fs::path wal = path;
    wal += "-wal";
    return (bytes(path) + bytes(wal)) / 1024;
}

Result<Json> get_app_info(const CommandContext& ctx) {
    fs::path db_path = ctx.app.data_dir / kDbFileName;
    uint64_t size_kb = store_size_kb(db_path);
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    Json info = Json::object();
    info["db_path"] = lossy_utf8(db_path.string());
    info["db_size_kb"] = size_kb;
    DatabaseCounts counts = count_stored_rows(lock->db());
    info["total_cfdis"] = counts.cfdis;
    info["total_nomina"] = counts.nomina;
    info["total_listas"] = counts.listas;
    return info;
}

Result<Json> respaldar_db(const CommandContext& ctx) {
    auto destino = ctx.args.text("destino");
    if (!destino) return destino.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    // A store read as immutable that another program wrote during the copy gave a copy of no
    // single state.
    auto whole = [&]() -> Status {
        if (lock->store_changed()) return fail(kBackupStoreChanged);
        return ok_status();
    };
    if (auto r = backup_database(lock->db(), ctx.app.data_dir / kDbFileName, *destino, whole); !r)
        return r.take_error();
    return Json(nullptr);
}

namespace {
// Each part must be one plain folder name below the previous one.
Status check_folder_name(const std::string& part) {
    if (part.empty() || part == "." || part == ".." || part.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return fail("Nombre de carpeta inválido: \"" + lossy_utf8(part) + "\"");
    return ok_status();
}
}  // namespace

Result<Json> obtener_ruta_cfdis(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto anio = ctx.args.text("anio");
    if (!anio) return anio.take_error();
    auto mes = ctx.args.text("mes");
    if (!mes) return mes.take_error();
    for (const auto* part : {&*rfc, &*anio, &*mes})
        if (auto r = check_folder_name(*part); !r) return r.take_error();
    fs::path p = ctx.app.data_dir / "cfdis" / *rfc / *anio / *mes;
    return Json(lossy_utf8(p.string()));
}

Status launch_file_manager(const fs::path& path) {
    // An absolute path, so a name starting with "-" is never read as an option.
    std::error_code ec;
    std::string arg = fs::absolute(path, ec).string();
    if (ec) arg = path.string();
    char prog[] = "xdg-open";
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int rc = ::posix_spawnp(&pid, prog, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(std::strerror(rc));
    // Reap it in the background; the app never waits for the file manager.
    std::thread([pid] {
        int status;
        ::waitpid(pid, &status, 0);
    }).detach();
    return ok_status();
}

Result<Json> abrir_directorio(const CommandContext& ctx) {
    auto path = ctx.args.text("path");
    if (!path) return path.take_error();
    if (auto r = require_absolute_path(*path); !r) return r.take_error();
    fs::path p = *path;
    std::error_code ec;
    auto status = fs::status(p, ec);
    if (ec || !fs::exists(status)) {
        fs::create_directories(p, ec);
        if (ec) return fail(ec.message());
    } else if (!fs::is_directory(status)) {
        return fail("No se pudo abrir el directorio: la ruta no es una carpeta");
    }
    auto launch = ctx.app.open_folder ? ctx.app.open_folder : launch_file_manager;
    if (auto r = launch(p); !r) return fail("No se pudo abrir el directorio: " + r.error());
    return Json(nullptr);
}

}  // namespace dorvex::commands
