// Small text helpers over UTF-8: trimming and excerpts that never split a character.
#pragma once

#include <string>
#include <string_view>

#include "support/text/utf8_text.h"  // is_valid_utf8

namespace dorvex {

// `s` without leading and trailing white space, as Unicode's White_Space property defines it
// (ASCII blanks, NEL, NBSP, the Unicode spaces and separators). Invalid UTF-8 is left as is.
std::string_view trim_white_space(std::string_view s);

// At most the first `max_bytes` bytes of `s`, cut back so that no UTF-8 character is split.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

}  // namespace dorvex
