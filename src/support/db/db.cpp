/*
 * Wraps SQLite connections and prepared statements so that failures come back as Result values
 * with a text. A connection is opened through open_connection, then statements are prepared on it,
 * bound, stepped and read. Statement failures pass through db_error, which may replace SQLite's
 * message with a text registered for that connection. Those texts sit in one process-wide table
 * keyed by the connection pointer and guarded by a mutex. db_error reads the connection's last
 * error, so it must run before another call changes it.
 */
#include "support/db/db.h"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace dorvex {

namespace {

// The texts of set_write_refusal and set_schema_refusal, by connection; an entry goes when its
// connection is closed.
struct WriteRefusals {
    // Guards both maps, which all connections share.
    std::mutex mutex;
    std::unordered_map<sqlite3*, std::string> texts;
    std::unordered_map<sqlite3*, std::string> schema_texts;
};

// A function-local static is built on first use, and C++ makes that construction thread-safe.
WriteRefusals& write_refusals() {
    static WriteRefusals refusals;
    return refusals;
}

// True when the last failure on `db` refused a write: the engine's refusal on a connection that
// can only read, or its refusal to write a view, which on such a connection stands in for a
// table an earlier version's store lacks.
bool refused_write(sqlite3* db) {
    // Extended codes keep the primary code in the low byte: SQLITE_READONLY_DBMOVED is 1032, and
    // 1032 & 0xff gives 8, SQLITE_READONLY.
    int code = sqlite3_extended_errcode(db);
    if ((code & 0xff) == SQLITE_READONLY) return true;
    std::string_view msg = sqlite3_errmsg(db);
    return code == SQLITE_ERROR && msg.starts_with("cannot modify ") && msg.ends_with(" because it is a view");
}

// The text said for the last failure on `db` when it was a refusal to write and one was given.
std::optional<std::string> write_refusal(sqlite3* db) {
    if (!refused_write(db)) return std::nullopt;
    WriteRefusals& r = write_refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.texts.find(db);
    if (found == r.texts.end()) return std::nullopt;
    return found->second;
}

}  // namespace

void SqliteCloser::operator()(sqlite3* db) const {
    {
        // The entries go before the handle is closed: once it is freed, a new connection may get
        // the same address and would inherit the old texts.
        WriteRefusals& r = write_refusals();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.texts.erase(db);
        r.schema_texts.erase(db);
    }
    // sqlite3_close_v2 accepts statements that are still open and puts off freeing the connection
    // until they are finalized.
    sqlite3_close_v2(db);
}

bool write_refused(sqlite3* db) { return write_refusal(db).has_value(); }

void set_write_refusal(sqlite3* db, std::string text) {
    WriteRefusals& r = write_refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.texts[db] = std::move(text);
}

