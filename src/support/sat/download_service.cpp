/*
 * Turns a set of page parameters into signed SOAP calls to the SAT's bulk-download service and its
 * answers into plain records. A caller decodes the parameters, requests a download, verifies the
 * returned id until packages are listed, then fetches them by id. Each of these three operations
 * passes a message builder to the shared exchange, which loads the e.firma, signs, posts and
 * returns the body as text for the matching reader. The message text is assembled by hand because
 * the signature covers exact bytes, so spacing, attribute order and tag form matter. No state is
 * kept between calls: token, e.firma and ids come in as arguments each time.
 */
#include "support/sat/download_service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "support/cfdi/cfdi_xml.h"
#include "support/crypto/signature.h"
#include "support/crypto/wipe.h"
#include "support/http/client.h"
#include "support/text/base64.h"
#include "support/text/text.h"
#include "support/text/xml_text.h"
#include "support/zip/package_writer.h"

namespace dorvex::sat {

namespace {

constexpr const char* kSoapEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";

// ---- SolicitudParams decoding ----

struct Field {
    const char* name;
    // Text, Bool and TextList fields are required and refuse null; OptText may be missing or null,
    // which both leave the optional empty.
    enum Kind { Text, OptText, Bool, TextList } kind;
};
// The order is a contract. An entry's index is the case number in set_param and the position of
// its value in the array form, so index 5 is tipo_solicitud in all three places. Inserting or
// moving an entry means renumbering that switch, and a new count also changes the "12 elements"
// text in decode_solicitud_params.
constexpr Field kParamFields[] = {
    {"rfc", Field::Text},
    {"es_emitidos", Field::Bool},
    {"folio_uuid", Field::OptText},
    {"fecha_inicio", Field::OptText},
    {"fecha_fin", Field::OptText},
    {"tipo_solicitud", Field::Text},
    {"rfc_receptores", Field::TextList},
    {"rfc_emisor", Field::OptText},
    {"tipo_comprobante", Field::OptText},
    {"estado_comprobante", Field::OptText},
    {"complemento", Field::OptText},
    {"rfc_a_cuenta_terceros", Field::OptText},
};
constexpr size_t kParamCount = std::size(kParamFields);

Error invalid_type(const Json& v, const char* expected) {
    return fail("invalid type: " + describe_json(v) + ", expected " + expected);
}

// Stores `v` into field `i` of `p`; fails with the reader's invalid-type text.
Status set_param(SolicitudParams& p, size_t i, const Json& v, bool& seen) {
    const Field& f = kParamFields[i];
    switch (f.kind) {
        case Field::Text:
            if (!v.is_string()) return invalid_type(v, "a string");
            break;
        case Field::OptText:
            // A null ends here with the field untouched. It must not go on to the second switch,
            // which reads the value as a string.
            if (v.is_null()) {
                seen = true;
                return ok_status();
            }
            if (!v.is_string()) return invalid_type(v, "a string");
            break;
        case Field::Bool:
            if (!v.is_boolean()) return invalid_type(v, "a boolean");
            break;
        case Field::TextList:
            if (!v.is_array()) return invalid_type(v, "a sequence");
            // The whole list is checked before the first element is stored, so the error names the
            // offending element's type and the field keeps its former value.
            for (const auto& e : v)
                if (!e.is_string()) return invalid_type(e, "a string");
            break;
    }
    seen = true;
    // The type was settled above, so these reads cannot meet a wrong one. The case numbers are
    // positions in kParamFields.
    switch (i) {
        case 0:
            p.rfc = v.get<std::string>();
            break;
        case 1:
            p.es_emitidos = v.get<bool>();
            break;
        case 2:
            p.folio_uuid = v.get<std::string>();
            break;
        case 3:
            p.fecha_inicio = v.get<std::string>();
            break;
        case 4:
            p.fecha_fin = v.get<std::string>();
            break;
        case 5:
            p.tipo_solicitud = v.get<std::string>();
            break;
        case 6:
            // Storing replaces the list instead of adding to it, as assignment does for the other
            // fields.
            p.rfc_receptores.clear();
            for (const auto& e : v) p.rfc_receptores.push_back(e.get<std::string>());
            break;
        case 7:
            p.rfc_emisor = v.get<std::string>();
            break;
        case 8:
            p.tipo_comprobante = v.get<std::string>();
            break;
        case 9:
            p.estado_comprobante = v.get<std::string>();
            break;
        case 10:
            p.complemento = v.get<std::string>();
            break;
        case 11:
            p.rfc_a_cuenta_terceros = v.get<std::string>();
            break;
        default:
            break;
    }
    return ok_status();
}

// ---- message text ----

using Attr = std::pair<std::string, std::string>;  // name, escaped value

// Joins the pairs in the order given, with one space between them and none at the ends. Values are
// written as they come, so callers must pass them through xml_escape first. For example, {Folio,
// A1} and {RfcSolicitante, B2} give Folio="A1" RfcSolicitante="B2".
std::string attr_text(const std::vector<Attr>& attrs) {
    std::string out;
    for (const auto& [name, value] : attrs) {
        if (!out.empty()) out += ' ';
        out += name + "=\"" + value + "\"";
    }
    return out;
}

// An empty text counts as absent, so a filter left blank adds no attribute to the message.
bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// Declares the des prefix once, on the Envelope, which is why the operation element passed in
// carries no declaration of its own.
std::string envelope(std::string_view operation_element) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += "<s:Envelope xmlns:s=\"" + std::string(kSoapEnvNs) + "\" xmlns:des=\"" + kSatDownloadNs + "\" xmlns:xd=\"" +
           kXmlDsigNs + "\"><s:Header/><s:Body>";
    out += operation_element;
    out += "</s:Body></s:Envelope>";
    return out;
}

// Builds one operation element twice over the same inner text: signed without the Signature and
// with the namespace declaration, sent with the Signature as the inner element's last child.
Result<std::string> signed_envelope(std::string_view op, std::string_view inner, std::string_view inner_attrs,
                                    std::string_view inner_content, std::string_view cer_der, EVP_PKEY* key) {
    // The opening and closing texts are built once and used in both copies, because the signed
    // bytes and the sent ones may differ only in the namespace declaration and the Signature. An
    // empty content still gives a start tag and an end tag, the form canonical XML requires, never
    // a self-closing one.
    const std::string inner_open = "<" + std::string(inner) + " " + std::string(inner_attrs) + ">";
    // Closes both elements at once, so whatever is placed right before it becomes the last child
    // of the inner element.
    const std::string close = "</" + std::string(inner) + "></" + std::string(op) + ">";
    // This text stands alone, outside the Envelope that declares des for the sent copy, so it has
    // to carry the declaration itself.
    std::string digest_input = "<" + std::string(op) + " xmlns:des=\"" + kSatDownloadNs + "\">" + inner_open +
                               std::string(inner_content) + close;
    auto signature = build_signature(digest_input, cer_der, key);
    if (!signature) return signature.take_error();
    return envelope("<" + std::string(op) + ">" + inner_open + std::string(inner_content) + *signature + close);
}

// ---- answers ----

// "[5000] ..." descriptions of a request's status code.
const char* solicitud_description(std::string_view cod) {
    if (cod == "5000") return "Solicitud recibida con éxito";
    if (cod == "5002")
        return "Se agotaron las solicitudes de por vida con estos mismos parámetros. Cambia el rango de fechas o los "
               "filtros.";
    if (cod == "5003") return "Tope máximo de CFDIs por solicitud excedido. Reduce el rango de fechas.";
    if (cod == "5004") return "No se encontró información para los parámetros dados.";
    if (cod == "5005") return "Solicitud duplicada — ya existe una solicitud pendiente con estos parámetros.";
    // Also reached with "Desconocido", the code parse_solicitud_response puts in when the answer
    // has none.
    return "Error desconocido del servicio SAT.";
}

// An optional "+", then one or more digits, at most 4294967295; anything else is 0.
uint32_t parse_u32_or_zero(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    // The limit is checked after every digit, so v is at most 4294967295 before the next step and
    // the product stays far below the 64-bit limit. "4294967295" is kept, while "4294967296" gives
    // 0.
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(v);
}

// `s` between double quotes with quote, backslash and control characters escaped.
std::string quoted_text(std::string_view s) {
    std::string out = "\"";
    // Read as unsigned so that the bytes of accented letters, 0x80 and above, are not taken for
    // control characters and pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// "4" and "6" share one word, so a caller that must tell them apart has to look at cod_estado_sol,
// which keeps the raw value. Any value not listed, an absent one included, reads as still in
// process.
const char* estado_word(std::string_view es) {
    if (es == "1") return "Aceptada";
    if (es == "3") return "Terminada";
    if (es == "4" || es == "6") return "Error";
    if (es == "5") return "Rechazada";
    return "EnProceso";
}

// Collects the ids by plain text search, one per element, in the order of the answer. The tags
// must match exactly, without prefix or attributes. For example, two elements holding " A_01 " and
// "A_02" give the list A_01, A_02.
std::vector<std::string> package_ids(std::string_view answer) {
    static constexpr std::string_view kOpen = "<IdsPaquetes>";
    static constexpr std::string_view kClose = "</IdsPaquetes>";
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t open = answer.find(kOpen, pos);
        if (open == std::string_view::npos) break;
        size_t start = open + kOpen.size();
        size_t close = answer.find(kClose, start);
        // An element without its end tag, as in a truncated answer, is dropped, and the ids found
        // before it are kept.
        if (close == std::string_view::npos) break;
        out.emplace_back(trim_white_space(answer.substr(start, close - start)));
        pos = close + kClose.size();
    }
    return out;
}

bool has_control_character(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast prevents that. Tab, CR, LF and DEL all count.
        auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

}  // namespace

// ---- records ----

Result<SolicitudParams> decode_solicitud_params(const Json& value) {
    SolicitudParams p;
    // One mark per table entry, set when a value is accepted. Only the object form reads them
    // afterwards, because the array form proves completeness by its length.
    bool seen[kParamCount] = {};
    if (value.is_array()) {
        // The reader visits the values in order: a wrong type is met before a wrong length.
        for (size_t i = 0; i < kParamCount && i < value.size(); ++i)
            if (auto r = set_param(p, i, value[i], seen[i]); !r) return r.take_error();
        // Reached only if all the values present had the right type: eleven good values report
        // "invalid length 11", while a wrong type among them is reported instead.
        if (value.size() < kParamCount)
            return fail("invalid length " + std::to_string(value.size()) +
                        ", expected struct SolicitudParams with 12 elements");
        if (value.size() > kParamCount)
            return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        return p;
    }
    if (!value.is_object()) return invalid_type(value, "struct SolicitudParams");
    // Type errors come in document order, as the reader meets them; missing fields afterwards.
    for (auto it = value.begin(); it != value.end(); ++it) {
        // A key that matches no entry falls out of this loop without effect, which is how unknown
        // keys are ignored.
        for (size_t i = 0; i < kParamCount; ++i) {
            if (it.key() != kParamFields[i].name) continue;
            if (auto r = set_param(p, i, it.value(), seen[i]); !r) return r.take_error();
        }
    }
    // Names the first missing required field in table order, so an empty object reports `rfc`. A
    // missing es_emitidos is an error too: the default in the struct never stands in for it.
    for (size_t i = 0; i < kParamCount; ++i)
        if (!seen[i] && kParamFields[i].kind != Field::OptText)
            return fail("missing field `" + std::string(kParamFields[i].name) + "`");
    return p;
}

// ---- messages ----

Result<DownloadServiceMessage> build_solicitud_soap(const SolicitudParams& params, std::string_view cer_der,
                                                    EVP_PKEY* key) {
    std::string attrs, receptores;
    // Has to begin with the four characters "des:", because the action below is made by skipping
    // them with op + 4.
    const char* op;
    // A folio settles the variant by itself. Dates, type, receivers and the other filters are then
    // ignored, and only the requester's RFC goes with it.
    if (params.folio_uuid) {
        op = "des:SolicitaDescargaFolio";
        attrs = attr_text({{"Folio", xml_escape(*params.folio_uuid)}, {"RfcSolicitante", xml_escape(params.rfc)}});
    } else {
        const bool emitidos = params.es_emitidos;
        op = emitidos ? "des:SolicitaDescargaEmitidos" : "des:SolicitaDescargaRecibidos";
        // Absent and empty differ here. With no value the request asks for "Vigente"; with an
        // empty text the default does not apply and the attribute is left out further down, so no
        // status filter is sent.
        std::optional<std::string> estado =
            params.estado_comprobante ? params.estado_comprobante : std::optional<std::string>("Vigente");
        // The user's own RFC appears twice: as the requester and as the issuer or receiver,
        // depending on the direction. Dates are written even when absent, then with an empty
        // value.
        std::vector<Attr> list = {
            {"FechaFinal", xml_escape(params.fecha_fin.value_or(""))},
            {"FechaInicial", xml_escape(params.fecha_inicio.value_or(""))},
            {emitidos ? "RfcEmisor" : "RfcReceptor", xml_escape(params.rfc)},
            {"RfcSolicitante", xml_escape(params.rfc)},
            {"TipoSolicitud", xml_escape(params.tipo_solicitud)},
        };
        if (present(params.complemento)) list.emplace_back("Complemento", xml_escape(*params.complemento));
        if (present(estado)) list.emplace_back("EstadoComprobante", xml_escape(*estado));
        // Only for received documents. An issued request already has RfcEmisor from the list
        // above, and XML forbids the same attribute twice in one element.
        if (!emitidos && present(params.rfc_emisor)) list.emplace_back("RfcEmisor", xml_escape(*params.rfc_emisor));
        if (present(params.rfc_a_cuenta_terceros))
            list.emplace_back("RfcACuentaTerceros", xml_escape(*params.rfc_a_cuenta_terceros));
        if (present(params.tipo_comprobante))
            list.emplace_back("TipoComprobante", xml_escape(*params.tipo_comprobante));
        // Canonical XML orders attributes without a namespace by name, and this text is signed
        // just as it is built. The optional ones were appended at the end, so Complemento, for
        // instance, has to move ahead of FechaFinal. The other messages write their two attributes
        // already in order.
        std::stable_sort(list.begin(), list.end(), [](const Attr& a, const Attr& b) { return a.first < b.first; });
        attrs = attr_text(list);
        // Receivers are sent only for issued documents; the received variant ignores the list.
        // With no receivers the wrapping element is left out as well.
        if (emitidos) {
            for (const auto& r : params.rfc_receptores)
                receptores += "<des:RfcReceptor>" + xml_escape(r) + "</des:RfcReceptor>";
            if (!receptores.empty()) receptores = "<des:RfcReceptores>" + receptores + "</des:RfcReceptores>";
        }
    }
    auto env = signed_envelope(op, "des:solicitud", attrs, receptores, cer_der, key);
    if (!env) return env.take_error();
    // The action names the operation without its prefix.
    std::string action = std::string(kSatDownloadNs) + "/ISolicitaDescargaService/" + std::string(op + 4);
    return DownloadServiceMessage{std::move(action), std::move(*env)};
}

// Gives the envelope alone; verify_request adds the action. Nothing goes inside the inner element
// but the Signature.
Result<std::string> build_verificacion_soap(std::string_view id_solicitud, std::string_view rfc,
                                            std::string_view cer_der, EVP_PKEY* key) {
    return signed_envelope("des:VerificaSolicitudDescarga", "des:solicitud",
                           attr_text({{"IdSolicitud", xml_escape(id_solicitud)}, {"RfcSolicitante", xml_escape(rfc)}}),
                           "", cer_der, key);
}

// The operation element does not share its name with the action, which ends in Descargar and is
// set by download_package, so neither can be derived from the other as in build_solicitud_soap.
Result<std::string> build_descarga_soap(std::string_view id_paquete, std::string_view rfc, std::string_view cer_der,
                                        EVP_PKEY* key) {
    return signed_envelope("des:PeticionDescargaMasivaTercerosEntrada", "des:peticionDescarga",
                           attr_text({{"IdPaquete", xml_escape(id_paquete)}, {"RfcSolicitante", xml_escape(rfc)}}), "",
                           cer_der, key);
}

// ---- answers ----

Result<SolicitudResult> parse_solicitud_response(std::string_view answer) {
    std::string id = extract_xml_attr(answer, "IdSolicitud").value_or("");
    // A missing code gets a visible word, so the text reads "[Desconocido] Error desconocido del
    // servicio SAT." rather than showing empty brackets.
    std::string cod = extract_xml_attr(answer, "CodEstatus").value_or("Desconocido");
    auto sat = extract_xml_attr(answer, "Mensaje");
    // A SOAP fault carries its reason in a faultstring element, so that is the fallback when there
    // is no Mensaje attribute.
    if (!sat) sat = extract_xml_tag(answer, "faultstring");
    std::string mensaje = "[" + cod + "] " + solicitud_description(cod);
    if (id.empty())
        return fail(mensaje + " | SAT: " + sat.value_or("") + " | Respuesta: " + std::string(utf8_prefix(answer, 800)));
    // The estado of this record is the CodEstatus itself, such as "5000", not a word like the one
    // estado_word gives for a verification.
    return SolicitudResult{std::move(id), std::move(cod), std::move(mensaje)};
}

void stderr_diag(std::string_view line) {
    // Text and line end are joined first so that they leave in the same write.
    std::string whole(line);
    whole += '\n';
    size_t done = 0;
    while (done < whole.size()) {
        ssize_t w = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        // A short write goes on from where it stopped. An error ends the loop and the rest of the
        // line is lost, since a diagnostic must not make the operation fail.
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
}

Result<VerificacionResult> parse_verificacion_response(std::string_view answer, std::string_view id_solicitud,
                                                       const DiagSink& diag) {
    // Three codes are in play: CodEstatus tells how the verification call went and picks the
    // branch, EstadoSolicitud gives the state of the request, and CodigoEstadoSolicitud refines
    // that state.
    std::string cod = extract_xml_attr(answer, "CodEstatus").value_or("");
    std::string sat = extract_xml_attr(answer, "Mensaje").value_or("");
    std::string es = extract_xml_attr(answer, "EstadoSolicitud").value_or("");
    std::string codigo = extract_xml_attr(answer, "CodigoEstadoSolicitud").value_or("");
    VerificacionResult r;
    // Set before the branches so that both kinds of result carry the id and the SAT's own words.
    r.id_solicitud = std::string(id_solicitud);
    r.codigo_estado_solicitud = codigo;
    r.mensaje_sat = sat;
    if (cod == "5000") {
        r.estado = estado_word(es);
        // The order matters for state "5": the pair with "5004" is tested before the general case.
        // State "5" with code "5004" gives "Rechazada" with the nothing-found text, and with any
        // other code the list of common causes.
        if (es == "4")
            r.mensaje =
                "El SAT reportó un error interno al procesar la solicitud. Intenta con un rango de fechas más "
                "corto (ej. 1 mes) o espera unos minutos antes de reintentar.";
        else if (es == "5" && codigo == "5004")
            r.mensaje = "No se encontró información para los parámetros dados.";
        else if (es == "5")
            r.mensaje =
                "Solicitud rechazada por el SAT. Causas más comunes: (1) solicitud duplicada — ya existe una "
                "pendiente con los mismos parámetros, espera a que termine o usa 'Reanudar'; (2) se agotaron "
                "las solicitudes de por vida con los mismos parámetros — cambia el rango o los filtros; (3) "
                "la solicitud excede el tope de CFDIs — divide el rango de fechas.";
        else if (es == "6")
            r.mensaje =
                "Solicitud expirada. El SAT solo conserva las solicitudes ~72 horas. Inicia una nueva descarga.";
        else
            r.mensaje = sat;
        r.paquetes = package_ids(answer);
        // An absent or unreadable count becomes 0 and does not spoil the rest of the result.
        r.numero_cfdis = parse_u32_or_zero(extract_xml_attr(answer, "NumeroCFDIs").value_or(""));
        // Counted from the ids read, so it agrees with the list that the caller will go through.
        r.total_paquetes = static_cast<uint32_t>(r.paquetes.size());
        r.sat_raw = std::string(utf8_prefix(answer, 600));
        r.cod_estado_sol = es;
        // The sink must hold a function, since calling an empty std::function throws. The message
        // is quoted so that a line break in it shows as \n.
        diag("[verificacion] id=" + r.id_solicitud + " estado=" + r.estado + " cod=" + es +
             " msg=" + quoted_text(r.mensaje) + " num_cfdis=" + std::to_string(r.numero_cfdis) +
             " paquetes=" + std::to_string(r.total_paquetes) + " | raw=" + r.sat_raw);
        return r;
    }
    // A final state, given as a result and not as a failure, with no packages and zero counts.
    // Here cod_estado_sol holds the CodEstatus "5004" instead of an EstadoSolicitud value.
    if (cod == "5004") {
        diag("[verificacion] 5004 definitivo — solicitud expirada o inexistente. id=" + r.id_solicitud);
        r.estado = "Error";
        r.cod_estado_sol = "5004";
        r.mensaje = "Solicitud expirada: el SAT solo conserva las solicitudes ~72 horas. Inicia una nueva descarga.";
        r.sat_raw = std::string(utf8_prefix(answer, 400));
        return r;
    }
    // Mensaje and the fault are each added only when not empty. With code 305, Mensaje "X" and no
    // fault, the text begins "Error del servicio SAT (CodEstatus=305): X | Respuesta: ".
    std::string fault = extract_xml_tag(answer, "faultstring").value_or("");
    return fail("Error del servicio SAT (CodEstatus=" + cod + "): " + (sat.empty() ? "" : sat + " ") +
                (fault.empty() ? "" : "Fault: " + fault + " ") +
                "| Respuesta: " + std::string(utf8_prefix(answer, 500)));
}

Result<std::string> parse_descarga_response(std::string_view answer) {
    const std::string excerpt(utf8_prefix(answer, 500));
    std::string cod = extract_xml_attr(answer, "CodEstatus").value_or("");
    if (cod != "5000")
        return fail("Error al descargar paquete: " + cod + " - " + extract_xml_attr(answer, "Mensaje").value_or("") +
                    " | Respuesta SAT: " + excerpt);
    auto paquete = extract_xml_tag(answer, "Paquete");
    // This is a view into paquete, which therefore has to live until the decoding is done. A
    // missing element and a blank one both end up empty and fail alike.
    std::string_view trimmed = paquete ? trim_white_space(*paquete) : std::string_view();
    if (trimmed.empty()) return fail("No se encontró el paquete ZIP en la respuesta del SAT. Respuesta: " + excerpt);
    auto zip = base64_decode(trimmed);
    if (!zip) return fail(std::string(kPaqueteDanado) + zip.error());
    return zip;
}

// ---- the exchange ----

Result<std::string> download_service_exchange(const DownloadServiceCall& call, const DownloadServiceOperation& op,
                                              const MessageBuilder& build, const SatEndpoints& endpoints) {
    const std::string_view token = call.token.view();
    // libcurl passes header bytes through unchanged: a CR or LF in the token would add header lines.
    if (has_control_character(token)) return fail(kTokenInvalido);
    auto efirma =
        load_efirma(call.efirma.cer_path, call.efirma.key_path, call.efirma.password.view(), EfirmaCheck::KeyOnly);
    if (!efirma) return efirma.take_error();
    // The builder borrows the certificate and the key for this call only and must not keep either,
    // because the key is dropped on the next line.
    auto message = build(efirma->cer_der, efirma->key.get());
    // Signing is the key's only use, so it is released before the blocking request, which may last
    // up to the operation's time-out. Doing it ahead of the error check covers a failed build too.
    efirma->key.reset();
    if (!message) return message.take_error();

    HttpRequest request;
    request.method = "POST";
    request.url = (op.host == SatHost::Request ? endpoints.request_base : endpoints.download_base) + op.path;
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                       {"SOAPAction", message->soap_action},
                       {"Authorization", "WRAP access_token=\"" + std::string(token) + "\""}};
    request.body = std::move(message->envelope);
    request.timeout = op.timeout;
    request.version = HttpVersion::Http11;
    apply_sat_endpoints(request, endpoints);
    HttpResult result = http_send(request);
    // Index 2 is the Authorization header in the list above, so a change in the header order must
    // be followed here. The wipe comes before the first return after sending, so a failed request
    // clears this copy of the token as well.
    wipe_text(request.headers[2].second);
    // The response is read without a further check below, so failures without one have to leave
    // here.
    if (!result.ok()) return fail(result.failure.description);
    // Only 401 is looked at: the SAT refuses a token so, often with no body at all. Any other
    // status (a SOAP fault arrives with 500) is read like any answer.
    if (result.response->status == 401)
        return fail(std::string(kSesionRechazada) +
                    " Respuesta: " + std::string(utf8_prefix(lossy_utf8(result.response->body), 500)));
    return lossy_utf8(result.response->body);
}

// ---- the three operations ----

Result<SolicitudResult> request_download(const DownloadServiceCall& call, const SolicitudParams& params,
                                         const SatEndpoints& endpoints) {
    // The builder runs inside this call, before it returns, so capturing the parameters by
    // reference is enough.
    auto answer = download_service_exchange(
        call, {SatHost::Request, "/SolicitaDescargaService.svc", std::chrono::seconds(60)},
        [&params](std::string_view cer, EVP_PKEY* key) { return build_solicitud_soap(params, cer, key); }, endpoints);
    if (!answer) return answer.take_error();
    return parse_solicitud_response(*answer);
}

Result<VerificacionResult> verify_request(const DownloadServiceCall& call, const std::string& id_solicitud,
                                          const std::string& rfc, const SatEndpoints& endpoints) {
    const std::string action =
        std::string(kSatDownloadNs) + "/IVerificaSolicitudDescargaService/VerificaSolicitudDescarga";
    auto answer = download_service_exchange(
        call, {SatHost::Request, "/VerificaSolicitudDescargaService.svc", std::chrono::seconds(30)},
        [&](std::string_view cer, EVP_PKEY* key) -> Result<DownloadServiceMessage> {
            auto env = build_verificacion_soap(id_solicitud, rfc, cer, key);
            if (!env) return env.take_error();
            // The action is copied because it is a constant captured by reference; the envelope is
            // local and can be moved.
            return DownloadServiceMessage{action, std::move(*env)};
        },
        endpoints);
    if (!answer) return answer.take_error();
    // No sink is given, so the diagnostic line goes to standard error through stderr_diag.
    return parse_verificacion_response(*answer, id_solicitud);
}

Result<DescargaResult> download_package(const DownloadServiceCall& call, const std::string& id_paquete,
                                        const std::string& rfc, const std::string& destino_dir,
                                        const SatEndpoints& endpoints) {
    const std::string action = std::string(kSatDownloadNs) + "/IDescargaMasivaTercerosService/Descargar";
    auto answer = download_service_exchange(
        call, {SatHost::Download, "/DescargaMasivaService.svc", std::chrono::seconds(120)},
        [&](std::string_view cer, EVP_PKEY* key) -> Result<DownloadServiceMessage> {
            auto env = build_descarga_soap(id_paquete, rfc, cer, key);
            if (!env) return env.take_error();
            return DownloadServiceMessage{action, std::move(*env)};
        },
        endpoints);
    if (!answer) return answer.take_error();
    auto zip = parse_descarga_response(*answer);
    if (!zip) return zip.take_error();
    // Only what the CFDI reader accepts is written: anything else would be skipped later by the
    // folder's import without a word, so it is named here with the reader's reason.
    CfdiXmlParser parser;
    // The callback judges one entry's text: nullopt accepts it, and a SkipReason leaves it out and
    // says why. One parser serves all the entries.
    auto contents = write_package_xmls(*zip, destino_dir, [&parser](std::string_view text) {
        auto cfdi = parser.parse(text);
        return cfdi ? std::nullopt : std::optional<SkipReason>(cfdi_refusal(text, cfdi.error()));
    });
    if (!contents) return contents.take_error();
    // The byte count is the size of the decoded ZIP, not of the files written from it.
    return DescargaResult{id_paquete, contents->written, static_cast<uint64_t>(zip->size()),
                          std::move(contents->skipped), std::move(contents->names)};
}

}  // namespace dorvex::sat
