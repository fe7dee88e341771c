// The download commands: request, verification and package download, each one signed call of
// the SAT's download service (support/sat/download_service.h), run on a worker; a package's
// files are recorded with it (support/sat/solicitud_store.h).
#include "commands/descarga.h"

#include "support/cfdi/cfdi_json.h"
#include "support/io/absolute_path.h"
#include "support/sat/solicitud_store.h"

namespace dorvex::commands {

Json to_json(const sat::SolicitudResult& r) {
    Json j = Json::object();
    j["id_solicitud"] = r.id_solicitud;
    j["estado"] = r.estado;
    j["mensaje"] = r.mensaje;
    return j;
}

Json to_json(const sat::VerificacionResult& r) {
    Json j = Json::object();
    j["id_solicitud"] = r.id_solicitud;
    j["estado"] = r.estado;
    j["cod_estado_sol"] = r.cod_estado_sol;
    j["mensaje"] = r.mensaje;
    j["numero_cfdis"] = r.numero_cfdis;
    j["total_paquetes"] = r.total_paquetes;
    j["paquetes"] = r.paquetes;
    j["sat_raw"] = r.sat_raw;
    j["codigo_estado_solicitud"] = r.codigo_estado_solicitud;
    j["mensaje_sat"] = r.mensaje_sat;
    return j;
}

Json to_json(const sat::DescargaResult& r) {
    Json j = Json::object();
    j["id_paquete"] = r.id_paquete;
    j["xmls_count"] = r.xmls_count;
    j["bytes"] = r.bytes;
    // As the folder re-import lists them: how many entries were left out, and the first with why.
    j["omitidos"] = r.omitidos.count;
    Json listed = Json::array();
    for (const SkippedFile& f : r.omitidos.listed) listed.push_back(skipped_file_json(f));
    j["archivos_omitidos"] = std::move(listed);
    return j;
}

namespace {

// token, then `between` (the request or package id of two of the operations), then the e.firma,
// in the argument order of the three operations.
Result<sat::DownloadServiceCall> decode_call(const Args& args, std::string* between = nullptr,
                                             const char* between_key = nullptr) {
    auto token = decode_secret(args, "token");
    if (!token) return token.take_error();
    if (between) {
        auto v = args.text(between_key);
        if (!v) return v.take_error();
        *between = std::move(*v);
    }
    auto efirma = decode_efirma_args(args);
    if (!efirma) return efirma.take_error();
    return sat::DownloadServiceCall{std::move(*token), std::move(*efirma)};
}

}  // namespace

Result<Json> solicitar_descarga(const CommandContext& ctx) {
    auto call = decode_call(ctx.args);
    if (!call) return call.take_error();
    auto params = ctx.args.record<sat::SolicitudParams>("params", sat::decode_solicitud_params);
    if (!params) return params.take_error();
    auto r = sat::request_download(*call, *params, sat_endpoints());
    if (!r) return r.take_error();
    return to_json(*r);
}

Result<Json> verificar_solicitud(const CommandContext& ctx) {
    std::string id;
    auto call = decode_call(ctx.args, &id, "idSolicitud");
    if (!call) return call.take_error();
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto r = sat::verify_request(*call, id, *rfc, sat_endpoints());
    if (!r) return r.take_error();
    return to_json(*r);
}

Result<Json> descargar_paquete(const CommandContext& ctx) {
    std::string id;
    auto call = decode_call(ctx.args, &id, "idPaquete");
    if (!call) return call.take_error();
    auto rfc = ctx.args.text("rfc");
    if (!rfc) return rfc.take_error();
    auto destino = ctx.args.text("destinoDir");
    if (!destino) return destino.take_error();
    if (auto absolute = require_absolute_path(*destino); !absolute) return absolute.take_error();
    auto r = sat::download_package(*call, id, *rfc, *destino, sat_endpoints());
    if (!r) return r.take_error();
    // What it holds in the folder, so that files gone from there are found by their package.
    auto lock = DbLock::acquire(ctx.state);
    if (!lock) return fail(std::string(kPaqueteSinAnotar) + lock.error());
    if (auto saved = sat::save_package_files(lock->db(), id, r->archivos); !saved)
        return fail(std::string(kPaqueteSinAnotar) + saved.error());
    return to_json(*r);
}

}  // namespace dorvex::commands
