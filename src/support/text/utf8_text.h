// UTF-8 helpers for the SAT answers: excerpts that never end inside a character, trimming by
// Unicode's White_Space property, and validation of package contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// The longest prefix of `text` of at most `max_bytes` bytes that ends at a character boundary
// (a byte that is not a UTF-8 continuation byte starts a character).
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// `text` without the characters of Unicode's White_Space property at both ends.
std::string_view trim_unicode_space(std::string_view text);

// nullopt when `bytes` is valid UTF-8; otherwise a description such as
// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index 7".
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace dorvex
