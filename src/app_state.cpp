#include "app_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/db/schema.h"
#include "support/io/fd.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// Read/write, create, URI names, no engine mutex: the AppState lock serialises every use.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm"};

fs::path journal_file(const fs::path& db, const char* suffix) {
    fs::path p = db;
    p += suffix;
    return p;
}

bool can_write(const fs::path& p) { return ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0; }

// A connection that could only read creates the journal files with the database file's
// permissions, so beside a file without write permission they stay unwritable after it is
// given back, and every later connection could only read. They are this user's own, and
// their permissions follow the database file's again.
void repair_journal_files(const fs::path& db) {
    struct stat db_st {};
    if (!can_write(db) || ::stat(db.c_str(), &db_st) != 0) return;
    for (const char* suffix : kJournalSuffixes) {
        fs::path journal = journal_file(db, suffix);
        Fd fd(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            can_write(journal))
            continue;
        (void)::fchmod(fd.get(), db_st.st_mode & 0666);
    }
}

// A journal file that repair_journal_files mends.
bool repairable(const fs::path& journal) {
    struct stat st {};
    return ::lstat(journal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Why nothing can be written in the store of `data_dir`, in the user's words; empty when
// nothing seen stops it.
std::string unwritable_cause(const fs::path& data_dir) {
    auto cause = [](int error, const std::string& what) {
        if (error == EROFS) return std::string("sistema de archivos de solo lectura");
        if (error == EACCES || error == EPERM) return "sin permiso de escritura en " + what;
        return std::string(std::strerror(error));
    };
    // The engine creates its journal files beside the database.
    if (::faccessat(AT_FDCWD, data_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return cause(errno, "la carpeta");
    const fs::path db = data_dir / kDbFileName;
    if (!can_write(db) && errno != ENOENT) return cause(errno, kDbFileName);
    for (const char* suffix : kJournalSuffixes) {
        fs::path journal = journal_file(db, suffix);
        if (can_write(journal)) continue;
        int error = errno;
        if (error != ENOENT && !(error == EACCES && repairable(journal)))
            return cause(error, journal.filename().string());
    }
    return {};
}

std::string read_only_text(const fs::path& data_dir, const std::string& cause) {
    return "Dorvex no puede escribir en la carpeta de datos " + data_dir.string() +
           (cause.empty() ? "" : " (" + cause + ")") +
           ": puede consultar sus datos, pero ningún cambio se guardará hasta que se pueda escribir en ella.";
}

// `path` as an SQLite URI file name.
std::string file_uri(const fs::path& path) {
    std::string out = "file://";
    for (char c : fs::absolute(path).string()) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* digits = "0123456789ABCDEF";
            out += '%';
            out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
            out += digits[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Opens the database for reading only. A database in write-ahead-log mode needs its shared
// index file: where it is missing and cannot be created (a read-only folder after a clean
// close, when the log is empty too), the file is read as immutable, without it.
Result<SqlitePtr> open_read_only(const fs::path& data_dir) {
    const std::string uri = file_uri(data_dir / kDbFileName);
    Error last = fail("unable to open database file");
    for (const char* query : {"?mode=ro", "?mode=ro&immutable=1"}) {
        auto db = open_connection(uri + query, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
        if (!db) {
            last = db.take_error();
            continue;
        }
        // The file is read when first used: a read tells whether it can be.
        if (auto r = exec_batch(db->get(), "PRAGMA foreign_keys=ON; SELECT count(*) FROM sqlite_schema;"); !r) {
            last = r.take_error();
            continue;
        }
        return db;
    }
    return last;
}

// Called with the lock held. A folder or file that could not be written at start may be
// writable now: nothing else would ever notice. Fails with the engine's message when no
// connection could be opened; the next command tries again.
Status reopen_for_writing(AppState& state) {
    if (state.m_db && !unwritable_cause(state.m_data_dir).empty()) return ok_status();
    // The engine shares one process's hold on a file among its connections, the read-only
    // journal index included: a connection that can write needs the old one closed first.
    state.m_db.reset();
    auto opened = open_store(state.m_data_dir);
    if (!opened) return opened.take_error();
    state.m_db = std::move(opened->db);
    state.m_read_only_notice = std::move(opened->read_only_notice);
    state.m_read_only = !state.m_read_only_notice.empty();
    return ok_status();
}

}  // namespace

AppState::AppState(SqlitePtr db, fs::path data_dir, std::string read_only_notice)
    : m_db(std::move(db)), m_data_dir(std::move(data_dir)), m_read_only_notice(std::move(read_only_notice)) {
    m_read_only = !m_data_dir.empty() && m_db && !m_read_only_notice.empty();
}

Result<DbLock> DbLock::acquire(AppState& state) {
    std::unique_lock<std::mutex> lock(state.m_mutex);
    if (state.m_poisoned.load()) return fail(kPoisonedLock);
    if (state.m_read_only)
        if (auto reopened = reopen_for_writing(state); !reopened) return reopened.take_error();
    return DbLock(state, std::move(lock));
}

DbLock::~DbLock() {
    if (!m_lock.owns_lock() || std::uncaught_exceptions() <= m_exceptions) return;
    // A command that failed part-way leaves the store as it was once its transaction is rolled
    // back; only a connection that cannot be brought back stays unusable.
    if (!settle_connection(m_state->m_db.get())) m_state->m_poisoned = true;
}

void close_database(AppState& state) {
    std::lock_guard<std::mutex> lock(state.m_mutex);
    state.m_poisoned = true;
    state.m_db.reset();
}

Result<SqlitePtr> open_database(const fs::path& data_dir) {
    auto db = open_connection((data_dir / kDbFileName).string(), kOpenFlags);
    if (!db) return db.take_error();
    if (auto r = apply_schema(db->get()); !r) return r.take_error();
    return db;
}

Result<OpenedStore> open_store(const fs::path& data_dir) {
    repair_journal_files(data_dir / kDbFileName);
    auto db = open_database(data_dir);
    // The engine itself falls back to reading only when the file cannot be written.
    if (db && !is_read_only(db->get())) return OpenedStore{std::move(*db), {}};
    std::string cause = unwritable_cause(data_dir);
    if (!db) {
        if (cause.empty()) return db.take_error();
        auto read_only = open_read_only(data_dir);
        if (!read_only) return db.take_error();
        db = std::move(read_only);
    }
    std::string notice = read_only_text(data_dir, cause);
    set_write_refusal(db->get(), notice);
    return OpenedStore{std::move(*db), std::move(notice)};
}

}  // namespace dorvex
