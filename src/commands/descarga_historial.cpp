// The history commands over the store of download requests (support/sat/solicitud_store.h), and
// the look in a request's folder for the files its packages wrote.
#include <algorithm>
#include <iterator>

#include "commands/descarga.h"
#include "support/io/absolute_path.h"
#include "support/sat/solicitud_store.h"
#include "support/zip/package_writer.h"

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
    out["codigo_estado_solicitud"] = s.codigo_estado_solicitud;
    Json paquetes = Json::array();
    for (const auto& p : s.paquetes)
        paquetes.push_back({{"id_paquete", p.id_paquete},
                            {"orden", p.orden},
                            {"estado", p.estado},
                            {"xmls", p.xmls},
                            {"motivo", p.motivo},
                            {"descargas", p.descargas}});
    out["paquetes"] = std::move(paquetes);
    return out;
}

constexpr const char* kEstadosPaquete[] = {"Pendiente", "Descargado", "Guardado", "Fallido"};

Error wrong_type(const Json& v, const char* expected) {
    return fail("invalid type: " + describe_json(v) + ", expected " + expected);
}

// One package as the page sends it: {id_paquete, orden, estado, xmls, motivo, descargas};
// `motivo` and `descargas` (0) may be left out. Failures are the JSON reader's texts.
Result<sat::PaqueteDescarga> decode_paquete(const Json& v) {
    if (!v.is_object()) return wrong_type(v, "struct PaqueteDescarga");
    sat::PaqueteDescarga p;
    auto text = [&](const char* key, std::string& out, bool required) -> Status {
        auto it = v.find(key);
        if (it == v.end() || it->is_null()) {
            if (required) return fail(std::string("missing field `") + key + "`");
            return ok_status();
        }
        if (!it->is_string()) return wrong_type(*it, "a string");
        out = it->get<std::string>();
        return ok_status();
    };
    auto number = [&](const char* key, uint32_t& out, bool required = true) -> Status {
        auto it = v.find(key);
        if (it == v.end() && !required) return ok_status();
        if (it == v.end()) return fail(std::string("missing field `") + key + "`");
        if (!it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFFFFFFull) return wrong_type(*it, "u32");
        out = static_cast<uint32_t>(it->get<uint64_t>());
        return ok_status();
    };
    if (auto r = text("id_paquete", p.id_paquete, true); !r) return r.take_error();
    if (auto r = number("orden", p.orden); !r) return r.take_error();
    if (auto r = text("estado", p.estado, true); !r) return r.take_error();
    if (std::find(std::begin(kEstadosPaquete), std::end(kEstadosPaquete), p.estado) == std::end(kEstadosPaquete))
        return fail("unknown variant `" + p.estado +
                    "`, expected one of `Pendiente`, `Descargado`, `Guardado`, `Fallido`");
    if (auto r = number("xmls", p.xmls); !r) return r.take_error();
    if (auto r = text("motivo", p.motivo, false); !r) return r.take_error();
    if (auto r = number("descargas", p.descargas, false); !r) return r.take_error();
    return p;
}

Result<std::vector<sat::PaqueteDescarga>> decode_paquetes(const Json& v) {
    if (!v.is_array()) return wrong_type(v, "a sequence");
    std::vector<sat::PaqueteDescarga> out;
    for (const auto& e : v) {
        auto p = decode_paquete(e);
        if (!p) return p.take_error();
        out.push_back(std::move(*p));
    }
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
    // Optional: why the SAT ended the request, and packages whose progress changed.
    sat::CambiosSolicitud cambios;
    if (ctx.args.has("codigoEstadoSolicitud")) {
        auto codigo = ctx.args.text("codigoEstadoSolicitud");
        if (!codigo) return codigo.take_error();
        cambios.codigo_estado_solicitud = std::move(*codigo);
    }
    if (ctx.args.has("paquetes")) {
        auto paquetes = ctx.args.record<std::vector<sat::PaqueteDescarga>>("paquetes", decode_paquetes);
        if (!paquetes) return paquetes.take_error();
        cambios.paquetes = std::move(*paquetes);
    }
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    auto r = sat::update_solicitud(lock->db(), *id, *estado, *total, *descargados, *xmls, cambios);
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

Result<Json> comprobar_paquetes(const CommandContext& ctx) {
    auto destino = ctx.args.text("destinoDir");
    if (!destino) return destino.take_error();
    auto ids = ctx.args.text_list("paquetes");
    if (!ids) return ids.take_error();
    if (auto absolute = require_absolute_path(*destino); !absolute) return absolute.take_error();
    PackageFolder folder(*destino);
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return lock.take_error();
    Json paquetes = Json::array();
    for (const auto& id : *ids) {
        // One package's names at a time.
        auto names = sat::package_files(lock->db(), id);
        if (!names) return names.take_error();
        uint32_t faltan = 0;
        for (const auto& name : *names) {
            const bool there = folder.holds(name);
            if (!there && folder.state() == FolderState::Readable) ++faltan;
        }
        if (folder.state() == FolderState::Missing) faltan = static_cast<uint32_t>(names->size());
        paquetes.push_back(
            {{"id_paquete", id}, {"archivos", static_cast<uint32_t>(names->size())}, {"faltan", faltan}});
    }
    static constexpr const char* kEstados[] = {"ok", "no_existe", "no_es_carpeta", "sin_permiso"};
    Json out = Json::object();
    out["carpeta"] = kEstados[static_cast<int>(folder.state())];
    out["paquetes"] = std::move(paquetes);
    return out;
}

}  // namespace dorvex::commands
