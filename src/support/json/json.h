// JSON as the core reads and writes it: keys keep insertion order, so records come out
// field by field in declaration order; invalid UTF-8 is replaced, never thrown.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dorvex {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing: invalid UTF-8 becomes U+FFFD, non-finite numbers null.
std::string dump_json(const Json& value);
// The same text; the elements of a long list are written on up to `threads` threads.
std::string dump_json(const Json& value, unsigned threads);
// The text of a JSON list written element by element: `write(i, out, worker)` appends the i-th
// element's text to `out`, or nothing to leave it out. A long list is written by up to `threads`
// workers, numbered from 0 (the calling thread among them), each taking runs of elements in
// turn; the text is the same as on one thread.
std::string json_list_text(size_t count, unsigned threads,
                           const std::function<void(size_t, std::string&, unsigned)>& write);

// The deepest nesting of lists and objects that the JSON readers accept.
inline constexpr int kMaxJsonDepth = 256;

// How reading a JSON text ended. Both readers (parse_json and read_json_events) accept exactly
// the same texts: one RFC 8259 value with white space around it, strings in valid UTF-8, at
// most kMaxJsonDepth levels, no key twice in one object; and both stop (TooLarge) when holding
// the text would take more memory than a small multiple of its size.
struct JsonReadStatus {
    enum class Fault { None, NotJson, TooDeep, RepeatedKey, TooLarge, Stopped };
    Fault fault = Fault::None;
    std::string key;          // the repeated key
    size_t memory_limit = 0;  // the bytes a TooLarge text was allowed

    explicit operator bool() const { return fault == Fault::None; }
    // The refusal in words, for TooDeep, RepeatedKey and TooLarge, e.g. "duplicate key `a`".
    std::string text() const;
};

// Parses text; returns a discarded value (is_discarded()) when the readers refuse it, and says
// why in `status` when given. Memory: the tree, with no copy of the text.
Json parse_json(std::string_view text, JsonReadStatus* status = nullptr);

// Describes a value the way the argument errors name it: null, boolean `true`,
// integer `5`, floating point `3.5`, string "x", sequence, map.
std::string describe_json(const Json& value);

// Turns a byte string into valid UTF-8, each invalid sequence becoming U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace dorvex
