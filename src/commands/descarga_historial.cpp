// The four history commands over `solicitud_descarga`.
#include "commands/descarga.h"

namespace dorvex::commands {

namespace {

// Both read queries order by created_at, which has whole-second resolution; rowid breaks the
// tie so the request stored last comes first (INSERT OR REPLACE gives a replaced row a new rowid).
constexpr const char* kSelectColumns =
    "SELECT id, rfc, tipo, fecha_inicio, fecha_fin, estado, total_paquetes, paquetes_descargados, "
    "xmls_procesados, COALESCE(destino_dir, ''), created_at FROM solicitud_descarga ";

// One row of the read queries as a SolicitudGuardada; fails with the database layer's text.
Result<Json> solicitud_guardada(const Statement& st) {
    Json out = Json::object();
    static constexpr const char* kTextKeys[] = {"id", "rfc", "tipo", "fecha_inicio", "fecha_fin", "estado"};
    for (int col = 0; col < 6; ++col) {
        auto v = st.text(col);
        if (!v) return v.take_error();
        out[kTextKeys[col]] = std::move(*v);
    }
    static constexpr const char* kCounterKeys[] = {"total_paquetes", "paquetes_descargados", "xmls_procesados"};
    for (int col = 6; col < 9; ++col) {
        auto v = st.u32(col);
        if (!v) return v.take_error();
        out[kCounterKeys[col - 6]] = *v;
    }
    auto destino = st.text(9);
    if (!destino) return destino.take_error();
    out["destino_dir"] = std::move(*destino);
    auto created = st.text(10);
    if (!created) return created.take_error();
    out["created_at"] = std::move(*created);
    return out;
}

}  // namespace

Result<Json> guardar_solicitud(const CommandContext& ctx) {
    auto id = ctx.args.text("id");
    if (!id) return id.take_error();
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto tipo = ctx.args.text("tipo");
    if (!tipo) return tipo.take_error();
    auto inicio = ctx.args.text("fechaInicio");
    if (!inicio) return inicio.take_error();
    auto fin = ctx.args.text("fechaFin");
    if (!fin) return fin.take_error();
    auto destino = ctx.args.text("destinoDir");
    if (!destino) return destino.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto r = execute(lock->db(),
                     "INSERT OR REPLACE INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin, estado, "
                     "destino_dir) VALUES (?1, ?2, ?3, ?4, ?5, 'Pendiente', ?6)",
                     *id, *rfc, *tipo, *inicio, *fin, *destino);
    if (!r) return r.take_error();
    return Json(nullptr);
}

Result<Json> actualizar_solicitud(const CommandContext& ctx) {
    auto id = ctx.args.text("id");
    if (!id) return id.take_error();
    auto estado = ctx.args.text("estado");
    if (!estado) return estado.take_error();
    auto total = ctx.args.u32("totalPaquetes");
    if (!total) return total.take_error();
    auto descargados = ctx.args.u32("paquetesDescargados");
    if (!descargados) return descargados.take_error();
    auto xmls = ctx.args.u32("xmlsProcesados");
    if (!xmls) return xmls.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto r = execute(lock->db(),
                     "UPDATE solicitud_descarga SET estado = ?2, total_paquetes = ?3, paquetes_descargados = ?4, "
                     "xmls_procesados = ?5, updated_at = datetime('now') WHERE id = ?1",
                     *id, *estado, *total, *descargados, *xmls);
    if (!r) return r.take_error();
    return Json(nullptr);
}

Result<Json> obtener_solicitud_pendiente(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto st = Statement::prepare(lock->db(), std::string(kSelectColumns) +
                                                 "WHERE rfc = ?1 AND estado NOT IN ('Terminada', 'Error') "
                                                 "ORDER BY created_at DESC, rowid DESC LIMIT 1");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(*rfc); !b) return b.take_error();
    auto row = st->step();
    if (!row) return row.take_error();
    if (!*row) return Json(nullptr);
    return solicitud_guardada(*st);
}

Result<Json> obtener_historial_solicitudes(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto st = Statement::prepare(lock->db(), std::string(kSelectColumns) +
                                                 "WHERE rfc = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 50");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(*rfc); !b) return b.take_error();
    Json out = Json::array();
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) break;
        auto rec = solicitud_guardada(*st);
        if (!rec) return rec.take_error();
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace dorvex::commands
