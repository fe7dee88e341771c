// The SAT's bulk-download service: the request, verification and package-download messages
// (signed with the e.firma), the readers of its answers, and the one signed exchange they share.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cfdi/cfdi_files.h"
#include "support/crypto/efirma.h"
#include "support/http/endpoints.h"
#include "support/json/json.h"
#include "support/result.h"

namespace dorvex::sat {

// ---- records ----

// The parameters of one download request as the page sends them.
struct SolicitudParams {
    std::string rfc;
    bool es_emitidos = true;
    std::optional<std::string> folio_uuid;
    std::optional<std::string> fecha_inicio;
    std::optional<std::string> fecha_fin;
    std::string tipo_solicitud;
    std::vector<std::string> rfc_receptores;
    std::optional<std::string> rfc_emisor;
    std::optional<std::string> tipo_comprobante;
    std::optional<std::string> estado_comprobante;
    std::optional<std::string> complemento;
    std::optional<std::string> rfc_a_cuenta_terceros;
};

// Decodes a JSON object (unknown keys ignored, null = absent) or an array of exactly the twelve
// values in field order. Failures are the JSON reader's texts, e.g. "missing field `rfc`",
// "invalid type: integer `5`, expected a string", "invalid length 11, expected struct
// SolicitudParams with 12 elements".
Result<SolicitudParams> decode_solicitud_params(const Json& value);

struct SolicitudResult {
    std::string id_solicitud;
    std::string estado;
    std::string mensaje;
};

struct VerificacionResult {
    std::string id_solicitud;
    std::string estado;
    std::string cod_estado_sol;
    std::string mensaje;
    // The answer's CodigoEstadoSolicitud (why a request ended as it did; "5004": nothing found)
    // and its own Mensaje, both as received; empty when absent.
    std::string codigo_estado_solicitud;
    std::string mensaje_sat;
    uint32_t numero_cfdis = 0;
    uint32_t total_paquetes = 0;
    std::vector<std::string> paquetes;
    std::string sat_raw;
};

struct DescargaResult {
    std::string id_paquete;
    uint32_t xmls_count = 0;  // the XML files written
    uint64_t bytes = 0;
    // The package's entries left out (all counted, the first ones named), each with why.
    SkippedFiles omitidos;
    // The names of the files in the folder that hold its XMLs (not sent to the page).
    std::vector<std::string> archivos;
};

// ---- messages ----

// One download-service message: the SOAPAction header value and the envelope text.
struct DownloadServiceMessage {
    std::string soap_action;
    std::string envelope;
};

// The request message of the variant the parameters choose (Folio, Emitidos or Recibidos),
// signed with `key`. Fails with the signature's text.
Result<DownloadServiceMessage> build_solicitud_soap(const SolicitudParams& params, std::string_view cer_der,
                                                    EVP_PKEY* key);
// The verification envelope for one request id. Fails with the signature's text.
Result<std::string> build_verificacion_soap(std::string_view id_solicitud, std::string_view rfc,
                                            std::string_view cer_der, EVP_PKEY* key);
// The package-download envelope for one package id. Fails with the signature's text.
Result<std::string> build_descarga_soap(std::string_view id_paquete, std::string_view rfc, std::string_view cer_der,
                                        EVP_PKEY* key);

// ---- answers ----

// Reads the SAT's answer to a request. Succeeds whenever it carries a non-empty IdSolicitud,
// whatever its CodEstatus; otherwise fails with "{mensaje} | SAT: {sat} | Respuesta: {excerpt}".
Result<SolicitudResult> parse_solicitud_response(std::string_view answer);

// Where the verification's diagnostic lines go; each call carries one whole line.
using DiagSink = std::function<void(std::string_view line)>;
// Writes a line to standard error with a single write, so lines of concurrent calls never mix.
void stderr_diag(std::string_view line);

// Reads the SAT's answer to a verification of `id_solicitud`. Status 5000 and 5004 give a result
// (and one diagnostic line); any other status fails with
// "Error del servicio SAT (CodEstatus={}): {}{}| Respuesta: {}".
Result<VerificacionResult> parse_verificacion_response(std::string_view answer, std::string_view id_solicitud,
                                                       const DiagSink& diag = stderr_diag);

// Reads a package-download answer: checks CodEstatus 5000, takes the Paquete text and decodes it
// strictly as Base64. Fails with "Error al descargar paquete: {} - {} | Respuesta SAT: {}",
// "No se encontró el paquete ZIP en la respuesta del SAT. Respuesta: {}" or
// "Paquete dañado o incompleto: {the decoder's text}".
Result<std::string> parse_descarga_response(std::string_view answer);

// ---- the exchange ----

enum class SatHost { Request, Download };

struct DownloadServiceOperation {
    SatHost host;
    const char* path;
    std::chrono::seconds timeout;
};

// What every download-service call needs of the page: the SAT token and the e.firma.
struct DownloadServiceCall {
    SecretBytes token;
    EfirmaArgs efirma;
};

using MessageBuilder = std::function<Result<DownloadServiceMessage>(std::string_view cer_der, EVP_PKEY* key)>;

// One signed call of the download service: refuses a token holding control characters, loads
// the e.firma (key only), builds the message, POSTs it with Content-Type, SOAPAction and
// Authorization (WRAP access_token="{token}") and answers the body as text, whatever the HTTP
// status but 401, with which the SAT refuses the token: that fails with kSesionRechazada and
// "Respuesta: {the first 500 bytes}". Fails with the first step's text; nothing is sent before
// the message is built. Blocking; runs on a worker.
Result<std::string> download_service_exchange(const DownloadServiceCall& call, const DownloadServiceOperation& op,
                                              const MessageBuilder& build, const SatEndpoints& endpoints);

// The text that refuses a token which would break the Authorization header.
inline constexpr const char* kTokenInvalido = "Token inválido: contiene caracteres de control";
// The start of the text of an answer with HTTP status 401: the SAT did not accept the token.
inline constexpr const char* kSesionRechazada = "Sesión rechazada por el SAT (HTTP 401).";

// ---- the three operations ----

// Sends a download request and reads the answer (request host, 60 s).
Result<SolicitudResult> request_download(const DownloadServiceCall& call, const SolicitudParams& params,
                                         const SatEndpoints& endpoints);
// Verifies a request and reads the answer, writing its diagnostic line (request host, 30 s).
Result<VerificacionResult> verify_request(const DownloadServiceCall& call, const std::string& id_solicitud,
                                          const std::string& rfc, const SatEndpoints& endpoints);
// Downloads one package and writes the CFDIs among its entries into `destino_dir` (download
// host, 120 s); an XML entry that is not a CFDI the reader accepts is left out with the reader's
// text (write_package_xmls gives the other reasons and the failure texts).
Result<DescargaResult> download_package(const DownloadServiceCall& call, const std::string& id_paquete,
                                        const std::string& rfc, const std::string& destino_dir,
                                        const SatEndpoints& endpoints);

}  // namespace dorvex::sat
