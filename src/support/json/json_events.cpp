#include "support/json/json_events.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/text/utf8_text.h"

namespace dorvex {

size_t JsonMemory::limit_for(size_t text_size) {
    constexpr size_t kFloor = size_t{64} << 20;
    constexpr size_t kTimesText = 4;
    return std::max(kFloor, text_size > SIZE_MAX / kTimesText ? SIZE_MAX : kTimesText * text_size);
}

namespace {
// A heap block as malloc hands it out: a header, rounded up to 16 bytes.
constexpr size_t heap_block(size_t n) { return (n + 8 + 15) / 16 * 16; }
// A text's own block, when it is too long for the string's inner buffer.
size_t text_heap(const std::string& s) { return s.capacity() > 15 ? heap_block(s.capacity() + 1) : 0; }
// A list's slots while it grows: the old block and the doubled one are both held while moving.
constexpr size_t kSlotGrowth = 3;
}  // namespace

size_t json_node_cost(const Json& value, const std::string* key) {
    size_t cost = key ? kSlotGrowth * sizeof(Json::object_t::value_type) + text_heap(*key) : kSlotGrowth * sizeof(Json);
    switch (value.type()) {
        case Json::value_t::string:
            cost += heap_block(sizeof(std::string)) + text_heap(value.get_ref<const std::string&>());
            break;
        case Json::value_t::array:
            cost += heap_block(sizeof(Json::array_t));
            break;
        case Json::value_t::object:
            cost += heap_block(sizeof(Json::object_t));
            break;
        default:
            break;
    }
    return cost;
}

Json* append_json_node(Json& parent, std::string& key, Json value, JsonMemory& memory) {
    bool member = parent.is_object();
    if (!memory.charge(json_node_cost(value, member ? &key : nullptr))) return nullptr;
    if (!member) {
        auto& list = parent.get_ref<Json::array_t&>();
        list.push_back(std::move(value));
        return &list.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    members.Container::emplace_back(std::move(key), std::move(value));
    return &members.back().second;
}

namespace {

class EventReader {
public:
    EventReader(std::string_view text, nlohmann::json_sax<Json>& sax, JsonMemory& memory)
        : m_p(text.data()), m_end(text.data() + text.size()), m_sax(sax), m_memory(memory) {}

    JsonReadStatus run() {
        skip_blanks();
        bool ok = value();
        if (ok) {
            skip_blanks();
            ok = m_p == m_end;
        }
        if (!ok && m_status.fault == JsonReadStatus::Fault::None) m_status.fault = JsonReadStatus::Fault::NotJson;
        return std::move(m_status);
    }

private:
    void skip_blanks() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }

    bool literal(std::string_view word) {
        if (static_cast<size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }

    // Iterative over nesting, so deep input cannot exhaust the stack.
    bool value() {
        std::vector<char> open;  // '{' or '['
        for (;;) {
            skip_blanks();
            if (m_p >= m_end) return false;
            char c = *m_p;
            bool done_value = true;
            if (c == '{' || c == '[') {
                if (open.size() >= static_cast<size_t>(kMaxJsonDepth)) {
                    m_status.fault = JsonReadStatus::Fault::TooDeep;
                    return false;
                }
                ++m_p;
                if (!(c == '{' ? m_sax.start_object(static_cast<size_t>(-1))
                               : m_sax.start_array(static_cast<size_t>(-1))))
                    return stopped();
                skip_blanks();
                if (m_p < m_end && *m_p == (c == '{' ? '}' : ']')) {
                    ++m_p;
                    if (!(c == '{' ? m_sax.end_object() : m_sax.end_array())) return stopped();
                } else {
                    open.push_back(c);
                    if (c == '{') {
                        m_objects.push_back({m_keys.size(), nullptr, 0});
                        if (!key()) return false;
                    }
                    done_value = false;
                }
            } else if (c == '"') {
                if (!string(m_buf)) return false;
                if (!m_sax.string(m_buf)) return stopped();
            } else if (c == 't') {
                if (!literal("true")) return false;
                if (!m_sax.boolean(true)) return stopped();
            } else if (c == 'f') {
                if (!literal("false")) return false;
                if (!m_sax.boolean(false)) return stopped();
            } else if (c == 'n') {
                if (!literal("null")) return false;
                if (!m_sax.null()) return stopped();
            } else if (!number()) {
                return false;
            }
            if (!done_value) continue;
            // After a value: a comma and the next member or element, or the end of containers.
            for (;;) {
                if (open.empty()) return true;
                skip_blanks();
                if (m_p >= m_end) return false;
                char close = open.back() == '{' ? '}' : ']';
                if (*m_p == ',') {
                    ++m_p;
                    if (open.back() == '{' && !key()) return false;
                    break;
                }
                if (*m_p != close) return false;
                ++m_p;
                open.pop_back();
                if (close == '}') {
                    m_keys.resize(m_objects.back().first);
                    m_memory.refund(m_objects.back().charged);
                    m_objects.pop_back();
                }
                if (!(close == '}' ? m_sax.end_object() : m_sax.end_array())) return stopped();
            }
        }
    }

    bool stopped() {
        if (m_memory.exceeded()) {
            m_status.fault = JsonReadStatus::Fault::TooLarge;
            m_status.memory_limit = m_memory.limit();
        } else {
            m_status.fault = JsonReadStatus::Fault::Stopped;
        }
        return false;
    }

    // A member's key and its colon.
    bool key() {
        skip_blanks();
        if (m_p >= m_end || *m_p != '"' || !string(m_buf)) return false;
        if (!new_key(m_buf)) {
            m_status.fault = JsonReadStatus::Fault::RepeatedKey;
            m_status.key = m_buf;
            return false;
        }
        if (m_memory.exceeded()) return stopped();
        if (!m_sax.key(m_buf)) return stopped();
        skip_blanks();
        if (m_p >= m_end || *m_p != ':') return false;
        ++m_p;
        return true;
    }

    // Records a key of the innermost open object; false when the object already has it. A few
    // keys are compared one by one; past that they move to a hash set, so a huge object costs
    // linear time.
    bool new_key(const std::string& k) {
        auto& [first, many, charged] = m_objects.back();
        // A key kept in the list or in a set node, with the set's buckets and the list's growth.
        size_t cost = kKeyCost + text_heap(k);
        if (many) {
            if (!many->insert(k).second) return false;
            m_memory.charge(cost);
            charged += cost;
            return true;
        }
        for (size_t i = first; i < m_keys.size(); ++i)
            if (m_keys[i] == k) return false;
        m_keys.push_back(k);
        m_memory.charge(cost);
        charged += cost;
        if (m_keys.size() - first > kLinearKeys) {
            many = std::make_unique<std::unordered_set<std::string>>(std::make_move_iterator(m_keys.begin() + first),
                                                                     std::make_move_iterator(m_keys.end()));
            m_keys.resize(first);
        }
        return true;
    }

    bool hex4(uint32_t& out) {
        if (m_end - m_p < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *m_p++;
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // One UTF-8 sequence at m_p (its first byte at least 0x80), copied when well-formed.
    bool utf8_sequence(std::string& out) {
        size_t len =
            utf8_sequence_length(reinterpret_cast<const unsigned char*>(m_p), static_cast<size_t>(m_end - m_p));
        if (len == 0) return false;
        out.append(m_p, len);
        m_p += len;
        return true;
    }

    bool string(std::string& out) {
        out.clear();
        ++m_p;  // the opening quote
        for (;;) {
            // Plain ASCII runs are copied in one go.
            const char* run = m_p;
            while (m_p < m_end) {
                unsigned char c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            out.append(run, static_cast<size_t>(m_p - run));
            if (m_p >= m_end) return false;
            unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8_sequence(out)) return false;
                continue;
            }
            // An escape.
            ++m_p;
            if (m_p >= m_end) return false;
            char e = *m_p++;
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low;
                        if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
                        m_p += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // Integers without fraction or exponent are unsigned, or signed when negative, as long as
    // they fit; every other number is a double.
    bool number() {
        const char* start = m_p;
        bool negative = false;
        if (m_p < m_end && *m_p == '-') {
            negative = true;
            ++m_p;
        }
        if (m_p >= m_end) return false;
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        } else {
            return false;
        }
        bool integer = true;
        if (m_p < m_end && *m_p == '.') {
            integer = false;
            ++m_p;
            const char* digits = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
            if (m_p == digits) return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            const char* digits = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
            if (m_p == digits) return false;
        }
        if (integer) {
            if (!negative) {
                uint64_t v;
                auto r = std::from_chars(start, m_p, v);
                if (r.ec == std::errc() && r.ptr == m_p) return m_sax.number_unsigned(v) || stopped();
            } else {
                int64_t v;
                auto r = std::from_chars(start, m_p, v);
                if (r.ec == std::errc() && r.ptr == m_p) return m_sax.number_integer(v) || stopped();
            }
        }
        double d;
        auto r = std::from_chars(start, m_p, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond a double's range either way: strtod (in the C locale) tells zero, a
            // subnormal or infinity apart.
            static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
            std::string z(start, m_p);
            d = strtod_l(z.c_str(), nullptr, c_locale);
        } else if (r.ec != std::errc()) {
            return false;
        }
        // Like parse_json: a number that overflows a double is no JSON it accepts.
        if (!std::isfinite(d)) return false;
        m_num_text.assign(start, m_p);
        return m_sax.number_float(d, m_num_text) || stopped();
    }

    static constexpr size_t kLinearKeys = 32;
    static constexpr size_t kKeyCost = 128;

    const char* m_p;
    const char* m_end;
    nlohmann::json_sax<Json>& m_sax;
    JsonMemory& m_memory;
    std::string m_buf;
    std::string m_num_text;
    JsonReadStatus m_status;
    // The keys met so far in each open object: its first index in m_keys, or its own set; and
    // what they were charged.
    struct OpenObject {
        size_t first;
        std::unique_ptr<std::unordered_set<std::string>> many;
        size_t charged;
    };
    std::vector<OpenObject> m_objects;
    std::vector<std::string> m_keys;
};

}  // namespace

JsonReadStatus read_json_events(std::string_view text, nlohmann::json_sax<Json>& sax, JsonMemory& memory) {
    return EventReader(text, sax, memory).run();
}

}  // namespace dorvex
