// Thin RAII layer over the SQLite C API with the database layer's own error texts.
// Every failure of the engine is answered with sqlite3_errmsg of the connection, read while
// the caller still holds the AppState lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens `path` with `flags`; extended result codes on, busy time-out 5,000 ms.
// Fails with the engine's message.
Result<SqlitePtr> open_connection(const std::string& path, int flags);

// True when the engine opened the main database of `db` for reading only, as it does when the
// file, or the file system it lies on, cannot be written.
bool is_read_only(sqlite3* db);

// Until `db` is closed, the engine's refusals to write on it (a connection that can only read)
// are answered with `text` instead of the engine's message, wherever this layer reports them.
void set_write_refusal(sqlite3* db, std::string text);

// True when the last failure on `db` was a refusal to write answered with set_write_refusal's text.
bool write_refused(sqlite3* db);

// Until `db` is closed, a statement that names a table or column the store lacks is answered
// with `text` instead of the engine's message (a store an earlier version wrote, which can only
// be read).
void set_schema_refusal(sqlite3* db, std::string text);

// Runs a batch of statements; fails with the engine's message.
Status exec_batch(sqlite3* db, const char* sql);

// The engine's current message for `db`, or the text given to set_write_refusal when the
// failure is a refusal to write (a view that stands in for a missing table refuses too), or to
// set_schema_refusal when it names a missing table or column.
std::string db_error(sqlite3* db);

// After a failure part-way through a use of `db`: rolls back a transaction still open. True when
// the connection is back where it was before that use (no transaction, no statement left open).
bool settle_connection(sqlite3* db);

// One prepared statement. Binds are 1-based, columns 0-based. Column readers check the
// storage class first and answer the layer's texts:
//   "Invalid column type {Null|Integer|Real|Text|Blob} at index: {i}, name: {col}"
//   "Integer {v} out of range at index {i}"
class Statement {
public:
    // Prepares `sql`; fails with the engine's message.
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    // Binds every parameter in order; fails with
    // "Wrong number of parameters passed to query. Got {}, needed {}" when the count differs.
    template <class... Args>
    Status bind_all(const Args&... args) {
        int needed = sqlite3_bind_parameter_count(m_stmt.get());
        if (static_cast<int>(sizeof...(Args)) != needed)
            return fail("Wrong number of parameters passed to query. Got " + std::to_string(sizeof...(Args)) +
                        ", needed " + std::to_string(needed));
        int i = 0;
        Status st = ok_status();
        ((st.ok() ? (st = bind(++i, args), 0) : 0), ...);
        return st;
    }

    Status bind(int idx, std::string_view text);
    Status bind(int idx, const std::string& text) { return bind(idx, std::string_view(text)); }
    Status bind(int idx, const char* text) { return bind(idx, std::string_view(text)); }
    Status bind(int idx, const std::optional<std::string>& text);
    Status bind(int idx, double v);
    Status bind(int idx, int64_t v);
    Status bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
    Status bind(int idx, uint32_t v) { return bind(idx, static_cast<int64_t>(v)); }
    Status bind(int idx, std::nullptr_t);

    // Steps once: true when a row is ready, false when done.
    Result<bool> step();
    // Steps to the end, for statements that return no rows.
    Status run();
    // Resets for another run with new bindings.
    void reset();

    Result<std::string> text(int col) const;
    Result<std::optional<std::string>> opt_text(int col) const;
    Result<double> real(int col) const;  // REAL, or INTEGER as a float
    Result<std::optional<double>> opt_real(int col) const;
    Result<int64_t> i64(int col) const;
    Result<uint32_t> u32(int col) const;
    Result<uint64_t> u64(int col) const;

    sqlite3_stmt* raw() const { return m_stmt.get(); }

private:
    Statement(sqlite3* db, StmtPtr st) : m_db(db), m_stmt(std::move(st)) {}
    Error type_error(int col) const;
    sqlite3* m_db;
    StmtPtr m_stmt;
};

// Runs `sql` with `args` and reads one value from the first row with `read`; no row answers
// "Query returned no rows".
template <class Read, class... Args>
auto query_one(sqlite3* db, std::string_view sql, Read read, const Args&... args)
    -> decltype(read(std::declval<Statement&>())) {
    auto st = Statement::prepare(db, sql);
    if (!st) return st.take_error();
    if (auto b = st->bind_all(args...); !b) return b.take_error();
    auto row = st->step();
    if (!row) return row.take_error();
    if (!*row) return fail("Query returned no rows");
    return read(*st);
}

// Runs a statement that returns no rows; answers the count of rows changed.
template <class... Args>
Result<int64_t> execute(sqlite3* db, std::string_view sql, const Args&... args) {
    auto st = Statement::prepare(db, sql);
    if (!st) return st.take_error();
    if (auto b = st->bind_all(args...); !b) return b.take_error();
    if (auto r = st->run(); !r) return r.take_error();
    return static_cast<int64_t>(sqlite3_changes(db));
}

}  // namespace dorvex
