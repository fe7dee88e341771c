// The dispatcher's matching, argument decoding texts, answers and the poisoned lock.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "test_support.h"

namespace dorvex {
namespace {

using testing::CoreFixture;

struct RefusalCase {
    const char* command;
    const char* body;
    const char* text;
};

TEST(Dispatcher, RefusesBadArgumentsWithTheShellTexts) {
    CoreFixture core;
    const RefusalCase cases[] = {
        {"get_config", "{}",
         "invalid args `key` for command `get_config`: command get_config missing required key key"},
        {"get_config", R"({"key":null})",
         "invalid args `key` for command `get_config`: invalid type: null, expected a string"},
        {"get_config", R"({"key":5})",
         "invalid args `key` for command `get_config`: invalid type: integer `5`, expected a string"},
        {"get_config", R"({"key":true})",
         "invalid args `key` for command `get_config`: invalid type: boolean `true`, expected a string"},
        {"get_config", R"({"key":[]})",
         "invalid args `key` for command `get_config`: invalid type: sequence, expected a string"},
        {"get_config", R"({"key":{}})",
         "invalid args `key` for command `get_config`: invalid type: map, expected a string"},
        {"set_config", R"({"key":"a"})",
         "invalid args `value` for command `set_config`: command set_config missing required key value"},
        {"get_config", "not json",
         "invalid args `key` for command `get_config`: command get_config expected a value for key key but the IPC "
         "call used a bytes payload"},
    };
    for (const auto& c : cases) {
        auto a = core.call_raw(c.command, c.body);
        EXPECT_FALSE(a.ok) << c.body;
        EXPECT_EQ(a.error, c.text) << c.body;
    }
}

TEST(Dispatcher, DecodesUnsignedCounters) {
    struct Case {
        const char* json;
        const char* text;  // nullptr: accepted
    } cases[] = {
        {"0", nullptr},
        {"4294967295", nullptr},
        {"3.5", "invalid type: floating point `3.5`, expected u32"},
        {"3.0", "invalid type: floating point `3.0`, expected u32"},
        {"1e3", "invalid type: floating point `1000.0`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"\"3\"", "invalid type: string \"3\", expected u32"},
        {"null", "invalid type: null, expected u32"},
    };
    for (const auto& c : cases) {
        Json obj = parse_json(std::string(R"({"totalPaquetes":)") + c.json + "}");
        Args args("actualizar_solicitud", &obj);
        auto r = args.u32("totalPaquetes");
        if (!c.text) {
            EXPECT_TRUE(r) << c.json;
        } else {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error(),
                      std::string("invalid args `totalPaquetes` for command `actualizar_solicitud`: ") + c.text);
        }
    }
}

TEST(Dispatcher, DecodesTextLists) {
    Json obj = parse_json(R"({"a":["x","y"],"b":["x",1],"c":null})");
    Args args("verificar_rfcs", &obj);
    EXPECT_EQ(*args.text_list("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(args.text_list("b").error(),
              "invalid args `b` for command `verificar_rfcs`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(args.text_list("c").error(),
              "invalid args `c` for command `verificar_rfcs`: invalid type: null, expected a sequence");
}

TEST(Dispatcher, UnknownAndWrongCaseNamesAreNotTaken) {
    CoreFixture core;
    for (const char* name : {"obtener_cfdi", "Get_Config", "", "get_config "}) {
        auto a = core.call(name);
        EXPECT_FALSE(a.taken) << name;
        EXPECT_EQ(a.error, std::string("Command ") + name + " not found");
    }
}

TEST(Dispatcher, IgnoresExtraKeysAndAcceptsAnyObjectWithoutArguments) {
    CoreFixture core;
    EXPECT_TRUE(core.call("get_all_config", {{"whatever", 1}}).ok);
    auto a = core.call("get_config", {{"key", ""}, {"other", nullptr}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
}

TEST(Dispatcher, ExceptionInsideTheLockPoisonsIt) {
    CoreFixture core;
    {
        // A command that faults while holding the lock.
        try {
            auto lock = DbLock::acquire(core.state());
            ASSERT_TRUE(lock);
            throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {
        }
    }
    auto a = core.call("get_config", {{"key", "x"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "poisoned lock: another task failed inside");
    // Argument refusals still come first: decoding happens before the lock.
    EXPECT_EQ(core.call("get_config", Json::object()).error,
              "invalid args `key` for command `get_config`: command get_config missing required key key");
}

TEST(Dispatcher, TableNamesAreUniqueAndSnakeCase) {
    std::set<std::string_view> seen;
    for (const auto& e : command_table()) {
        EXPECT_TRUE(seen.insert(e.name).second) << e.name;
        for (char c : e.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << e.name;
    }
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

TEST(Dispatcher, AsynchronousCommandsDecodeAndAnswerInTheirTask) {
    testing::TempDir dir;
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state);
    CommandDispatcher dispatcher(**state, AppHandle{dir.path(), nullptr});
    std::promise<std::pair<bool, std::string>> answered;
    bool taken =
        dispatcher.handle("validar_fiel", R"({"cerPath":"a.cer","keyPath":"a.key"})", [&](bool ok, std::string json) {
            answered.set_value({ok, json});
        });
    EXPECT_TRUE(taken);
    auto [ok, json] = answered.get_future().get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(parse_json(json),
              "invalid args `password` for command `validar_fiel`: command validar_fiel missing required key password");
}

}  // namespace
}  // namespace dorvex
