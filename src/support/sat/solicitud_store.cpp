/*
 * Stores download requests, their packages and the packages' file names in three SQLite tables,
 * and reads them back. Each writer does its work in one immediate transaction, so a request and
 * its packages change together or not at all. The request readers share one column list and one
 * path: read_requests runs the query, read_row turns each row into a record, and read_packages
 * then fills in its packages. File names are kept apart, keyed by package id alone, so the request
 * functions neither load nor clear them. An error from any step ends the call and goes to the
 * caller.
 */
#include "support/sat/solicitud_store.h"

#include "support/db/db.h"
#include "support/db/transaction.h"

namespace dorvex::sat {

namespace {

// Both read queries order by created_at, which has whole-second resolution; rowid breaks the
// tie so the request stored last comes first (INSERT OR REPLACE gives a replaced row a new rowid).
constexpr const char* kSelectColumns =
    "SELECT id, rfc, tipo, fecha_inicio, fecha_fin, estado, total_paquetes, paquetes_descargados, "
    "xmls_procesados, COALESCE(destino_dir, ''), created_at, COALESCE(codigo_estado_solicitud, '') "
    "FROM solicitud_descarga ";

// One row of the read queries; fails with the database layer's text.
Result<SolicitudGuardada> read_row(const Statement& st) {
    // Columns are read by position, so the order here must match kSelectColumns; a column added
    // there shifts the numbers of those after it.
    SolicitudGuardada out;
    std::string* texts[] = {&out.id, &out.rfc, &out.tipo, &out.fecha_inicio, &out.fecha_fin, &out.estado};
    for (int col = 0; col < 6; ++col) {
        auto v = st.text(col);
        if (!v) return v.take_error();
        *texts[col] = std::move(*v);
    }
    // Columns 6 to 8 map to entries 0 to 2, hence the `col - 6` below: column 7 fills
    // paquetes_descargados.
    uint32_t* counters[] = {&out.total_paquetes, &out.paquetes_descargados, &out.xmls_procesados};
    for (int col = 6; col < 9; ++col) {
        auto v = st.u32(col);
        if (!v) return v.take_error();
        *counters[col - 6] = *v;
    }
    // This column and column 11 pass through COALESCE in the query, so a NULL in the table arrives
    // as an empty string.
    auto destino = st.text(9);
    if (!destino) return destino.take_error();
    out.destino_dir = std::move(*destino);
    auto created = st.text(10);
    if (!created) return created.take_error();
    out.created_at = std::move(*created);
    auto codigo = st.text(11);
    if (!codigo) return codigo.take_error();
    out.codigo_estado_solicitud = std::move(*codigo);
    return out;
}

// The packages of request `id`, in the order the SAT named them.
Status read_packages(sqlite3* db, SolicitudGuardada& s) {
    // Appends to `s.paquetes`, which read_row leaves empty. Sorting by id_paquete after orden
    // keeps the result stable when two packages share a position.
    auto st = Statement::prepare(
        db,
        "SELECT id_paquete, orden, estado, xmls, motivo, descargas FROM paquete_descarga WHERE id_solicitud = ?1 "
        "ORDER BY orden, id_paquete");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(s.id); !b) return b.take_error();
    for (;;) {
        // A step has three outcomes: an error, false once the rows are used up, or true with a row
        // to read.
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) return ok_status();
        auto id = st->text(0);
        if (!id) return id.take_error();
        auto orden = st->u32(1);
        if (!orden) return orden.take_error();
        auto estado = st->text(2);
        if (!estado) return estado.take_error();
        auto xmls = st->u32(3);
        if (!xmls) return xmls.take_error();
        auto motivo = st->text(4);
        if (!motivo) return motivo.take_error();
        auto descargas = st->u32(5);
        if (!descargas) return descargas.take_error();
        // The values fill PaqueteDescarga by position, so they must follow the order in which its
        // fields are declared.
        s.paquetes.push_back({std::move(*id), *orden, std::move(*estado), *xmls, std::move(*motivo), *descargas});
    }
}

// Rows of `sql` (bound to `rfc`), each with its packages.
Result<std::vector<SolicitudGuardada>> read_requests(sqlite3* db, const std::string& sql, const std::string& rfc) {
    // Runs in two passes: first all the request rows, then one package query for each. A history
    // of 50 requests therefore takes 51 queries, and a failure in any of them discards the whole
    // result.
    std::vector<SolicitudGuardada> out;
    {
        // The enclosing block ends this statement's life before the package queries start, so the
        // two never overlap on the connection.
        auto st = Statement::prepare(db, sql);
        if (!st) return st.take_error();
        if (auto b = st->bind_all(rfc); !b) return b.take_error();
        for (;;) {
            auto row = st->step();
            if (!row) return row.take_error();
            if (!*row) break;
            auto rec = read_row(*st);
            if (!rec) return rec.take_error();
            out.push_back(std::move(*rec));
        }
    }
    for (auto& s : out)
        if (auto r = read_packages(db, s); !r) return r.take_error();
    return out;
}

}  // namespace

