// A fast reader of JSON text that reports its values as events, for arguments too large to be
// held whole as a JSON tree. It accepts what parse_json accepts (strict RFC 8259 JSON, strings
// in valid UTF-8, no NUL byte outside an escape, nothing after the value) and reports numbers of
// the same kinds.
#pragma once

#include <string_view>

#include "support/json/json.h"

namespace dorvex {

// Reports every value of `text` to `sax` in document order. Fails (see JsonReadStatus) when
// the text is not one JSON value with white space around it, nests deeper than kMaxJsonDepth,
// repeats a key in one object, or when `sax` stops the reading. Events before the fault have
// been reported. Iterative: the stack used does not depend on the text.
JsonReadStatus read_json_events(std::string_view text, nlohmann::json_sax<Json>& sax);

}  // namespace dorvex
