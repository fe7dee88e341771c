#include "support/sat/solicitud_store.h"

#include "support/db/db.h"

namespace dorvex::sat {

namespace {

// Both read queries order by created_at, which has whole-second resolution; rowid breaks the
// tie so the request stored last comes first (INSERT OR REPLACE gives a replaced row a new rowid).
constexpr const char* kSelectColumns =
    "SELECT id, rfc, tipo, fecha_inicio, fecha_fin, estado, total_paquetes, paquetes_descargados, "
    "xmls_procesados, COALESCE(destino_dir, ''), created_at FROM solicitud_descarga ";

// One row of the read queries; fails with the database layer's text.
Result<SolicitudGuardada> read_row(const Statement& st) {
    SolicitudGuardada out;
    std::string* texts[] = {&out.id, &out.rfc, &out.tipo, &out.fecha_inicio, &out.fecha_fin, &out.estado};
    for (int col = 0; col < 6; ++col) {
        auto v = st.text(col);
        if (!v) return v.take_error();
        *texts[col] = std::move(*v);
    }
    uint32_t* counters[] = {&out.total_paquetes, &out.paquetes_descargados, &out.xmls_procesados};
    for (int col = 6; col < 9; ++col) {
        auto v = st.u32(col);
        if (!v) return v.take_error();
        *counters[col - 6] = *v;
    }
    auto destino = st.text(9);
    if (!destino) return destino.take_error();
    out.destino_dir = std::move(*destino);
    auto created = st.text(10);
    if (!created) return created.take_error();
    out.created_at = std::move(*created);
    return out;
}

}  // namespace

Status save_solicitud(sqlite3* db, const NuevaSolicitud& s) {
    auto r = execute(db,
                     "INSERT OR REPLACE INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin, estado, "
                     "destino_dir) VALUES (?1, ?2, ?3, ?4, ?5, 'Pendiente', ?6)",
                     s.id, s.rfc, s.tipo, s.fecha_inicio, s.fecha_fin, s.destino_dir);
    if (!r) return r.take_error();
    return ok_status();
}

Status update_solicitud(sqlite3* db, const std::string& id, const std::string& estado, uint32_t total_paquetes,
                        uint32_t paquetes_descargados, uint32_t xmls_procesados) {
    auto r = execute(db,
                     "UPDATE solicitud_descarga SET estado = ?2, total_paquetes = ?3, paquetes_descargados = ?4, "
                     "xmls_procesados = ?5, updated_at = datetime('now') WHERE id = ?1",
                     id, estado, total_paquetes, paquetes_descargados, xmls_procesados);
    if (!r) return r.take_error();
    return ok_status();
}

Result<std::optional<SolicitudGuardada>> pending_solicitud(sqlite3* db, const std::string& rfc) {
    auto st = Statement::prepare(db, std::string(kSelectColumns) +
                                         "WHERE rfc = ?1 AND estado NOT IN ('Terminada', 'Error') "
                                         "ORDER BY created_at DESC, rowid DESC LIMIT 1");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(rfc); !b) return b.take_error();
    auto row = st->step();
    if (!row) return row.take_error();
    if (!*row) return std::optional<SolicitudGuardada>();
    auto rec = read_row(*st);
    if (!rec) return rec.take_error();
    return std::optional<SolicitudGuardada>(std::move(*rec));
}

Result<std::vector<SolicitudGuardada>> solicitud_history(sqlite3* db, const std::string& rfc) {
    auto st = Statement::prepare(
        db, std::string(kSelectColumns) + "WHERE rfc = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 50");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(rfc); !b) return b.take_error();
    std::vector<SolicitudGuardada> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) break;
        auto rec = read_row(*st);
        if (!rec) return rec.take_error();
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace dorvex::sat
