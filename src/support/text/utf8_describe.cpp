#include "support/text/utf8_describe.h"

#include <cstdint>

namespace dorvex {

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
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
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

}  // namespace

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
