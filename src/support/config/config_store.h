// The settings table (`configuracion`) and the database summary: every statement of the
// settings area. The caller holds the AppState lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace dorvex {

// The value stored under `key`, or nothing. Fails with the database layer's text.
Result<std::optional<std::string>> read_setting(sqlite3* db, const std::string& key);

// Stores `value` under `key`, replacing a value there and stamping updated_at.
Status write_setting(sqlite3* db, const std::string& key, const std::string& value);

// Every setting as (key, value), by key.
Result<std::vector<std::pair<std::string, std::string>>> read_all_settings(sqlite3* db);

// Row counts for the application summary; a table that cannot be counted counts 0.
struct DatabaseCounts {
    uint32_t cfdis = 0;
    uint32_t nomina = 0;
    uint32_t listas = 0;
};
DatabaseCounts count_stored_rows(sqlite3* db);

}  // namespace dorvex
