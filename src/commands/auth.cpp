#include "commands/auth.h"

#include <ctime>

#include "support/crypto/wipe.h"

namespace dorvex::commands {

Json to_json(const EfirmaInfo& info) {
    Json j = Json::object();
    j["rfc"] = info.rfc;
    j["rfc_representante"] = info.rfc_representante ? Json(*info.rfc_representante) : Json(nullptr);
    j["nombre"] = info.nombre;
    j["tipo"] = info.tipo;
    j["vigente"] = info.vigente;
    j["fecha_vencimiento"] = info.fecha_vencimiento;
    return j;
}

Json to_json(const sat::TokenResult& token) {
    Json j = Json::object();
    j["token"] = token.token;
    j["expira"] = token.expira;
    return j;
}

Result<Json> inspeccionar_key(const CommandContext& ctx) {
    auto path = ctx.args.text("keyPath");
    if (!path) return path.take_error();
    auto r = key_encryption_oid(*path);
    if (!r) return r.take_error();
    return Json(std::move(*r));
}

Result<Json> validar_fiel(const CommandContext& ctx) {
    auto e = decode_efirma_args(ctx.args);
    if (!e) return e.take_error();
    auto r = describe_efirma(e->cer_path, e->key_path, e->password.view(), static_cast<int64_t>(std::time(nullptr)));
    if (!r) return r.take_error();
    return to_json(*r);
}

Result<Json> obtener_token_sat(const CommandContext& ctx) {
    auto e = decode_efirma_args(ctx.args);
    if (!e) return e.take_error();
    auto r =
        sat::request_token(e->cer_path, e->key_path, e->password.view(), sat_endpoints(), sat::system_auth_seams());
    if (!r) return r.take_error();
    Json out = to_json(*r);
    wipe_text(r->token);
    return out;
}

Result<Json> probar_conexion_sat(const CommandContext& ctx) {
    (void)ctx;
    auto r = sat::test_connection(sat_endpoints());
    if (!r) return r.take_error();
    return Json(std::move(*r));
}

}  // namespace dorvex::commands
