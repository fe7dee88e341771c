// Base64 with the standard alphabet and "=" padding, no line breaks, as the SAT's messages
// carry it.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// Encodes `bytes`. Never fails.
std::string base64_encode(std::string_view bytes);

// How strictly base64_decode reads.
enum class Base64Form {
    // The SAT's packages: only the 64 symbols, length a multiple of 4, "=" only as the last one
    // or two characters, and no stray bits in the last symbol. White space and line breaks are
    // refused too.
    Strict,
    // The page's file data: padding may be left out (trailing "=" are dropped) and stray bits of
    // the last symbol are ignored; any other character, or a length of 4n+1, is refused.
    Lenient,
};

// Decodes `text`. Failures: "Invalid symbol {byte}, offset {i}.", "Invalid input length.",
// "Invalid padding.", "Invalid last symbol {byte}, offset {i}." (Lenient answers only the first two).
Result<std::string> base64_decode(std::string_view text, Base64Form form = Base64Form::Strict);

}  // namespace dorvex
