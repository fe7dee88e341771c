#include "support/json/json.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "support/io/background.h"
#include "support/json/json_events.h"

namespace dorvex {

namespace {

// Reserves room for a text about to be written whole. A long list's text is hundreds of MB, and
// touching fresh memory 4 KiB at a time costs more than writing it, so the kernel is asked for
// huge pages; it is only a hint.
void reserve_written_whole(std::string& text, size_t size) {
    text.reserve(size);
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (size < 4 * kHugePage) return;
    uintptr_t at = reinterpret_cast<uintptr_t>(text.data());
    uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (at + size) & ~(kHugePage - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump_json(const Json& value, unsigned threads) {
    if (!value.is_array()) return dump_json(value);
    return json_list_text(value.size(), threads,
                          [&](size_t i, std::string& out, unsigned) { out += dump_json(value[i]); });
}

std::string json_list_text(size_t count, unsigned threads,
                           const std::function<void(size_t, std::string&, unsigned)>& write) {
    // Below this many elements a thread costs more than it saves; a run is what a worker takes
    // at a time, few enough that the workers share the end of the list evenly.
    constexpr size_t kElementsPerThread = 256;
    constexpr size_t kElementsPerRun = 32;
    unsigned workers =
        static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, count / kElementsPerThread)));
    // Each run's text: its elements, each led by a comma.
    std::vector<std::string> runs((count + kElementsPerRun - 1) / kElementsPerRun);
    std::atomic<size_t> next{0};
    auto work = [&](unsigned worker) {
        for (size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < runs.size();) {
            std::string& text = runs[r];
            for (size_t i = r * kElementsPerRun; i < std::min(count, (r + 1) * kElementsPerRun); ++i) {
                size_t before = text.size();
                text += ',';
                write(i, text, worker);
                if (text.size() == before + 1) text.resize(before);  // the element was left out
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned w = 1; w < workers; ++w) {
        try {
            helpers.emplace_back([&work, w] {
                run_in_background();
                work(w);
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the rest
        }
    }
    work(0);
    for (auto& t : helpers) t.join();
    size_t size = 2;
    for (const auto& t : runs) size += t.size();
    std::string out;
    reserve_written_whole(out, size);
    out += '[';
    for (auto& t : runs) {
        // The list's first element has no comma before it.
        out.append(t, out.size() == 1 && !t.empty() ? 1 : 0);
        std::string().swap(t);
    }
    out += ']';
    return out;
}

std::string JsonReadStatus::text() const {
    switch (fault) {
        case Fault::TooDeep:
            return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        case Fault::RepeatedKey: {
            // A key can be as long as the text: name its start only.
            std::string shown = key.size() <= 64 ? key : key.substr(0, 64);
            while (shown.size() < key.size() && !shown.empty() &&
                   (static_cast<unsigned char>(key[shown.size()]) & 0xC0) == 0x80)
                shown.pop_back();
            return "duplicate key `" + lossy_utf8(shown) + (shown.size() < key.size() ? "…" : "") + "`";
        }
        case Fault::TooLarge:
            return "too large to hold: it would take more than " + std::to_string(memory_limit >> 20) +
                   " MiB of memory";
        case Fault::None:
            return {};
        case Fault::NotJson:
        case Fault::Stopped:
            break;
    }
    return "not JSON";
}

namespace {
// Builds the tree from the reader's events, within the reading's memory.
class TreeBuilder final : public nlohmann::json_sax<Json> {
public:
    TreeBuilder(Json& root, JsonMemory& memory) : m_root(root), m_memory(memory) {}

    bool null() override { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool v) override { return add(Json(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return add(Json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) override { return add(Json(v)) != nullptr; }
    bool string(string_t& v) override { return add(Json(std::move(v))) != nullptr; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        m_key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // nullptr once the tree would outgrow its memory.
    Json* add(Json v) {
        if (!m_stack.empty()) return append_json_node(*m_stack.back(), m_key, std::move(v), m_memory);
        if (!m_memory.charge(json_node_cost(v, nullptr))) return nullptr;
        m_root = std::move(v);
        return &m_root;
    }
    bool open(Json v) {
        Json* added = add(std::move(v));
        if (!added) return false;
        m_stack.push_back(added);
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    JsonMemory& m_memory;
    std::vector<Json*> m_stack;
    std::string m_key;
};
}  // namespace

Json parse_json(std::string_view text, JsonReadStatus* status) {
    Json root;
    JsonMemory memory(JsonMemory::limit_for(text.size()));
    TreeBuilder builder(root, memory);
    JsonReadStatus read = read_json_events(text, builder, memory);
    bool ok = static_cast<bool>(read);
    if (status) *status = std::move(read);
    if (!ok) return Json(Json::value_t::discarded);
    return root;
}

namespace {
// Shortest form that reads back, in plain decimals with a decimal point ("3.0", "1000.0").
std::string float_text(double v) {
    if (!std::isfinite(v)) return v != v ? "NaN" : (v > 0 ? "inf" : "-inf");
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + Json(value.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

std::string lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t len = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            min = 0x10000;
        }
        bool good = len != 0 && i + 1 <= n;
        size_t j = 1;
        uint32_t cp = len ? (c & (0xFF >> (len + 1))) : 0;
        // Consume the longest valid prefix; a broken sequence yields one U+FFFD.
        for (; good && j < len; ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (s[i + j] & 0x3F);
            if (j == 1 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] > 0x9F) ||
                           (c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F))) {
                good = false;
                break;
            }
        }
        if (good && cp >= min) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += std::max<size_t>(j, 1);
        }
    }
    return out;
}

}  // namespace dorvex
