// Reading the rows of a report statement: every row or none, each column by the layer's typed
// getters, the first failing read answered with the layer's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/db/db.h"
#include "support/json/json.h"
#include "support/result.h"

namespace dorvex::reports {

// A statement's filter: fixed SQL fragments with placeholders, and the values bound to them in
// order. No argument ever enters the text.
struct SqlFilter {
    std::string sql;
    std::vector<std::string> values;
};

// Reads the columns of one row into fields. After the first failure every later read is skipped,
// so the failure answered is the first one met in read order.
class RowReader {
public:
    explicit RowReader(const Statement& st) : m_st(st) {}
    RowReader& text(int col, std::string& out) { return take(m_st.text(col), out); }
    RowReader& real(int col, double& out) { return take(m_st.real(col), out); }
    RowReader& i64(int col, int64_t& out) { return take(m_st.i64(col), out); }
    RowReader& u32(int col, uint32_t& out) { return take(m_st.u32(col), out); }
    // The first failure, or success.
    Status status() const { return m_error ? Status(*m_error) : ok_status(); }

private:
    template <class T>
    RowReader& take(Result<T> r, T& out) {
        if (m_error) return *this;
        if (r)
            out = std::move(*r);
        else
            m_error = r.take_error();
        return *this;
    }
    const Statement& m_st;
    std::optional<Error> m_error;
};

// Builds a record's JSON object field by field in declaration order. Keys are appended without
// being looked up: a report answers tens of thousands of records.
class JsonRecord {
public:
    explicit JsonRecord(size_t fields) : m_json(Json::object()) { m_json.get_ref<Json::object_t&>().reserve(fields); }
    template <class V>
    JsonRecord& put(const char* key, V&& value) {
        m_json.get_ref<Json::object_t&>().emplace_back(key, Json(std::forward<V>(value)));
        return *this;
    }
    Json take() { return std::move(m_json); }

private:
    Json m_json;
};

// Steps `st` to its end and builds one record per row with `read_row` (Result<R>(Statement&)).
// Any failure drops the rows read so far: no partial list is answered.
template <class R, class ReadRow>
Result<std::vector<R>> read_all(Statement& st, ReadRow read_row) {
    std::vector<R> out;
    for (;;) {
        auto row = st.step();
        if (!row) return row.take_error();
        if (!*row) return out;
        Result<R> r = read_row(st);
        if (!r) return r.take_error();
        out.push_back(std::move(*r));
    }
}

// Prepares `sql`, binds every value of `values` as text in order (parameters 1 to n) and reads
// every row with `read_row`.
template <class R, class ReadRow>
Result<std::vector<R>> query_all(sqlite3* db, std::string_view sql, const std::vector<std::string>& values,
                                 ReadRow read_row) {
    auto st = Statement::prepare(db, sql);
    if (!st) return st.take_error();
    for (size_t i = 0; i < values.size(); ++i)
        if (auto b = st->bind(static_cast<int>(i + 1), values[i]); !b) return b.take_error();
    return read_all<R>(*st, read_row);
}

}  // namespace dorvex::reports
