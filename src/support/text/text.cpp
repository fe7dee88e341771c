#include "support/text/text.h"

#include <cstdint>

namespace dorvex {

namespace {
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes one well-formed character at s[i]; returns its length, or 0 when not well-formed.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        out = c;
        return 1;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
    char32_t v = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    out = v;
    return n;
}
}  // namespace

std::string_view trim_white_space(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        char32_t c;
        size_t n = decode_at(s, start, c);
        if (n == 0 || !is_white_space(c)) break;
        start += n;
    }
    size_t end = s.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        char32_t c;
        size_t n = decode_at(s, k, c);
        if (n == 0 || k + n != end || !is_white_space(c)) break;
        end = k;
    }
    return s.substr(start, end - start);
}

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    size_t end = max_bytes;
    // Byte `end` is the first one left out: while it continues a character, the cut falls
    // inside that character, so move back to its lead byte.
    size_t back = 0;
    while (end > 0 && back < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
        ++back;
    }
    if (back > 0) {
        // Keep the bytes when they were not a well-formed character after all.
        char32_t c;
        if (decode_at(s, end, c) == 0) end = max_bytes;
    }
    return s.substr(0, end);
}

}  // namespace dorvex
