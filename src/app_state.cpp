#include "app_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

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
// given back, and every later connection could only read. Only the store's own are mended:
// a regular file of this user with no other name, checked and changed through one descriptor
// (a hard link's other name would be given the new permissions, and the engine's writes).
bool own_journal(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid(); }

void repair_journal_files(const fs::path& db) {
    struct stat db_st {};
    if (!can_write(db) || ::stat(db.c_str(), &db_st) != 0) return;
    for (const char* suffix : kJournalSuffixes) {
        fs::path journal = journal_file(db, suffix);
        Fd fd(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !own_journal(st) || can_write(journal)) continue;
        (void)::fchmod(fd.get(), db_st.st_mode & 0666);
    }
}

// A journal file that repair_journal_files mends.
bool repairable(const fs::path& journal) {
    struct stat st {};
    return ::lstat(journal.c_str(), &st) == 0 && own_journal(st);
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
// index file: where it is missing or cannot be used (a read-only folder after a clean close,
// when the log is missing or empty too), the file is read as immutable, without it. Immutable
// means unlocked and never checked again, sound only for a file no one writes: while the log
// holds changes, another program may be writing them, and nothing is read without the engine's
// locks.
Result<SqlitePtr> open_read_only(const fs::path& data_dir, const StoreStamp& stamp, bool& immutable) {
    const std::string uri = file_uri(data_dir / kDbFileName);
    Error last = fail("unable to open database file");
    for (const char* query : {"?mode=ro", "?mode=ro&immutable=1"}) {
        immutable = std::string_view(query).ends_with("immutable=1");
        std::error_code ec;
        if (immutable && stamp.wal.exists && fs::file_size(journal_file(data_dir / kDbFileName, "-wal"), ec) != 0)
            return fail(kStoreBeingWritten);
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

FileStamp file_stamp(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return {true,
            static_cast<uint64_t>(st.st_dev),
            static_cast<uint64_t>(st.st_ino),
            st.st_size,
            st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// Called with the lock held, while the store can only be read. A folder or file that could not
// be written at start may be writable now: nothing else would ever notice. A store whose files
// changed is opened again: a connection that reads it as immutable keeps what it read, and one
// that reads through the journal files holds the ones it first found. Fails with open_store's
// error when no connection could be opened; the next command tries again.
Status reopen_when_needed(AppState& state) {
    if (state.m_db && !unwritable_cause(state.m_data_dir).empty() && store_stamp(state.m_data_dir) == state.m_stamp)
        return ok_status();
    // The engine shares one process's hold on a file among its connections, the read-only
    // journal index included: a connection that can write needs the old one closed first.
    state.m_db.reset();
    auto opened = open_store(state.m_data_dir);
    if (!opened) return opened.take_error();
    state.m_db = std::move(opened->db);
    state.m_read_only_notice = std::move(opened->read_only_notice);
    state.m_read_only = !state.m_read_only_notice.empty();
    state.m_stamp = opened->stamp;
    state.m_immutable = opened->immutable;
    return ok_status();
}

thread_local bool t_store_changed = false;

}  // namespace

StoreStamp store_stamp(const fs::path& data_dir) {
    const fs::path db = data_dir / kDbFileName;
    StoreStamp s{file_stamp(db), file_stamp(journal_file(db, "-wal")), file_stamp(journal_file(db, "-shm"))};
    // The journal files' content changes under the engine's locks; only which file it is counts.
    for (FileStamp* journal : {&s.wal, &s.shm}) journal->size = journal->mtime_ns = journal->ctime_ns = 0;
    // The header's change counter, big-endian at offset 24.
    Fd fd(::open(db.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    unsigned char counter[4] = {};
    if (fd.get() >= 0 && ::pread(fd.get(), counter, sizeof counter, 24) == sizeof counter)
        s.change_counter = (uint32_t{counter[0]} << 24) | (uint32_t{counter[1]} << 16) | (uint32_t{counter[2]} << 8) |
                           uint32_t{counter[3]};
    return s;
}

AppState::AppState(SqlitePtr db, fs::path data_dir, std::string read_only_notice)
    : m_db(std::move(db)), m_data_dir(std::move(data_dir)), m_read_only_notice(std::move(read_only_notice)) {
    m_read_only = !m_data_dir.empty() && m_db && !m_read_only_notice.empty();
}

Result<DbLock> DbLock::acquire(AppState& state) {
    std::unique_lock<std::mutex> lock(state.m_mutex);
    if (state.m_poisoned.load()) return fail(kPoisonedLock);
    if (state.m_read_only)
        if (auto reopened = reopen_when_needed(state); !reopened) return reopened.take_error();
    return DbLock(state, std::move(lock));
}

bool DbLock::store_changed() {
    m_change_answered = true;
    return m_state->m_read_only && m_state->m_immutable && store_stamp(m_state->m_data_dir) != m_state->m_stamp;
}

bool take_store_changed() { return std::exchange(t_store_changed, false); }

DbLock::~DbLock() {
    if (!m_lock.owns_lock()) return;
    if (!m_change_answered && store_changed()) t_store_changed = true;
    if (std::uncaught_exceptions() <= m_exceptions) return;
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
    std::string cause = unwritable_cause(data_dir);
    // The engine itself falls back to reading only when the file cannot be written, but not
    // when only a journal file cannot be: then it answers every write with its own refusal.
    if (db && !is_read_only(db->get()) && cause.empty()) return OpenedStore{std::move(*db), {}, {}, false};
    if (!db && cause.empty()) return db.take_error();
    if (db) db->reset();
    OpenedStore store;
    store.stamp = store_stamp(data_dir);
    auto read_only = open_read_only(data_dir, store.stamp, store.immutable);
    if (!read_only) return read_only.take_error();
    db = std::move(read_only);
    store.read_only_notice = read_only_text(data_dir, cause);
    set_write_refusal(db->get(), store.read_only_notice);
    (void)add_stand_ins(db->get());
    store.db = std::move(*db);
    return store;
}

}  // namespace dorvex
