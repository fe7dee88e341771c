#include "support/text/utf8_text.h"

#include <cstdint>

namespace dorvex {

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

namespace {

// Decodes the character at `i`; 0 length when the bytes there are not valid UTF-8.
struct Decoded {
    uint32_t cp;
    size_t len;
    bool incomplete;  // valid so far, but the text ends first
};

Decoded decode_at(std::string_view s, size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    unsigned char c = p[i];
    if (c < 0x80) return {c, 1, false};
    size_t len;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3; cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4; cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {0, 0, false};
    }
    for (size_t j = 1; j < len; ++j) {
        if (i + j >= n) return {0, 0, true};
        unsigned char b = p[i + j];
        if (b < (j == 1 ? lo : 0x80) || b > (j == 1 ? hi : 0xBF)) return {0, 0, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, false};
}

bool is_white_space(uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        Decoded d = decode_at(text, start);
        if (d.len == 0 || !is_white_space(d.cp)) break;
        start += d.len;
    }
    size_t end = text.size();
    while (end > start) {
        size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80 && end - b < 4) --b;
        Decoded d = decode_at(text, b);
        if (d.len != end - b || !is_white_space(d.cp)) break;
        end = b;
    }
    return text.substr(start, end - start);
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        Decoded d = decode_at(bytes, i);
        if (d.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        if (d.len == 0) {
            // Count the bytes of the broken sequence that were still plausible, as a reader reports them.
            size_t bad = 1;
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
            while (bad < want && i + bad < bytes.size() &&
                   (static_cast<unsigned char>(bytes[i + bad]) & 0xC0) == 0x80 &&
                   decode_at(bytes.substr(0, i + bad + 1), i).incomplete)
                ++bad;
            return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " + std::to_string(i);
        }
        i += d.len;
    }
    return std::nullopt;
}

}  // namespace dorvex
