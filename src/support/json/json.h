// JSON as the core reads and writes it: keys keep insertion order, so records come out
// field by field in declaration order; invalid UTF-8 is replaced, never thrown.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dorvex {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing: invalid UTF-8 becomes U+FFFD, non-finite numbers null.
std::string dump_json(const Json& value);

// Parses text; returns a discarded value (is_discarded()) when it is not JSON.
Json parse_json(std::string_view text);

// Describes a value the way the argument errors name it: null, boolean `true`,
// integer `5`, floating point `3.5`, string "x", sequence, map.
std::string describe_json(const Json& value);

// Turns a byte string into valid UTF-8, each invalid sequence becoming U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace dorvex
