// The four history commands over the store of download requests (support/sat/solicitud_store.h).
#include "commands/descarga.h"
#include "support/sat/solicitud_store.h"

namespace dorvex::commands {

namespace {

Json to_json(const sat::SolicitudGuardada& s) {
    Json out = Json::object();
    out["id"] = s.id;
    out["rfc"] = s.rfc;
    out["tipo"] = s.tipo;
    out["fecha_inicio"] = s.fecha_inicio;
    out["fecha_fin"] = s.fecha_fin;
    out["estado"] = s.estado;
    out["total_paquetes"] = s.total_paquetes;
    out["paquetes_descargados"] = s.paquetes_descargados;
    out["xmls_procesados"] = s.xmls_procesados;
    out["destino_dir"] = s.destino_dir;
    out["created_at"] = s.created_at;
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
    auto r = sat::save_solicitud(lock->db(), {*id, *rfc, *tipo, *inicio, *fin, *destino});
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
    auto r = sat::update_solicitud(lock->db(), *id, *estado, *total, *descargados, *xmls);
    if (!r) return r.take_error();
    return Json(nullptr);
}

Result<Json> obtener_solicitud_pendiente(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto pending = sat::pending_solicitud(lock->db(), *rfc);
    if (!pending) return pending.take_error();
    return *pending ? to_json(**pending) : Json(nullptr);
}

Result<Json> obtener_historial_solicitudes(const CommandContext& ctx) {
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto history = sat::solicitud_history(lock->db(), *rfc);
    if (!history) return history.take_error();
    Json out = Json::array();
    for (const auto& s : *history) out.push_back(to_json(s));
    return out;
}

}  // namespace dorvex::commands
