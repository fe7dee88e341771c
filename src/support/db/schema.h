// The database's tables and indexes, and the migrations run at every start. A new table or
// column joins here: a CREATE in the schema batch, or a migration that is harmless to repeat.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "support/result.h"

namespace dorvex {

// Runs the PRAGMA and schema batches, then the start-up migrations (whose failures are
// ignored). Fails with the engine's message.
Status apply_schema(sqlite3* db);

// Marks "Error" every unfinished download request created more than 72 hours before `now` (an
// SQLite time value; start-up passes "now").
Status end_stale_requests(sqlite3* db, std::string_view now);

}  // namespace dorvex
