// The SAT authentication: a WS-Security timestamp signed with the e.firma, exchanged for a
// token, and the plain connection test against the same address.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/http/endpoints.h"
#include "support/result.h"

namespace dorvex::sat {

struct TokenResult {
    std::string token;
    std::string expira;
};

// The clock and token-identifier source of one authentication (tests fix them).
struct AuthSeams {
    std::function<int64_t()> now_ms;            // UTC milliseconds since the epoch
    std::function<Result<std::string>()> uuid;  // a v4 UUID, lower-case hyphenated
};
AuthSeams system_auth_seams();

// `excerpt` with the content of every AutenticaResult element (any prefix, any attributes)
// replaced by "[token omitido]" when it is not blank, up to the element's own end tag or the end
// of the excerpt. nullopt when the excerpt names AutenticaResult but cannot be read as XML
// exactly enough to locate it (a stray "<", an end tag that closes another element, a document
// type): then nothing of it may be shown.
std::optional<std::string> redact_result_elements(std::string_view excerpt);

// The refusal of an answer without a token whose start cannot be shown safely.
inline constexpr const char* kAnswerNotShown =
    "Token no encontrado. La respuesta del SAT no se muestra: trae AutenticaResult en una forma no reconocida";

// "%Y-%m-%dT%H:%M:%S.%3fZ" in UTC, milliseconds truncated.
std::string auth_timestamp(int64_t ms);

// The authentication body and the Expires it carries.
struct AuthMessage {
    std::string body;
    std::string expires;
};

// Builds the signed Autentica message for a clock reading and token-identifier UUID.
// Fails with "Error leyendo cer: {cause}" or the signing failure.
Result<AuthMessage> build_auth_message(std::string_view cer_der, EVP_PKEY* key, int64_t now_ms, std::string_view uuid);

// The request body around a timestamp T, SignedInfo S, Base64 signature and certificate and the
// token identifier, in the one fixed form the SAT receives.
std::string build_auth_soap(std::string_view timestamp, std::string_view signed_info_text,
                            std::string_view signature_b64, std::string_view cert_b64, std::string_view token_id);

// The token from an authentication answer, or "Token no encontrado. Respuesta SAT: {first 500
// bytes}" when AutenticaResult is missing or empty. In the excerpt, the content of any other
// AutenticaResult element (prefixed, with attributes) reads "[token omitido]"; when such an
// element cannot be located exactly, the refusal is kAnswerNotShown.
Result<std::string> read_auth_answer(std::string_view body);

// The whole authentication against `endpoints`: loads the e.firma (key only), signs, posts and
// reads the token. Blocking; no state is kept.
Result<TokenResult> request_token(const std::string& cer_path, const std::string& key_path, std::string_view password,
                                  const SatEndpoints& endpoints, const AuthSeams& seams,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// GET of the authentication address: "Conexión exitosa. HTTP {code reason}" or the failure
// texts by kind. The time-out's text always names the production 15 seconds.
Result<std::string> test_connection(const SatEndpoints& endpoints,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace dorvex::sat
