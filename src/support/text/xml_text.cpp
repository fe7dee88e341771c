#include "support/text/xml_text.h"

#include "support/text/text.h"

namespace dorvex {

std::string xe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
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
    size_t start = text.find(key);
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
