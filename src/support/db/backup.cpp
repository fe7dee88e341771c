#include "support/db/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/db/db.h"

namespace dorvex {

namespace fs = std::filesystem;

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

Status backup_database(sqlite3* db, const fs::path& live_db, const fs::path& destino,
                       const std::function<Status()>& whole) {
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
    if (whole)
        if (auto r = whole(); !r) {
            cleanup();
            return backup_error(r.error());
        }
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

}  // namespace dorvex
