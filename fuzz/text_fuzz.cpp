// The text helpers: UTF-8 checks agree with one another, cuts and trims stay inside the text and
// never split a character, case mapping keeps text valid, and escaping leaves no markup behind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/json/json.h"
#include "support/text/text.h"
#include "support/text/utf8_describe.h"
#include "support/text/utf8_text.h"
#include "support/text/xml_text.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool is_substring_of(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view s(reinterpret_cast<const char*>(data), size);
    const bool valid = dorvex::is_valid_utf8(s);
    check(valid == !dorvex::utf8_error(s).has_value());
    std::string lossy = dorvex::lossy_utf8(s);
    check(dorvex::is_valid_utf8(lossy));
    check(valid == (lossy == s));

    for (size_t n : {size_t{0}, size_t{1}, size / 2, size_t{500}}) {
        std::string_view cut = dorvex::utf8_prefix(s, n);
        check(cut.data() == s.data());
        check(size <= n ? cut.size() == size : cut.size() <= n);
        if (valid) check(dorvex::is_valid_utf8(cut));
    }
    std::string_view trimmed = dorvex::trim_white_space(s);
    check(is_substring_of(trimmed, s));
    check(dorvex::trim_white_space(trimmed) == trimmed);

    if (valid) {
        check(dorvex::is_valid_utf8(dorvex::utf8_lower(s)));
        check(dorvex::is_valid_utf8(dorvex::utf8_upper(s)));
    }

    std::string escaped = dorvex::xml_escape(s);
    check(escaped.find_first_of("<>\"") == std::string::npos);
    // The tag readers answer a piece of the text.
    if (size > 2) {
        std::string_view tag = s.substr(0, std::min<size_t>(size / 4, 8));
        std::string_view rest = s.substr(tag.size());
        if (auto found = dorvex::extract_xml_tag(rest, tag)) check(rest.find(*found) != std::string_view::npos);
        if (auto found = dorvex::extract_xml_attr(rest, tag)) check(rest.find(*found) != std::string_view::npos);
        (void)dorvex::extract_tag(rest, tag);
    }
    return 0;
}