Status save_solicitud(sqlite3* db, const NuevaSolicitud& s) {
    Transaction txn(db);
    // An immediate transaction takes SQLite's write lock now, not at the first write, so a
    // competing writer shows up here, before anything has changed.
    if (auto b = txn.begin(TxnKind::Immediate); !b) return b;
    // Packages left from an earlier request with the same id go first; otherwise they would appear
    // to belong to the new one.
    if (auto d = execute(db, "DELETE FROM paquete_descarga WHERE id_solicitud = ?1", s.id); !d) return d.take_error();
    // REPLACE deletes the old row and inserts a new one, so columns not listed here, such as the
    // counters and the SAT's code, take the table's defaults and keep nothing of the old row.
    auto r = execute(db,
                     "INSERT OR REPLACE INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin, estado, "
                     "destino_dir) VALUES (?1, ?2, ?3, ?4, ?5, 'Pendiente', ?6)",
                     s.id, s.rfc, s.tipo, s.fecha_inicio, s.fecha_fin, s.destino_dir);
    if (!r) return r.take_error();
    return txn.commit();
}

Status update_solicitud(sqlite3* db, const std::string& id, const std::string& estado, uint32_t total_paquetes,
                        uint32_t paquetes_descargados, uint32_t xmls_procesados, const CambiosSolicitud& cambios) {
    Transaction txn(db);
    if (auto b = txn.begin(TxnKind::Immediate); !b) return b;
    // COALESCE keeps the stored code when ?6 is NULL. An empty string is not NULL, so passing one
    // does overwrite the stored code.
    auto r =
        execute(db,
                "UPDATE solicitud_descarga SET estado = ?2, total_paquetes = ?3, paquetes_descargados = ?4, "
                "xmls_procesados = ?5, codigo_estado_solicitud = COALESCE(?6, codigo_estado_solicitud), "
                "updated_at = datetime('now') WHERE id = ?1",
                id, estado, total_paquetes, paquetes_descargados, xmls_procesados, cambios.codigo_estado_solicitud);
    if (!r) return r.take_error();
    // Packages of a request that is not stored would belong to nothing.
    if (*r > 0 && !cambios.paquetes.empty()) {
        // One prepared statement serves all the packages. The upsert touches only those listed, so
        // stored packages missing from `cambios` stay as they are; if an id appears twice in the
        // list, the later entry wins.
        auto st = Statement::prepare(
            db,
            "INSERT INTO paquete_descarga (id_solicitud, id_paquete, orden, estado, xmls, motivo, descargas) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id_solicitud, id_paquete) DO UPDATE SET "
            "orden = excluded.orden, estado = excluded.estado, xmls = excluded.xmls, motivo = excluded.motivo, "
            "descargas = excluded.descargas, updated_at = datetime('now')");
        if (!st) return st.take_error();
        for (const auto& p : cambios.paquetes) {
            // SQLite refuses new bindings on a statement that has been stepped until it is reset;
            // on the first pass this does nothing.
            st->reset();
            if (auto b = st->bind_all(id, p.id_paquete, p.orden, p.estado, p.xmls, p.motivo, p.descargas); !b) return b;
            if (auto run = st->run(); !run) return run;
        }
    }
    // Also reached when the id is unknown: the transaction then commits without changes and the
    // call succeeds.
    return txn.commit();
}

Result<std::optional<SolicitudGuardada>> pending_solicitud(sqlite3* db, const std::string& rfc) {
    // The states are listed by exclusion, so a state not named here counts as still pending. LIMIT
    // 1 means at most one request comes back, and only its packages are loaded.
    auto rows = read_requests(db,
                              std::string(kSelectColumns) +
                                  "WHERE rfc = ?1 AND estado NOT IN ('Terminada', 'Error', 'Parcial') "
                                  "ORDER BY created_at DESC, rowid DESC LIMIT 1",
                              rfc);
    if (!rows) return rows.take_error();
    // No match is a success holding an empty optional, which callers must tell apart from a failed
    // Result.
    if (rows->empty()) return std::optional<SolicitudGuardada>();
    return std::optional<SolicitudGuardada>(std::move(rows->front()));
}

Result<std::vector<SolicitudGuardada>> solicitud_history(sqlite3* db, const std::string& rfc) {
    // No filter on state: a request that is still pending appears here too.
    return read_requests(
        db, std::string(kSelectColumns) + "WHERE rfc = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 50", rfc);
}

Status save_package_files(sqlite3* db, const std::string& id_paquete, const std::vector<std::string>& names) {
    Transaction txn(db);
    if (auto b = txn.begin(TxnKind::Immediate); !b) return b;
    // Clearing first means an empty `names` leaves the package with no recorded files.
    if (auto d = execute(db, "DELETE FROM archivo_paquete WHERE id_paquete = ?1", id_paquete); !d)
        return d.take_error();
    // OR IGNORE skips a row that would break a uniqueness rule of the table instead of failing the
    // whole save.
    auto st = Statement::prepare(db, "INSERT OR IGNORE INTO archivo_paquete (id_paquete, nombre) VALUES (?1, ?2)");
    if (!st) return st.take_error();
    for (const auto& name : names) {
        st->reset();
        if (auto b = st->bind_all(id_paquete, name); !b) return b;
        if (auto run = st->run(); !run) return run;
    }
    return txn.commit();
}

Result<std::vector<std::string>> package_files(sqlite3* db, const std::string& id_paquete) {
    // Without ORDER BY, SQLite promises no order for the names.
    auto st = Statement::prepare(db, "SELECT nombre FROM archivo_paquete WHERE id_paquete = ?1");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(id_paquete); !b) return b.take_error();
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) return out;
        auto name = st->text(0);
        if (!name) return name.take_error();
        out.push_back(std::move(*name));
    }
}

}  // namespace dorvex::sat
