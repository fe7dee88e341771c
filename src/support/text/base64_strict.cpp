#include "support/text/base64_strict.h"

#include <array>
#include <cstdint>

namespace dorvex {

namespace {

constexpr std::array<int8_t, 256> make_table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

Error invalid_symbol(unsigned char c, size_t offset) {
    return fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
    const size_t n = text.size();
    // Where the padding starts: at most two "=" at the very end.
    size_t data_end = n;
    while (data_end > 0 && n - data_end < 2 && text[data_end - 1] == '=') --data_end;
    for (size_t i = 0; i < data_end; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kTable[c] < 0) return invalid_symbol(c, i);
    }
    const size_t pad = n - data_end;
    if (n % 4 != 0) {
        // A symbol left dangling, or padding that does not complete a quantum.
        if (pad > 0 || n % 4 == 1) return fail("Invalid padding");
        return fail("Invalid input length");
    }
    if (pad > 0 && data_end % 4 < 2) return fail("Invalid padding");

    std::string out;
    out.reserve(data_end / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < data_end; ++i) {
        acc = (acc << 6) | static_cast<uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // The bits of the last symbol that carry no data must be zero, so every text has one decoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        unsigned char last = static_cast<unsigned char>(text[data_end - 1]);
        return fail("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(data_end - 1) + ".");
    }
    return out;
}

}  // namespace dorvex
