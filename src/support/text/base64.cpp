/*
 * Converts bytes to Base64 and back by moving bits through an integer: three bytes become four
 * symbols of six bits each. Both decoders check the whole text against a reverse table before
 * producing output, so the decoding loops can look symbols up without testing for -1.
 * base64_decode handles the strict form itself and passes the lenient one to decode_lenient.
 */
#include "support/text/base64.h"

#include <array>

namespace dorvex {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse of kAlphabet: 'A' gives 0, '/' gives 63, and any byte outside the alphabet, "="
// included, gives -1.
constexpr std::array<int, 256> make_table() {
    std::array<int, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kTable = make_table();

// The byte is printed as a decimal number, so a space at index 2 reads "Invalid symbol 32, offset
// 2."
std::string symbol_error(const char* what, unsigned char c, size_t at) {
    return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(at) + ".";
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" packs to 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    size_t left = bytes.size() - i;
    // One byte fills two symbols, the second padded with four zero bits: "M" gives "TQ==". Two
    // bytes fill three: "Ma" gives "TWE=".
    if (left == 1) {
        unsigned v = byte(i) << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += "==";
    } else if (left == 2) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

namespace {

Result<std::string> decode_lenient(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kTable[c] < 0) return fail(symbol_error("Invalid symbol", c, i));
    }
    // A single symbol left over carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return fail("Invalid input length.");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char ch : text) {
        // Older bits drop off the top of `acc`; at most 12 are pending at once. For "TQ", 19 << 6
        // | 16 is 1232, and 1232 >> 4 is 77, "M".
        acc = (acc << 6) | static_cast<unsigned>(kTable[static_cast<unsigned char>(ch)]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text, Base64Form form) {
    if (form == Base64Form::Lenient) return decode_lenient(text);
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    const size_t body = text.size() - pad;
    for (size_t i = 0; i < body; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kTable[c] < 0) {
            // Only two "=" are taken as padding, so the third in "A===" lands in the body and ends
            // here.
            if (c == '=') return fail("Invalid padding.");
            return fail(symbol_error("Invalid symbol", c, i));
        }
    }
    if (text.size() % 4 != 0) return fail("Invalid input length.");
    std::string out;
    out.reserve(body / 4 * 3 + 2);
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        acc = (acc << 6) | static_cast<unsigned>(kTable[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits of the last symbol must be zero, so each byte string has one encoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return fail(symbol_error("Invalid last symbol", static_cast<unsigned char>(text[body - 1]), body - 1));
    // "TQ==" gets here with four zero bits left over; "TR==" leaves 0001 and fails with "Invalid
    // last symbol 82, offset 1."
    return out;
}

}  // namespace dorvex
