// The shared state of the core: the one SQLite connection behind one lock with a poisoned mark.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "support/db/db.h"
#include "support/result.h"

namespace dorvex {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr const char* kDbFileName = "dorvex.db";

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
};

// Holds the AppState lock for one command. Left by an exception, it rolls back what the command
// left open; only when the connection cannot be brought back does it set the poisoned mark, which
// then stays until the program restarts.
class DbLock {
public:
    // Takes the lock; fails with the poisoned-lock text (lock released) when the mark is set.
    // While the database could only be opened for reading, first opens it again (open_store)
    // when nothing seen stops a write any more (the read-only connection stays otherwise);
    // fails with the engine's message when it then cannot be opened at all.
    static Result<DbLock> acquire(AppState& state);
    DbLock(DbLock&&) noexcept = default;
    DbLock& operator=(DbLock&&) = delete;
    ~DbLock();
    sqlite3* db() const { return m_state->m_db.get(); }

private:
    DbLock(AppState& s, std::unique_lock<std::mutex> l)
        : m_state(&s), m_lock(std::move(l)), m_exceptions(std::uncaught_exceptions()) {}
    AppState* m_state;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
};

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
};

// Opens the store of `data_dir` as OpenedStore says. Journal files of the database that this user
// owns but cannot write (left so by a connection that could only read) are given the database
// file's permissions first. Fails with open_database's error when it cannot be read either, or
// when nothing stops a write (a damaged file, a missing folder).
Result<OpenedStore> open_store(const std::filesystem::path& data_dir);

// What the shell gives commands that take the application handle.
struct AppHandle {
    std::filesystem::path data_dir;
    // Shows a folder in the desktop's file manager without waiting; fails with the cause.
    std::function<Status(const std::filesystem::path&)> open_folder;
};

}  // namespace dorvex
