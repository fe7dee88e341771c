// The command arguments: whatever the body, decoding answers a value or a text and never faults,
// and a list read element by element as the text is parsed gives what the parsed tree gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/args.h"

namespace {

using dorvex::Args;
using dorvex::Json;
using dorvex::Status;

void check(bool condition) {
    if (!condition) std::abort();
}

struct ListRead {
    bool ok = false;
    std::string error;
    std::vector<std::string> elements;
};

// Reads the list under "l", refusing an element that is a number above 1000 so that the
// refusal path is walked too.
ListRead read_list(const Args& args) {
    ListRead out;
    Status s = args.each_in_list("l", [&](const Json& e) -> Status {
        if (e.is_number() && e.get<double>() > 1000) return dorvex::fail("too big");
        out.elements.push_back(dorvex::dump_json(e));
        return dorvex::ok_status();
    });
    out.ok = static_cast<bool>(s);
    if (!s) out.error = s.error();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    // Streamed: the text is read as the list is walked.
    Args streamed = Args::from_body("fuzz", body);
    ListRead a = read_list(streamed);
    // Tree: an argument read first parses the whole text.
    Args tree = Args::from_body("fuzz", body);
    (void)tree.text("k");
    (void)tree.u32("n");
    (void)tree.text_list("t");
    ListRead b = read_list(tree);
    check(a.ok == b.ok && a.error == b.error);
    if (a.ok) check(a.elements == b.elements);
    return 0;
}
