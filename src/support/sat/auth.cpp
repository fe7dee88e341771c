#include "support/sat/auth.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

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

namespace {

// Reads the start of an answer token by token (text, tags with their quoted attributes,
// comments, CDATA, processing instructions), so that an AutenticaResult element is found where
// an XML reader finds it, whatever its attributes hold.
class ResultRedactor {
public:
    explicit ResultRedactor(std::string_view text) : m_s(text) {}

    std::optional<std::string> run() {
        while (m_p < m_s.size()) {
            size_t start = m_p;
            if (m_s[m_p] != '<') {
                m_p = std::min(m_s.find('<', m_p), m_s.size());
                emit(start);
                continue;
            }
            if (starts("<!--")) {
                skip_past("-->");
            } else if (starts("<![CDATA[")) {
                skip_past("]]>");
            } else if (starts("<?")) {
                skip_past("?>");
            } else if (starts("</")) {
                if (!end_tag()) return std::nullopt;
                continue;
            } else if (starts("<!")) {
                // A document type could define entities that put text into the element.
                return std::nullopt;
            } else if (!start_tag()) {
                return std::nullopt;
            }
            emit(start);
        }
        finish_result();
        return std::move(m_out);
    }

private:
    static bool is_name_char(char c) {
        return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>' && c != '<' && c != '=' &&
               c != '"' && c != '\'';
    }
    static std::string_view local_name(std::string_view name) {
        size_t colon = name.rfind(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    bool starts(std::string_view s) const { return m_s.substr(m_p).starts_with(s); }
    void skip_past(std::string_view end) {
        size_t at = m_s.find(end, m_p);
        m_p = at == std::string_view::npos ? m_s.size() : at + end.size();
    }
    void skip_blanks() {
        while (m_p < m_s.size() && (m_s[m_p] == ' ' || m_s[m_p] == '\t' || m_s[m_p] == '\r' || m_s[m_p] == '\n')) ++m_p;
    }
    std::string_view name() {
        size_t start = m_p;
        while (m_p < m_s.size() && is_name_char(m_s[m_p])) ++m_p;
        return m_s.substr(start, m_p - start);
    }
    // Inside a result element its content is held back; elsewhere the bytes are copied.
    void emit(size_t start) {
        if (m_result_depth == 0) m_out.append(m_s.substr(start, m_p - start));
    }
    void finish_result() {
        if (m_result_depth == 0) return;
        std::string_view content = m_s.substr(m_content_start, m_p - m_content_start);
        m_out.append(trim_white_space(content).empty() ? content : std::string_view("[token omitido]"));
    }

    // "<name attr='v' ...>" or "/>". False when it is not a tag; a tag cut by the end of the
    // text holds no content, so it is taken as it is.
    bool start_tag() {
        const size_t tag_start = m_p++;
        std::string_view n = name();
        if (n.empty() && m_p < m_s.size()) return false;
        for (;;) {
            skip_blanks();
            if (m_p >= m_s.size()) return true;
            if (m_s[m_p] == '>' || starts("/>")) break;
            if (name().empty()) return false;
            skip_blanks();
            if (m_p >= m_s.size()) return true;
            if (m_s[m_p] != '=') return false;
            ++m_p;
            skip_blanks();
            if (m_p >= m_s.size()) return true;
            char quote = m_s[m_p];
            if (quote != '"' && quote != '\'') return false;
            size_t close = m_s.find(quote, m_p + 1);
            if (close == std::string_view::npos) {
                m_p = m_s.size();
                return true;
            }
            m_p = close + 1;
        }
        bool empty_element = m_s[m_p] == '/';
        m_p += empty_element ? 2 : 1;
        if (empty_element) return true;
        m_open.emplace_back(n);
        if (m_result_depth == 0 && local_name(n) == "AutenticaResult") {
            m_result_depth = m_open.size();
            m_out.append(m_s.substr(tag_start, m_p - tag_start));
            m_content_start = m_p;
        }
        return true;
    }
    // "</name>"; false when it closes another element than the open one.
    bool end_tag() {
        size_t start = m_p;
        m_p += 2;
        std::string_view n = name();
        skip_blanks();
        if (m_p >= m_s.size()) {
            // Cut by the end of the text.
            if (m_result_depth == 0)
                m_out.append(m_s.substr(start));
            else
                m_p = m_s.size();
            return true;
        }
        if (m_s[m_p] != '>' || m_open.empty() || m_open.back() != n) return false;
        ++m_p;
        if (m_result_depth == m_open.size()) {
            size_t keep = m_p;
            m_p = start;
            finish_result();
            m_p = keep;
            m_result_depth = 0;
        }
        m_open.pop_back();
        emit(start);
        return true;
    }

    std::string_view m_s;
    size_t m_p = 0;
    std::string m_out;
    std::vector<std::string> m_open;  // names of the open elements
    size_t m_result_depth = 0;        // the open result element's place in m_open (1-based), or 0
    size_t m_content_start = 0;
};

}  // namespace

std::optional<std::string> redact_result_elements(std::string_view excerpt) {
    // Without the name, no part of the text is an AutenticaResult element's content.
    if (excerpt.find("AutenticaResult") == std::string_view::npos) return std::string(excerpt);
    return ResultRedactor(excerpt).run();
}

Result<std::string> read_auth_answer(std::string_view body) {
    auto token = extract_tag(body, "AutenticaResult");
    // An empty result is no token: every later call would carry it and fail obscurely.
    if (!token || token->empty()) {
        // A result element in a form not recognised (a prefix, attributes) may still hold a
        // token, which must not be shown in an error; when the element cannot be located
        // exactly, nothing of the answer is shown.
        auto shown = redact_result_elements(utf8_prefix(body, 500));
        if (!shown) return fail(kAnswerNotShown);
        return fail("Token no encontrado. Respuesta SAT: " + *shown);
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
