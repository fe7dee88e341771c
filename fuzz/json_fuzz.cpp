// The two JSON readers: the event reader and the tree reader give the same verdict on every text,
// the tree matches the JSON library's own parser wherever the library's rules and ours agree, and
// what is written reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json/json_events.h"

namespace {

using dorvex::Json;
using dorvex::JsonReadStatus;

struct Sink final : nlohmann::json_sax<Json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonReadStatus tree;
    Json parsed = dorvex::parse_json(text, &tree);
    Sink sink;
    JsonReadStatus events = dorvex::read_json_events(text, sink);
    check(tree.fault == events.fault && tree.key == events.key);
    check(parsed.is_discarded() == !tree);
    if (tree) {
        std::string written = dorvex::dump_json(parsed);
        Json again = dorvex::parse_json(written);
        check(!again.is_discarded() && dorvex::dump_json(again) == written);
        // A text without repeated keys means the same to the JSON library.
        Json library = Json::parse(text, nullptr, false);
        check(!library.is_discarded() && dorvex::dump_json(library) == written);
    } else if (tree.fault == JsonReadStatus::Fault::NotJson && text.find('\0') == std::string_view::npos) {
        // The library ends the text at a NUL byte; elsewhere it refuses what the readers refuse.
        check(Json::parse(text, nullptr, false).is_discarded());
    }
    return 0;
}
