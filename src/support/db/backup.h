// A copy of the live database through SQLite's online backup.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "support/result.h"

namespace dorvex {

// Copies the live database into `destino` through SQLite's online backup, under the caller's
// lock: written to a temporary file beside it and renamed into place. Refuses a relative
// `destino`, one that exists and is not a regular file (a device, a folder, a link), and the live
// database and its -wal/-shm files. `whole`, when given, is asked once the copy is made, before it
// replaces anything: its failure (the cause) leaves `destino` as it was. Fails with
// "Error al respaldar: {cause}".
Status backup_database(sqlite3* db, const std::filesystem::path& live_db, const std::filesystem::path& destino,
                       const std::function<Status()>& whole = {});

}  // namespace dorvex
