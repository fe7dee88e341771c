// The event reader of large arguments accepts exactly what parse_json accepts and gives the
// same values.
#include "support/json/json_events.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

// Hands the events to the JSON library's own tree builder.
struct TreeBuilder : nlohmann::json_sax<Json> {
    explicit TreeBuilder(Json& out) : dom(out, false) {}
    nlohmann::detail::json_sax_dom_parser<Json> dom;
    bool null() override { return dom.null(); }
    bool boolean(bool v) override { return dom.boolean(v); }
    bool number_integer(number_integer_t v) override { return dom.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return dom.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override { return dom.number_float(v, s); }
    bool string(string_t& v) override { return dom.string(v); }
    bool binary(binary_t& v) override { return dom.binary(v); }
    bool start_object(std::size_t n) override { return dom.start_object(n); }
    bool key(string_t& v) override { return dom.key(v); }
    bool end_object() override { return dom.end_object(); }
    bool start_array(std::size_t n) override { return dom.start_array(n); }
    bool end_array() override { return dom.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

Json tree_of_events(std::string_view text, bool& ok) {
    Json out;
    TreeBuilder builder(out);
    ok = read_json_events(text, builder);
    return out;
}

TEST(JsonEvents, AgreesWithParseJson) {
    const std::string cases[] = {
        "{}",
        "[]",
        " \t\r\n{ \"a\" : [ 1 , 2 ] } \n",
        "0",
        "-0",
        "1.5",
        "1e3",
        "1E+3",
        "-1",
        "0.1",
        "123456789012",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e-400",
        "5e-324",
        "2.2250738585072014e-308",
        "\"\"",
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
        "\"\\u00e9\\u20AC\"",
        "\"\\ud83d\\ude00\"",
        "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
        "\"\\u0000\"",
        "true",
        "false",
        "null",
        "[[[[[]]]],{\"a\":{\"b\":[null,true,false,\"x\",-2.5e-3]}}]",
        "{\"a\":1,\"a\":2}",
        "{\"cfdis\":[{\"uuid\":\"A\",\"total\":1.0}],\"otro\":\"x\"}",
        // not JSON
        "",
        " ",
        "1e400",
        "-1e400",
        "01",
        "-",
        "1.",
        ".5",
        "+1",
        "1e",
        "tru",
        "nul",
        "[1,]",
        "{\"a\":1,}",
        "{a:1}",
        "[1 2]",
        "{\"a\" 1}",
        "[1]]",
        "[1] x",
        "\"abc",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83d\\u0041\"",
        "\"a\tb\"",
        "\"\xC3\"",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xFF\"",
        "[",
        "{",
        "{\"a\":",
        "NaN",
        "Infinity",
        "[1,2,3",
        "//c\n1",
    };
    for (const auto& text : cases) {
        Json expected = parse_json(text);
        bool ok = false;
        Json got = tree_of_events(text, ok);
        EXPECT_EQ(ok, !expected.is_discarded()) << text;
        if (ok && !expected.is_discarded()) {
            EXPECT_EQ(got, expected) << text;
            EXPECT_EQ(got.type(), expected.type()) << text;
            EXPECT_EQ(dump_json(got), dump_json(expected)) << text;
        }
    }
}

TEST(JsonEvents, DeepNestingNeedsNoStack) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    struct Counter : nlohmann::json_sax<Json> {
        int depth = 0, max = 0;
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
        bool start_array(std::size_t) override {
            max = std::max(max, ++depth);
            return true;
        }
        bool end_array() override {
            --depth;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } counter;
    EXPECT_TRUE(read_json_events(deep, counter));
    EXPECT_EQ(counter.max, 100000);
    EXPECT_EQ(counter.depth, 0);
}

}  // namespace
}  // namespace dorvex
