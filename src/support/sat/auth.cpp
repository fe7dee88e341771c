#include "support/sat/auth.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "support/crypto/certificate.h"
#include "support/crypto/efirma.h"
#include "support/crypto/random.h"
#include "support/crypto/signature.h"
#include "support/crypto/wipe.h"
#include "support/http/client.h"
#include "support/text/base64.h"
#include "support/text/text.h"
#include "support/text/xml_text.h"

namespace dorvex::sat {

namespace {

constexpr const char* kSoap11Ns = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kWsuNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kWsseNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kX509V3 = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
constexpr const char* kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
constexpr const char* kAuthPath = "/Autenticacion/Autenticacion.svc";
constexpr const char* kUserAgent = "Dorvex/0.1";

}  // namespace

AuthSeams system_auth_seams() {
    return AuthSeams{
        [] {
            using namespace std::chrono;
            return static_cast<int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        },
        [] { return random_uuid_v4(); },
    };
}

std::string auth_timestamp(int64_t ms) {
    time_t secs = static_cast<time_t>(ms / 1000);
    int millis = static_cast<int>(ms % 1000);
    struct tm tm {};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::string build_auth_soap(std::string_view timestamp, std::string_view signed_info_text,
                            std::string_view signature_b64, std::string_view cert_b64, std::string_view token_id) {
    const std::string wsu = kWsuNs, x509 = kX509V3;
    std::string b;
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    b += "<s:Envelope xmlns:s=\"" + std::string(kSoap11Ns) + "\" xmlns:u=\"" + wsu + "\">";
    b += "<s:Header>";
    b += "<o:Security xmlns:o=\"" + std::string(kWsseNs) + "\" s:mustUnderstand=\"1\">";
    b += timestamp;
    b += "<o:BinarySecurityToken u:Id=\"" + std::string(token_id) + "\" ValueType=\"" + x509 + "\" EncodingType=\"" +
         kBase64Binary + "\">" + std::string(cert_b64) + "</o:BinarySecurityToken>";
    b += "<Signature xmlns=\"" + std::string(kXmlDsigNs) + "\">";
    b += signed_info_text;
    b += "<SignatureValue>" + std::string(signature_b64) + "</SignatureValue>";
    b += "<KeyInfo><o:SecurityTokenReference><o:Reference ValueType=\"" + x509 + "\" URI=\"#" + std::string(token_id) +
         "\"/></o:SecurityTokenReference></KeyInfo>";
    b += "</Signature></o:Security></s:Header>";
    b += "<s:Body><Autentica xmlns=\"" + std::string(kSatAuthNs) + "\"/></s:Body>";
    b += "</s:Envelope>";
    return b;
}

Result<AuthMessage> build_auth_message(std::string_view cer_der, EVP_PKEY* key, int64_t now_ms, std::string_view uuid) {
    const std::string cert_b64 = base64_encode(cer_der);
    const std::string created = auth_timestamp(now_ms);
    const std::string expires = auth_timestamp(now_ms + 300'000);
    auto cert = parse_certificate(cer_der);
    if (!cert) return fail("Error leyendo cer: " + cert.error());
    const std::string token_id = "uuid-" + std::string(uuid) + "-1";
    const std::string timestamp = "<u:Timestamp xmlns:u=\"" + std::string(kWsuNs) + "\" u:Id=\"_0\"><u:Created>" +
                                  created + "</u:Created><u:Expires>" + expires + "</u:Expires></u:Timestamp>";
    const std::string info = signed_info("#_0", sha1_base64(timestamp));
    auto signature = rsa_sha1_sign_base64(info, key);
    if (!signature) return signature.take_error();
    return AuthMessage{build_auth_soap(timestamp, info, *signature, cert_b64, token_id), expires};
}

std::string redact_result_elements(std::string_view excerpt) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t name = excerpt.find("AutenticaResult", pos);
        if (name == std::string_view::npos) break;
        // A start tag: "<" and an optional prefix before the name, no "/" (end tags stay).
        size_t lt = excerpt.rfind('<', name);
        std::string_view between =
            lt == std::string_view::npos ? std::string_view() : excerpt.substr(lt + 1, name - lt - 1);
        bool start_tag =
            lt != std::string_view::npos && between.find_first_of("<>/ \t\r\n\"=") == std::string_view::npos;
        size_t gt = start_tag ? excerpt.find('>', name) : std::string_view::npos;
        if (gt == std::string_view::npos || excerpt[gt - 1] == '/') {
            out.append(excerpt.substr(pos, name + 15 - pos));
            pos = name + 15;
            continue;
        }
        size_t end = excerpt.find("</", gt + 1);
        if (end == std::string_view::npos) end = excerpt.size();
        out.append(excerpt.substr(pos, gt + 1 - pos));
        if (!trim_white_space(excerpt.substr(gt + 1, end - gt - 1)).empty())
            out.append("[token omitido]");
        else
            out.append(excerpt.substr(gt + 1, end - gt - 1));
        pos = end;
    }
    out.append(excerpt.substr(pos));
    return out;
}

Result<std::string> read_auth_answer(std::string_view body) {
    auto token = extract_tag(body, "AutenticaResult");
    // An empty result is no token: every later call would carry it and fail obscurely.
    if (!token || token->empty()) {
        // A result element in a form not recognised (a prefix, attributes) may still hold a
        // token, which must not be shown in an error.
        return fail("Token no encontrado. Respuesta SAT: " + redact_result_elements(utf8_prefix(body, 500)));
    }
    return std::move(*token);
}

Result<TokenResult> request_token(const std::string& cer_path, const std::string& key_path, std::string_view password,
                                  const SatEndpoints& endpoints, const AuthSeams& seams,
                                  std::chrono::milliseconds timeout) {
    auto efirma = load_efirma(cer_path, key_path, password, EfirmaCheck::KeyOnly);
    if (!efirma) return efirma.take_error();
    auto uuid = seams.uuid();
    if (!uuid) return uuid.take_error();
    auto message = build_auth_message(efirma->cer_der, efirma->key.get(), seams.now_ms(), *uuid);
    efirma->key.reset();
    if (!message) return message.take_error();

    HttpRequest request;
    request.method = "POST";
    request.url = endpoints.request_base + kAuthPath;
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                       {"SOAPAction", std::string(kSatAuthNs) + "/IAutenticacion/Autentica"},
                       {"User-Agent", kUserAgent}};
    request.body = std::move(message->body);
    request.timeout = timeout;
    request.version = HttpVersion::Http11;
    apply_sat_endpoints(request, endpoints);
    HttpResult result = http_send(request);
    if (!result.ok()) {
        const HttpFailure& f = result.failure;
        if (f.kind == HttpFailureKind::Client || f.after_headers) return fail(f.description);
        return fail("Error de red al conectar con el SAT: " + f.description);
    }
    std::string body = lossy_utf8(result.response->body);
    wipe_text(result.response->body);
    auto token = read_auth_answer(body);
    wipe_text(body);
    if (!token) return token.take_error();
    std::fprintf(stderr, "[auth] respuesta del SAT leída: AutenticaResult recibido\n");
    return TokenResult{std::move(*token), message->expires};
}

Result<std::string> test_connection(const SatEndpoints& endpoints, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = "GET";
    request.url = endpoints.request_base + kAuthPath;
    request.headers = {{"User-Agent", kUserAgent}};
    request.timeout = timeout;
    request.version = HttpVersion::Any;
    request.body_mode = BodyMode::StopAfterHeaders;
    apply_sat_endpoints(request, endpoints);
    HttpResult result = http_send(request);
    if (result.ok()) return "Conexión exitosa. HTTP " + status_with_reason(result.response->status);
    const HttpFailure& f = result.failure;
    switch (f.kind) {
        case HttpFailureKind::Client:
            return fail("Error creando cliente HTTP: " + f.description);
        case HttpFailureKind::Timeout:
            return fail("Timeout — el servidor no respondió en 15 segundos");
        case HttpFailureKind::Connect:
            return fail("Error de conexión TCP: " + f.description);
        case HttpFailureKind::Send:
            return fail("Error en la petición: " + f.description);
        case HttpFailureKind::Other:
            break;
    }
    return fail("Error desconocido: " + f.description);
}

}  // namespace dorvex::sat
