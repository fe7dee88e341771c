// The readers of the SAT's answers: any answer gives a result or a text, and the authentication
// answer's error text never shows the token. The first byte 0x01 of the input stands for a
// token; when the answer is well-formed XML and that token lies inside an AutenticaResult
// element, it must not appear in the error.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/sat/auth.h"
#include "support/sat/download_service.h"

namespace {

constexpr std::string_view kToken = "Tq9ZtokenSECRETz";

// True when a text or CDATA node below an AutenticaResult element holds the token.
bool token_inside_result(xmlNode* node, bool inside) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            bool here = inside || std::string_view(reinterpret_cast<const char*>(node->name)) == "AutenticaResult";
            if (token_inside_result(node->children, here)) return true;
        } else if (inside && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content) {
            if (std::string_view(reinterpret_cast<const char*>(node->content)).find(kToken) != std::string_view::npos)
                return true;
        }
    }
    return false;
}

bool token_inside_result(const std::string& answer) {
    xmlDoc* doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    bool inside = token_inside_result(xmlDocGetRootElement(doc), false);
    xmlFreeDoc(doc);
    return inside;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string answer(reinterpret_cast<const char*>(data), size);
    if (answer.find(kToken) != std::string::npos) return 0;
    if (size_t at = answer.find('\x01'); at != std::string::npos) answer.replace(at, 1, kToken);

    auto token = dorvex::sat::read_auth_answer(answer);
    if (!token && token.error().find(kToken) != std::string::npos && token_inside_result(answer)) std::abort();

    (void)dorvex::sat::parse_solicitud_response(answer);
    (void)dorvex::sat::parse_verificacion_response(answer, "id", [](std::string_view) {});
    (void)dorvex::sat::parse_descarga_response(answer);
    return 0;
}
