/*
 * Validates UTF-8, encodes code points and changes letter case. is_valid_utf8 skips over ASCII
 * quickly and leaves each longer character to utf8_sequence_length. The case functions share
 * map_case, which decodes a character, asks the C library for its counterpart and writes that back
 * through append_utf8. The one piece of shared state is a locale object, created on first use and
 * kept for the life of the process.
 */
#include "support/text/utf8_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace dorvex {

// Length of the character starting at `s`, or 0 when it is malformed or cut short. `avail` must be
// at least 1, because s[0] is read unchecked.
size_t utf8_sequence_length(const unsigned char* s, size_t avail) {
    unsigned char c = s[0];
    size_t len;
    // Bounds for the second byte, narrowed below for four lead bytes. This is what rejects
    // overlong forms, surrogates and values above U+10FFFF without computing the code point.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0) {
        len = 3;
        // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes.
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC)
        len = 3;
    else if (c == 0xED) {
        len = 3;
        // ED followed by A0 or more would be a surrogate, U+D800 to U+DFFF.
        hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF)
        len = 3;
    else if (c == 0xF0) {
        len = 4;
        // F0 followed by less than 90 would encode a value below U+10000.
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    else if (c == 0xF4) {
        len = 4;
        // F4 followed by 90 or more would exceed U+10FFFF.
        hi = 0x8F;
    } else
        return 0;
    // The length test comes first so that s[1] and the bytes after it are read only when they
    // exist.
    if (avail < len || s[1] < lo || s[1] > hi) return 0;
    for (size_t j = 2; j < len; ++j)
        if ((s[j] & 0xC0) != 0x80) return 0;
    return len;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            // memcpy reads the word from any address without an alignment requirement. A set top
            // bit in any of the eight bytes means non-ASCII.
            __builtin_memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = s[i];
        // Handles ASCII in a tail shorter than eight bytes, or ahead of the non-ASCII byte that
        // stopped the word loop.
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = utf8_sequence_length(s + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// The size of `cp` picks the length, and each following byte carries six bits: U+00E9 becomes C3
// A9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// The C.UTF-8 locale carries the Unicode case tables whatever locale the process runs in.
locale_t utf8_locale() {
    // newlocale returns null if the system lacks this locale; map_case then changes ASCII letters
    // only.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// ASCII is mapped by arithmetic and needs no locale. Other characters map one to one, so
// upper-casing cannot turn "ß" into "SS".
template <bool Lower>
std::string map_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (Lower && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
            if (!Lower && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > n) {  // not UTF-8: copied as it is
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The mask strips the length marker from the lead byte: 0x7F >> 2 is 0x1F. C3 89 gives 3
        // << 6 | 9, U+00C9, whose lower case is U+00E9.
        uint32_t cp = c & (0x7F >> len);
        for (size_t j = 1; j < len; ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
        locale_t loc = utf8_locale();
        uint32_t mapped = cp;
        if (loc)
            mapped = static_cast<uint32_t>(Lower ? towlower_l(static_cast<wint_t>(cp), loc)
                                                 : towupper_l(static_cast<wint_t>(cp), loc));
        // The result may take a different number of bytes than the source, so `i` moves on by the
        // length read, not the length written.
        append_utf8(out, mapped);
        i += len;
    }
    return out;
}

}  // namespace

std::string utf8_lower(std::string_view text) { return map_case<true>(text); }
std::string utf8_upper(std::string_view text) { return map_case<false>(text); }

}  // namespace dorvex
