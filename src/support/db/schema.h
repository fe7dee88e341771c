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

// Why a package of a request the SAT no longer serves was not downloaded.
inline constexpr const char* kPaqueteVencido =
    "Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.";

// Ends every unfinished download request created more than 72 hours before `now` (an SQLite
// time value; start-up passes "now"): its packages not yet in the folder become 'Fallido' with
// kPaqueteVencido, and the request 'Error' (no package stored, or none named), 'Parcial' (some
// stored), 'Terminada' (all stored), or 'Incompleta' while XMLs of it wait in the folder to be
// stored. A request an earlier start closed as 'Error' while such XMLs waited is treated alike.
// All at once; fails with the engine's message, leaving everything as it was.
Status end_stale_requests(sqlite3* db, std::string_view now);

}  // namespace dorvex
