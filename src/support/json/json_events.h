// A fast reader of JSON text that reports its values as events, for arguments too large to be
// held whole as a JSON tree. It accepts what parse_json accepts (strict RFC 8259 JSON, strings
// in valid UTF-8, no NUL byte outside an escape, nothing after the value) and reports numbers of
// the same kinds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/json/json.h"

namespace dorvex {

// What one reading may hold in memory besides its text: the reader's record of the keys of each
// open object, and whatever the consumer builds, which it charges here as it goes. Past the limit
// the reading ends with Fault::TooLarge, so a text of many tiny values cannot take many times its
// own size.
class JsonMemory {
public:
    explicit JsonMemory(size_t limit) : m_limit(limit) {}
    // The limit for a text of `text_size` bytes: room for any real argument, never less than a
    // floor so small texts are never refused for their shape.
    static size_t limit_for(size_t text_size);

    // False once the bytes charged so far exceed the limit.
    bool charge(size_t bytes) {
        m_used += bytes;
        return m_used <= m_limit;
    }
    void refund(size_t bytes) { m_used -= bytes < m_used ? bytes : m_used; }
    size_t used() const { return m_used; }
    bool exceeded() const { return m_used > m_limit; }
    size_t limit() const { return m_limit; }

private:
    size_t m_limit;
    size_t m_used = 0;
};

// The bytes that appending `value` adds to a tree: its slot in the parent's list (or, with `key`,
// in the parent's object), counted with room for the list's growth, and what it owns on the heap
// when it is a string or an empty list or object. An upper bound, so charging it keeps the tree
// within a JsonMemory.
size_t json_node_cost(const Json& value, const std::string* key);

// Appends `value` to `parent`, an open list or object (as the member `key`, which is moved from),
// once `memory` can hold it; nullptr when it cannot. The reader has refused a repeated key, so a
// member is appended without a search.
Json* append_json_node(Json& parent, std::string& key, Json value, JsonMemory& memory);

// Reports every value of `text` to `sax` in document order. Fails (see JsonReadStatus) when
// the text is not one JSON value with white space around it, nests deeper than kMaxJsonDepth,
// repeats a key in one object, or when `sax` stops the reading (TooLarge when `memory` is then
// exceeded). Events before the fault have been reported. Iterative: the stack used does not
// depend on the text.
JsonReadStatus read_json_events(std::string_view text, nlohmann::json_sax<Json>& sax, JsonMemory& memory);
// For a consumer that keeps nothing: only the reader's own keys are charged.
inline JsonReadStatus read_json_events(std::string_view text, nlohmann::json_sax<Json>& sax) {
    JsonMemory memory(JsonMemory::limit_for(text.size()));
    return read_json_events(text, sax, memory);
}

}  // namespace dorvex
