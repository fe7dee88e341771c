// A transaction guard: rolled back on scope exit unless committed.
#pragma once

#include <sqlite3.h>

#include "support/db/db.h"

namespace dorvex {

// How the transaction takes the write lock: `Deferred` on the first write, `Immediate` at once
// (so a replacement never fails half-way for a busy database).
enum class TxnKind { Deferred, Immediate };

// An explicit transaction on `db` that is rolled back unless committed. Not thread-safe: the
// caller holds the AppState lock for its whole life.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (m_open && !sqlite3_get_autocommit(m_db)) (void)exec_batch(m_db, "ROLLBACK");
    }
    // Begins; fails with the engine's message.
    Status begin(TxnKind kind = TxnKind::Deferred) {
        if (auto r = exec_batch(m_db, kind == TxnKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !r) return r;
        m_open = true;
        return ok_status();
    }
    // Commits; fails with the engine's message (the guard then still rolls back).
    Status commit() {
        // A failure that the engine answered by rolling back has already ended the transaction.
        if (sqlite3_get_autocommit(m_db)) {
            m_open = false;
            return ok_status();
        }
        if (auto r = exec_batch(m_db, "COMMIT"); !r) return r;
        m_open = false;
        return ok_status();
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

}  // namespace dorvex
