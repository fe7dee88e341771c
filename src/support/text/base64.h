// Base64 with the standard alphabet and "=" padding, no line breaks, as the SAT's messages
// carry it.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// Encodes `bytes`. Never fails.
std::string base64_encode(std::string_view bytes);

// Decodes strictly: only the 64 symbols, length a multiple of 4, "=" only as the last one or
// two characters, and no stray bits in the last symbol. White space and line breaks are
// refused too. Failures: "Invalid symbol {byte}, offset {i}.", "Invalid input length.",
// "Invalid padding.", "Invalid last symbol {byte}, offset {i}.".
Result<std::string> base64_decode(std::string_view text);

}  // namespace dorvex
