/*
 * Runs the SQL behind the settings functions and the row summary on a connection the caller passes
 * in, keeping no state between calls. Reads prepare a statement, step it and copy columns out,
 * returning at the first failure with that step's error. The row counts are the exception: they
 * turn a failure into a number.
 */
#include "support/config/config_store.h"

#include "support/db/db.h"

namespace dorvex {

Result<std::optional<std::string>> read_setting(sqlite3* db, const std::string& key) {
    auto st = Statement::prepare(db, "SELECT valor FROM configuracion WHERE clave = ?1");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(key); !b) return b.take_error();
    auto row = st->step();
    if (!row) return row.take_error();
    // No row is a success holding an empty optional, so a missing key stays distinct from both a
    // database error and a stored empty string.
    if (!*row) return std::optional<std::string>();
    auto v = st->text(0);
    if (!v) return v.take_error();
    return std::optional<std::string>(std::move(*v));
}

Status write_setting(sqlite3* db, const std::string& key, const std::string& value) {
    // REPLACE depends on a uniqueness constraint on clave; without one, each write would add
    // another row. It deletes the old row first, so a column left out of this list would fall back
    // to its default.
    auto r =
        execute(db, "INSERT OR REPLACE INTO configuracion (clave, valor, updated_at) VALUES (?1, ?2, datetime('now'))",
                key, value);
    if (!r) return r.take_error();
    return ok_status();
}

Result<std::vector<std::pair<std::string, std::string>>> read_all_settings(sqlite3* db) {
    auto st = Statement::prepare(db, "SELECT clave, valor FROM configuracion ORDER BY clave");
    if (!st) return st.take_error();
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        auto row = st->step();
        // A failure midway discards the pairs gathered so far: callers get the full list or an
        // error.
        if (!row) return row.take_error();
        if (!*row) break;
        auto k = st->text(0);
        if (!k) return k.take_error();
        auto v = st->text(1);
        if (!v) return v.take_error();
        out.emplace_back(std::move(*k), std::move(*v));
    }
    return out;
}

namespace {
uint32_t count_rows(sqlite3* db, const char* sql) {
    auto n = query_one(db, sql, [](Statement& s) { return s.u32(0); });
    // The error is dropped here, so 0 can mean an empty table or a failed query.
    return n ? *n : 0;
}
}  // namespace

DatabaseCounts count_stored_rows(sqlite3* db) {
    // Values are matched to fields by position, so this order must follow the declaration in
    // DatabaseCounts.
    return DatabaseCounts{count_rows(db, "SELECT COUNT(*) FROM cfdi"),
                          count_rows(db, "SELECT COUNT(*) FROM nomina_cfdi"),
                          count_rows(db, "SELECT COUNT(*) FROM lista_negra")};
}

}  // namespace dorvex
