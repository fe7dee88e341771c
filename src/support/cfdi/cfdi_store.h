// The CFDI tables: storing parsed CFDIs with their children, rewriting them from a folder, and
// reading them back. The caller holds the AppState lock for the whole call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/cfdi/cfdi.h"
#include "support/result.h"

namespace dorvex {

// Stores each CFDI whose uuid is not stored yet, with all its children; a known uuid (also one
// met earlier in the list) is skipped whole. Answers how many were stored. Each CFDI is written
// atomically: on the first failing statement the failing CFDI leaves no row behind, the CFDIs
// before it stay stored, and the engine's message is answered.
Result<uint64_t> store_new_cfdis(sqlite3* db, const std::vector<Cfdi>& cfdis);
Result<uint64_t> store_new_cfdis(sqlite3* db, const std::deque<Cfdi>& cfdis);
// Hands each CFDI of a list to the callback it is given, in order, one at a time, and stops at
// the callback's first failure, answering it; fails with its own text when it cannot go on.
using CfdiSource = std::function<Status(const std::function<Status(const Cfdi&)>&)>;
// As above, for CFDIs that `each` decodes one at a time: only one is held at once. A failure
// of `each` ends the writing like a failing statement, with its text.
Result<uint64_t> store_new_cfdis(sqlite3* db, const CfdiSource& each);

// Inserts the CFDIs not stored yet and rewrites the stored ones (every column but estatus, and
// all their children). Answers {nuevos, actualizados}. Atomic per CFDI, like store_new_cfdis.
Result<std::pair<uint64_t, uint64_t>> reimport_cfdis(sqlite3* db, const std::vector<Cfdi>& cfdis);
// As above, for CFDIs that `each` hands on one at a time.
Result<std::pair<uint64_t, uint64_t>> reimport_cfdis(sqlite3* db, const CfdiSource& each);

// Every stored CFDI without children, newest fecha first. One unreadable row fails the whole
// list with the database layer's text.
Result<std::vector<Cfdi>> list_cfdis(sqlite3* db);

// One stored CFDI with its children, the uuid matched exactly. Fails with
// "CFDI no encontrado: {}" when its row is missing or unreadable.
Result<Cfdi> cfdi_detail(sqlite3* db, const std::string& uuid);

}  // namespace dorvex
