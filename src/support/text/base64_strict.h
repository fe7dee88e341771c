// Strict standard Base64 decoding for the SAT's packages: OpenSSL's decoders skip white space and
// accept non-canonical tails, which would let a damaged package decode to different bytes.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// Decodes the standard alphabet (A-Z a-z 0-9 + /) with "=" padding exactly where the standard
// puts it and the unused bits of the last symbol zero. Any other byte, a line break included,
// fails with a description such as "Invalid symbol 10, offset 4.". Empty input gives empty output.
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace dorvex
