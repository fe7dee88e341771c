#include "commands/config.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/io/absolute_path.h"

extern char** environ;

namespace dorvex::commands {

namespace fs = std::filesystem;

Result<Json> get_config(const CommandContext& ctx) {
    auto key = ctx.args.text("key");
    if (!key) return key.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto st = Statement::prepare(lock->db(), "SELECT valor FROM configuracion WHERE clave = ?1");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(*key); !b) return b.take_error();
    auto row = st->step();
    if (!row) return row.take_error();
    if (!*row) return Json(nullptr);
    auto v = st->text(0);
    if (!v) return v.take_error();
    return Json(std::move(*v));
}

Result<Json> set_config(const CommandContext& ctx) {
    auto key = ctx.args.text("key");
    if (!key) return key.take_error();
    auto value = ctx.args.text("value");
    if (!value) return value.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto r = execute(lock->db(),
                     "INSERT OR REPLACE INTO configuracion (clave, valor, updated_at) VALUES (?1, ?2, datetime('now'))",
                     *key, *value);
    if (!r) return r.take_error();
    return Json(nullptr);
}

Result<Json> get_all_config(const CommandContext& ctx) {
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto st = Statement::prepare(lock->db(), "SELECT clave, valor FROM configuracion ORDER BY clave");
    if (!st) return st.take_error();
    Json out = Json::array();
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) break;
        auto k = st->text(0);
        if (!k) return k.take_error();
        auto v = st->text(1);
        if (!v) return v.take_error();
        out.push_back(Json::array({std::move(*k), std::move(*v)}));
    }
    return out;
}

uint64_t file_size_kb(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size / 1024;
}

namespace {
uint32_t count_rows(sqlite3* db, const char* sql) {
    auto n = query_one(db, sql, [](Statement& s) { return s.u32(0); });
    return n ? *n : 0;
}
}  // namespace

Result<Json> get_app_info(const CommandContext& ctx) {
    fs::path db_path = ctx.app.data_dir / kDbFileName;
    uint64_t size_kb = file_size_kb(db_path);
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    Json info = Json::object();
    info["db_path"] = lossy_utf8(db_path.string());
    info["db_size_kb"] = size_kb;
    info["total_cfdis"] = count_rows(lock->db(), "SELECT COUNT(*) FROM cfdi");
    info["total_nomina"] = count_rows(lock->db(), "SELECT COUNT(*) FROM nomina_cfdi");
    info["total_listas"] = count_rows(lock->db(), "SELECT COUNT(*) FROM lista_negra");
    return info;
}

namespace {

Error backup_error(std::string_view cause) { return fail("Error al respaldar: " + std::string(cause)); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `destino` names the live database or one of its companion files, either as the
// same file on disk or, for a companion that does not exist right now, by its resolved name.
bool is_live_file(const fs::path& live_db, const fs::path& destino) {
    std::error_code ec;
    fs::path parent = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
    fs::path resolved_dest = fs::weakly_canonical(parent, ec) / destino.filename();
    struct stat dst {};
    bool dest_exists = ::stat(destino.c_str(), &dst) == 0;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path live = live_db.string() + suffix;
        struct stat ls {};
        if (dest_exists && ::stat(live.c_str(), &ls) == 0 && same_file(ls, dst)) return true;
        std::error_code ec2;
        fs::path resolved_live = fs::weakly_canonical(live.parent_path(), ec2) / live.filename();
        if (!ec && !ec2 && resolved_live == resolved_dest) return true;
    }
    return false;
}

}  // namespace

Status backup_database(sqlite3* db, const fs::path& live_db, const fs::path& destino) {
    if (destino.empty() || destino.filename().empty()) return backup_error("la ruta de destino no es un archivo");
    // Relative to the working folder would be a place the user never chose.
    if (!destino.is_absolute()) return backup_error("la ruta de destino debe ser absoluta");
    // The copy is renamed over the destination, which would replace a device, a socket or a
    // link (even /dev/null, for a privileged user) by a database file.
    struct stat existing {};
    if (::lstat(destino.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return backup_error("el destino existe y no es un archivo regular");
    if (is_live_file(live_db, destino))
        return backup_error("el destino es la base de datos en uso; elija otro archivo");

    fs::path parent = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
    std::string tmpl = (parent / ("." + destino.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return backup_error(std::strerror(errno));
    ::close(fd);
    fs::path tmp = tmpl;
    auto cleanup = [&] {
        std::error_code ec;
        fs::remove(tmp, ec);
        fs::remove(tmp.string() + "-journal", ec);
    };

    sqlite3* raw = nullptr;
    // No URI flag: a name that begins with "file:" stays a plain file name.
    int rc = sqlite3_open_v2(tmp.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqlitePtr dst(raw);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        dst.reset();
        cleanup();
        return backup_error(msg);
    }
    sqlite3_backup* bk = sqlite3_backup_init(dst.get(), "main", db, "main");
    if (!bk) {
        std::string msg = sqlite3_errmsg(dst.get());
        dst.reset();
        cleanup();
        return backup_error(msg);
    }
    rc = sqlite3_backup_step(bk, -1);
    sqlite3_backup_finish(bk);
    if (rc != SQLITE_DONE) {
        std::string msg = sqlite3_errmsg(dst.get());
        if (msg.empty() || msg == "not an error") msg = sqlite3_errstr(rc);
        dst.reset();
        cleanup();
        return backup_error(msg);
    }
    dst.reset();
    // Readers of the copy may not have write access to the folder's umask defaults; keep 0644-ish
    // like an ordinary saved file rather than mkstemp's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmp.c_str(), 0666 & ~mask);
    if (::rename(tmp.c_str(), destino.c_str()) != 0) {
        std::string msg = std::strerror(errno);
        cleanup();
        return backup_error(msg);
    }
    return ok_status();
}

Result<Json> respaldar_db(const CommandContext& ctx) {
    auto destino = ctx.args.text("destino");
    if (!destino) return destino.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    if (auto r = backup_database(lock->db(), ctx.app.data_dir / kDbFileName, *destino); !r) return r.take_error();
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
    std::thread([pid] { int status; ::waitpid(pid, &status, 0); }).detach();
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
