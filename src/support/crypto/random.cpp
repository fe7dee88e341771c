/*
 * Draws 16 random bytes and prints them as hyphenated hex after overwriting the six bits that the
 * UUID format fixes.
 */
#include "support/crypto/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace dorvex {

Result<std::string> random_uuid_v4() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        ERR_clear_error();
        return fail("No se pudo generar un identificador aleatorio");
    }
    // Byte 6 keeps its low four bits under version 4, so 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    return out;
}

}  // namespace dorvex