Result<SqlitePtr> open_connection(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqlitePtr db(raw);  // owned before the code is checked, so a failed open is closed too
    if (rc != SQLITE_OK) {
        // raw is null when SQLite could not allocate the handle, and then there is no connection
        // to ask for a message.
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return fail(msg);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

bool is_read_only(sqlite3* db) { return sqlite3_db_readonly(db, "main") == 1; }

Status exec_batch(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // A registered refusal wins over the message from sqlite3_exec. The text is copied before
        // err is freed, and freeing null does nothing.
        std::string msg = err && !write_refusal(db) ? err : db_error(db);
        sqlite3_free(err);
        return fail(msg);
    }
    return ok_status();
}

void set_schema_refusal(sqlite3* db, std::string text) {
    WriteRefusals& r = write_refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.schema_texts[db] = std::move(text);
}

std::string db_error(sqlite3* db) {
    if (auto refusal = write_refusal(db)) return std::move(*refusal);
    std::string_view msg = sqlite3_errmsg(db);
    // SQLite has no separate code for a missing table or column, so the message prefix has to tell
    // them from other SQL errors.
    if (sqlite3_extended_errcode(db) == SQLITE_ERROR &&
        (msg.starts_with("no such table: ") || msg.starts_with("no such column: "))) {
        WriteRefusals& r = write_refusals();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (auto found = r.schema_texts.find(db); found != r.schema_texts.end()) return found->second;
    }
    return std::string(msg);
}

bool settle_connection(sqlite3* db) {
    if (!db) return false;
    // Autocommit is off while a transaction is open, so ROLLBACK runs only then; without a
    // transaction it would fail.
    if (!sqlite3_get_autocommit(db) && sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // A statement still open belongs to whoever failed: what it holds is unknown.
    return sqlite3_get_autocommit(db) && sqlite3_next_stmt(db, nullptr) == nullptr;
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // The explicit length lets sql be a view without a terminating zero. Only the first statement
    // in it is compiled.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    StmtPtr st(raw);
    if (rc != SQLITE_OK) return fail(db_error(db));
    return Statement(db, std::move(st));
}

static Status bind_rc(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) return fail(db_error(db));
    return ok_status();
}

Status Statement::bind(int idx, std::string_view text) {
    // SQLite binds a null pointer as NULL; an empty view may carry one, and it is still a text.
    const char* data = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away right after
    // the bind.
    return bind_rc(m_db, sqlite3_bind_text64(m_stmt.get(), idx, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int idx, const std::optional<std::string>& text) {
    return text ? bind(idx, std::string_view(*text)) : bind(idx, nullptr);
}
Status Statement::bind(int idx, double v) { return bind_rc(m_db, sqlite3_bind_double(m_stmt.get(), idx, v)); }
Status Statement::bind(int idx, int64_t v) { return bind_rc(m_db, sqlite3_bind_int64(m_stmt.get(), idx, v)); }
Status Statement::bind(int idx, std::nullptr_t) { return bind_rc(m_db, sqlite3_bind_null(m_stmt.get(), idx)); }

Result<bool> Statement::step() {
    int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string msg = db_error(m_db);
    // Resetting ends the failed run, so the statement does not stay active on the connection.
    sqlite3_reset(m_stmt.get());
    return fail(msg);
}

Status Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return r.take_error();
        if (!*r) return ok_status();
    }
}

void Statement::reset() {
    sqlite3_reset(m_stmt.get());
    // sqlite3_reset keeps the bindings, so they are cleared separately; a parameter not bound
    // again is then NULL rather than the last run's value.
    sqlite3_clear_bindings(m_stmt.get());
}

Error Statement::type_error(int col) const {
    // Indexed by SQLite's type codes, which run from 1 (SQLITE_INTEGER) to 5 (SQLITE_NULL); slot 0
    // is filler.
    static const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    int t = sqlite3_column_type(m_stmt.get(), col);
    const char* name = sqlite3_column_name(m_stmt.get(), col);
    return fail(std::string("Invalid column type ") + names[t] + " at index: " + std::to_string(col) +
                ", name: " + (name ? name : ""));
}

Result<std::string> Statement::text(int col) const {
    if (sqlite3_column_type(m_stmt.get(), col) != SQLITE_TEXT) return type_error(col);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), col));
    // The length is asked after sqlite3_column_text has settled the UTF-8 form, and using it keeps
    // a text with embedded zeros whole.
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(m_stmt.get(), col)));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
    if (sqlite3_column_type(m_stmt.get(), col) == SQLITE_NULL) return std::optional<std::string>{};
    auto t = text(col);
    if (!t) return t.take_error();
    return std::optional<std::string>(std::move(*t));
}

Result<double> Statement::real(int col) const {
    int t = sqlite3_column_type(m_stmt.get(), col);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return type_error(col);
    return sqlite3_column_double(m_stmt.get(), col);
}

Result<std::optional<double>> Statement::opt_real(int col) const {
    if (sqlite3_column_type(m_stmt.get(), col) == SQLITE_NULL) return std::optional<double>{};
    auto r = real(col);
    if (!r) return r.take_error();
    return std::optional<double>(*r);
}

Result<int64_t> Statement::i64(int col) const {
    if (sqlite3_column_type(m_stmt.get(), col) != SQLITE_INTEGER) return type_error(col);
    return static_cast<int64_t>(sqlite3_column_int64(m_stmt.get(), col));
}

Result<uint32_t> Statement::u32(int col) const {
    auto v = i64(col);
    if (!v) return v.take_error();
    // The range is checked on the 64-bit value because the cast would wrap: 4294967296 would
    // become 0.
    if (*v < 0 || *v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return fail("Integer " + std::to_string(*v) + " out of range at index " + std::to_string(col));
    return static_cast<uint32_t>(*v);
}

Result<uint64_t> Statement::u64(int col) const {
    auto v = i64(col);
    if (!v) return v.take_error();
    // Only the sign needs checking, because every non-negative int64_t fits in uint64_t.
    if (*v < 0) return fail("Integer " + std::to_string(*v) + " out of range at index " + std::to_string(col));
    return static_cast<uint64_t>(*v);
}

}  // namespace dorvex
