// The shared state of the core: the one SQLite connection behind one lock with a poisoned mark.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "support/db/db.h"
#include "support/result.h"

namespace dorvex {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr const char* kDbFileName = "dorvex.db";

// What tells the store's files apart from one moment to the next: the database file's place,
// size, times and change counter, and which journal files lie beside it (where, not their
// content, which changes under the engine's own locks).
struct FileStamp {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
struct StoreStamp {
    FileStamp db, wal, shm;
    uint32_t change_counter = 0;
    bool operator==(const StoreStamp&) const = default;
};

// The stamp of data_dir/dorvex.db as it is now.
StoreStamp store_stamp(const std::filesystem::path& data_dir);

struct AppState {
    // `data_dir`, when given, is where `db` lies, and `read_only_notice` says why `db` could only
    // be opened for reading: it is then opened again for writing as soon as the folder allows.
    explicit AppState(SqlitePtr db, std::filesystem::path data_dir = {}, std::string read_only_notice = {});
    SqlitePtr m_db;
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
    std::filesystem::path m_data_dir;
    // The connection can only read; each command first tries to open the database again.
    std::atomic<bool> m_read_only{false};
    // What the user is told while it can only read; each refused write answers it (under m_mutex).
    std::string m_read_only_notice;
    // While it can only read (under m_mutex): the store as it was before the connection was
    // opened, and whether the engine reads it as immutable, trusting it never to change.
    StoreStamp m_stamp;
    bool m_immutable = false;
};

// What a command answers instead of what it read from a store read as immutable when another
// program wrote the file meanwhile; a backup fails with the second, after "Error al respaldar: ".
inline constexpr const char* kStoreChangedWhileRead =
    "Otro programa escribió en la base de datos de Dorvex mientras se leía: intente de nuevo.";
inline constexpr const char* kBackupStoreChanged =
    "otro programa escribió en la base de datos de Dorvex durante la copia; intente de nuevo.";

// Holds the AppState lock for one command. Left by an exception, it rolls back what the command
// left open; only when the connection cannot be brought back does it set the poisoned mark, which
// then stays until the program restarts.
class DbLock {
public:
    // Takes the lock; fails with the poisoned-lock text (lock released) when the mark is set.
    // While the database could only be opened for reading, first opens it again (open_store)
    // when nothing seen stops a write any more, or when its files changed since the connection
    // was opened (the read-only connection stays otherwise); fails with open_store's error when
    // it then cannot be opened at all.
    static Result<DbLock> acquire(AppState& state);
    DbLock(DbLock&&) noexcept = default;
    DbLock& operator=(DbLock&&) = delete;
    ~DbLock();
    sqlite3* db() const { return m_state->m_db.get(); }
    // True when the store is read as immutable and its file changed since it was opened: what
    // was read under this lock may mix two states of the file. Released so, the lock marks the
    // command (take_store_changed), unless the command asked here and so answers for it.
    bool store_changed();

private:
    DbLock(AppState& s, std::unique_lock<std::mutex> l)
        : m_state(&s), m_lock(std::move(l)), m_exceptions(std::uncaught_exceptions()) {}
    AppState* m_state;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
    bool m_change_answered = false;
};

// True once, on the thread that ran it, after a command released a DbLock whose store_changed()
// was true; the dispatcher then answers kStoreChangedWhileRead instead of what the command read.
bool take_store_changed();

// Closes the connection for good before the application ends (a relaunch): waits for the
// command holding the lock, checkpoints and closes the database; later commands get the
// poisoned-lock text instead of a connection.
void close_database(AppState& state);

// Opens or creates data_dir/dorvex.db, runs the PRAGMA and schema batches and the two start-up
// migrations (whose failures are ignored). Fails with the engine's message.
Result<SqlitePtr> open_database(const std::filesystem::path& data_dir);

// The store of `data_dir` as start-up opens it: for writing (open_database), or, when the folder
// or the file cannot be written, for reading only, without the start-up statements that write.
// `read_only_notice` is then what the user is told, and every write on `db` is refused with that
// text:
// "Dorvex no puede escribir en la carpeta de datos {dir} ({cause}): puede consultar sus datos,
// pero ningún cambio se guardará hasta que se pueda escribir en ella."
struct OpenedStore {
    SqlitePtr db;
    std::string read_only_notice;  // empty: the store can be written
    StoreStamp stamp;              // the store just before a read-only connection was opened
    bool immutable = false;        // read without its journal files, trusting it never to change
};

// Opens the store of `data_dir` as OpenedStore says. Journal files of the database that are its
// own (regular, one link, this user's) but cannot be written (left so by a connection that could
// only read) are given the database file's permissions first; another journal file that cannot be
// written leaves the store read-only, named in the notice. The store is read as immutable only
// when its write-ahead log is missing or empty: while it holds changes, another program may be
// writing, and only the engine's locks give a consistent reading; when it cannot use them, fails
// with kStoreBeingWritten. A store an earlier version wrote gains the stand-ins of add_stand_ins.
// Fails with open_database's error when it cannot be read either, or when nothing stops a write
// (a damaged file, a missing folder).
Result<OpenedStore> open_store(const std::filesystem::path& data_dir);

inline constexpr const char* kStoreBeingWritten =
    "Otro programa está escribiendo en la base de datos de Dorvex y esta sesión no puede leer sus "
    "cambios: intente de nuevo cuando termine.";

// What the shell gives commands that take the application handle.
struct AppHandle {
    std::filesystem::path data_dir;
    // Shows a folder in the desktop's file manager without waiting; fails with the cause.
    std::function<Status(const std::filesystem::path&)> open_folder;
};

}  // namespace dorvex
