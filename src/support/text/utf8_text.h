// UTF-8 checks and Unicode case mapping for texts read from files (CFDI names, keys, UUIDs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvex {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at `s` (its first byte at least 0x80)
// within `avail` bytes; 0 when it is not well-formed.
size_t utf8_sequence_length(const unsigned char* s, size_t avail);

// Appends code point `cp` (at most U+10FFFF) to `out` as UTF-8.
void append_utf8(std::string& out, uint32_t cp);

// Unicode lower and upper case of valid UTF-8 text, code point by code point, independent of
// the process locale. ASCII text takes a fast path.
std::string utf8_lower(std::string_view text);
std::string utf8_upper(std::string_view text);

}  // namespace dorvex
