// The event reader of large arguments accepts exactly what parse_json accepts and gives the
// same values; both refuse deep nesting, repeated keys and anything after the value.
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

// A reader that counts nesting and stops nothing.
struct Counter : nlohmann::json_sax<Json> {
    int depth = 0, max = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return up(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return up(); }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    bool up() {
        max = std::max(max, ++depth);
        return true;
    }
};

std::string nested(int levels, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += "1";
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

Json tree_of_events(std::string_view text, bool& ok) {
    Json out;
    TreeBuilder builder(out);
    ok = static_cast<bool>(read_json_events(text, builder));
    return out;
}

TEST(JsonEvents, AgreesWithParseJsonAndTheJsonLibrary) {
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
        "{\"a\":1,\"b\":{\"a\":2}}",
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
        std::string("\"a\0b\"", 5),
        std::string("\0", 1),
    };
    for (const auto& text : cases) {
        // The JSON library's own parser is the judge of what JSON is.
        Json expected = Json::parse(text, nullptr, false);
        bool ok = false;
        Json got = tree_of_events(text, ok);
        Json parsed = parse_json(text);
        EXPECT_EQ(ok, !expected.is_discarded()) << text;
        EXPECT_EQ(parsed.is_discarded(), expected.is_discarded()) << text;
        if (ok && !expected.is_discarded()) {
            for (const Json* j : {&got, &parsed}) {
                EXPECT_EQ(*j, expected) << text;
                EXPECT_EQ(j->type(), expected.type()) << text;
                EXPECT_EQ(dump_json(*j), dump_json(expected)) << text;
            }
        }
    }
}

TEST(JsonEvents, BothReadersRefuseWhatFollowsANulByte) {
    // The JSON library stops at a NUL byte as at the end of the text; the readers do not.
    const std::string cases[] = {std::string("{\"key\":\"x\"}\0{{{", 15), std::string("1\0", 2),
                                 std::string("[1]\0", 4), std::string("{\"a\":1}\0\0", 9)};
    for (const auto& text : cases) {
        Counter counter;
        EXPECT_EQ(read_json_events(text, counter).fault, JsonReadStatus::Fault::NotJson);
        JsonReadStatus tree;
        EXPECT_TRUE(parse_json(text, &tree).is_discarded());
        EXPECT_EQ(tree.fault, JsonReadStatus::Fault::NotJson);
    }
}

TEST(JsonEvents, BothReadersStopAtTheNestingLimit) {
    using Fault = JsonReadStatus::Fault;
    struct Case {
        std::string text;
        Fault fault;
    } cases[] = {
        {nested(256, "[", "]"), Fault::None},
        {nested(256, "{\"a\":", "}"), Fault::None},
        {nested(257, "[", "]"), Fault::TooDeep},
        {nested(128, "[{\"k\":", "}]"), Fault::None},
        {nested(129, "[{\"k\":", "}]"), Fault::TooDeep},
        // the body of the attack: an empty list at level 257 is refused too
        {"{\"key\":" + std::string(105000, '[') + std::string(105000, ']') + "}", Fault::TooDeep},
        {std::string(257, '[') + std::string(257, ']'), Fault::TooDeep},
        {std::string(10'000'000, '['), Fault::TooDeep},
    };
    for (const auto& c : cases) {
        Counter counter;
        JsonReadStatus events = read_json_events(c.text, counter);
        EXPECT_EQ(events.fault, c.fault) << c.text.substr(0, 40);
        EXPECT_LE(counter.max, kMaxJsonDepth);
        JsonReadStatus tree;
        Json parsed = parse_json(c.text, &tree);
        EXPECT_EQ(tree.fault, c.fault) << c.text.substr(0, 40);
        EXPECT_EQ(parsed.is_discarded(), c.fault != Fault::None);
        if (c.fault == Fault::TooDeep) {
            EXPECT_EQ(tree.text(), "nested deeper than 256 levels");
        }
    }
}

TEST(JsonEvents, BothReadersRefuseARepeatedKeyByName) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {R"({"key":"a","key":"b"})", "duplicate key `key`"},
        {R"({"cfdis":[{"uuid":"A","total":1,"uuid":"B"}]})", "duplicate key `uuid`"},
        {R"({"a\u00e9":1,"aé":2})", "duplicate key `aé`"},
        {"{\"" + std::string(100, 'x') + "\":1,\"" + std::string(100, 'x') + "\":2}",
         "duplicate key `xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…`"},
    };
    for (const auto& c : cases) {
        Counter counter;
        JsonReadStatus events = read_json_events(c.text, counter);
        EXPECT_EQ(events.fault, JsonReadStatus::Fault::RepeatedKey) << c.text;
        EXPECT_EQ(events.text(), c.message);
        JsonReadStatus tree;
        EXPECT_TRUE(parse_json(c.text, &tree).is_discarded());
        EXPECT_EQ(tree.text(), c.message);
    }
    // Past the keys compared one by one, a hash set keeps the rule.
    std::string many = "{";
    for (int i = 0; i < 1000; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    std::string good = many + "\"last\":{\"k1\":1}}";
    Json parsed = parse_json(good);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed.size(), 1001u);
    EXPECT_EQ(parsed["k999"], 999);
    EXPECT_EQ(parsed.begin().key(), "k0");
    JsonReadStatus tree;
    EXPECT_TRUE(parse_json(many + "\"k500\":1}", &tree).is_discarded());
    EXPECT_EQ(tree.text(), "duplicate key `k500`");
}

}  // namespace
}  // namespace dorvex
