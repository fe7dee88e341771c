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

// A store an earlier version wrote lacks tables and columns this version adds, which only the
// migrations of a connection that can write bring. On a connection that can only read, stands
// in for them with views in its temporary schema, which unqualified names reach before the
// store's: no rows for a missing table, and for a table that lacks columns its rows with each
// missing one at its default, as the migration gives the rows it finds; a write to one is
// refused like any write on the connection. Where the store holds CFDI 3.2 payroll receipts
// stored as credit notes, `cfdi` too stands in, reading them as payroll as the migration makes
// them. Reads then answer what the store would answer once opened for writing. A statement
// that still names something missing is answered kOlderStore (set_schema_refusal). Fails with
// the engine's message when a stand-in cannot be made (the others are).
Status add_stand_ins(sqlite3* db);

inline constexpr const char* kOlderStore =
    "La base de datos la escribió una versión anterior de Dorvex y le falta lo que esta consulta necesita: "
    "ábrala una vez con permiso de escritura en su carpeta para actualizarla.";

// Why a package of a request the SAT no longer serves was not downloaded.
inline constexpr const char* kPaqueteVencido =
    "Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.";

// Ends every unfinished download request created more than 72 hours before `now` (an SQLite
// time value; start-up passes "now"): its packages not yet in the folder become 'Fallido' with
// kPaqueteVencido, and the request 'Error' (no package stored, or none named), 'Parcial' (some
// stored), 'Terminada' (all stored), or 'Incompleta' while XMLs of it wait in the folder to be
// stored. A request an earlier start closed as 'Error' while such XMLs waited is treated alike.
// The names of the files packages wrote are forgotten unless their request is still unfinished.
// All at once; fails with the engine's message, leaving everything as it was.
Status end_stale_requests(sqlite3* db, std::string_view now);

}  // namespace dorvex
