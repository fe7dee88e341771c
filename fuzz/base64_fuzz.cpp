// Base64: decoding is strict, so every accepted text is exactly the encoding of what it decodes
// to, and every byte string survives encoding and decoding.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = dorvex::base64_decode(bytes);
    if (decoded && dorvex::base64_encode(*decoded) != bytes) std::abort();
    auto round = dorvex::base64_decode(dorvex::base64_encode(bytes));
    if (!round || *round != bytes) std::abort();
    return 0;
}
