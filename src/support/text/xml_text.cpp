#include "support/text/xml_text.h"

#include "support/text/text.h"

namespace dorvex {

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view tag) {
    std::string open = "<", close = "</";
    open.append(tag).append(">");
    close.append(tag).append(">");
    size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    size_t end = text.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(start, end - start));
}

std::optional<std::string> extract_xml_attr(std::string_view text, std::string_view name) {
    std::string key(name);
    key += "=\"";
    // Only where a name starts: EstadoSolicitud must never be found inside CodigoEstadoSolicitud,
    // whichever order the SAT writes the two in.
    size_t start = text.find(key);
    while (start != std::string_view::npos) {
        char before = start == 0 ? '\0' : text[start - 1];
        if (before == ' ' || before == '\t' || before == '\r' || before == '\n') break;
        start = text.find(key, start + 1);
    }
    if (start == std::string_view::npos) return std::nullopt;
    start += key.size();
    size_t end = text.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(start, end - start));
}

std::optional<std::string> extract_tag(std::string_view text, std::string_view tag) {
    auto found = extract_xml_tag(text, tag);
    if (!found) return std::nullopt;
    return std::string(trim_white_space(*found));
}

}  // namespace dorvex
