// Validation of UTF-8 text, with the description a text reader gives for the first bad sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// nullopt when `bytes` is valid UTF-8; otherwise a description such as
// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index 7".
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace dorvex
