// The dispatcher's matching, argument decoding texts, answers and the poisoned lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/config/config_store.h"
#include "support/db/db.h"
#include "support/db/transaction.h"
#include "support/reports/diot.h"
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

TEST(Dispatcher, FailureInsideTheLockIsRolledBackAndTheNextCommandRuns) {
    // How the failing command leaves the connection when the exception crosses its lock.
    enum class Left { Nothing, GuardedTransaction, OpenTransaction, OpenStatement };
    struct Case {
        const char* name;
        Left left;
        bool poisoned;
    } cases[] = {
        {"no transaction", Left::Nothing, false},
        {"transaction under its guard", Left::GuardedTransaction, false},
        {"transaction left open", Left::OpenTransaction, false},
        {"statement left open", Left::OpenStatement, true},
    };
    for (const auto& c : cases) {
        CoreFixture core;
        ASSERT_TRUE(core.call("set_config", {{"key", "k"}, {"value", "antes"}}).ok) << c.name;
        sqlite3_stmt* stray = nullptr;
        try {
            auto lock = DbLock::acquire(core.state());
            ASSERT_TRUE(lock) << c.name;
            std::optional<Transaction> txn;
            if (c.left == Left::GuardedTransaction) {
                txn.emplace(lock->db());
                ASSERT_TRUE(txn->begin(TxnKind::Immediate)) << c.name;
            }
            if (c.left == Left::OpenTransaction || c.left == Left::OpenStatement) {
                ASSERT_TRUE(exec_batch(lock->db(), "BEGIN")) << c.name;
            }
            if (c.left == Left::OpenStatement) {
                ASSERT_EQ(sqlite3_prepare_v2(lock->db(), "SELECT 1", -1, &stray, nullptr), SQLITE_OK);
            }
            ASSERT_TRUE(write_setting(lock->db(), "k", "a medias")) << c.name;
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
        }
        auto a = core.call("get_config", {{"key", "k"}});
        if (c.poisoned) {
            EXPECT_EQ(a.error, "poisoned lock: another task failed inside") << c.name;
            // Argument refusals still come first: decoding happens before the lock.
            EXPECT_EQ(core.call("get_config", Json::object()).error,
                      "invalid args `key` for command `get_config`: command get_config missing required key key");
        } else {
            ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
            EXPECT_EQ(a.value, Json(c.left == Left::Nothing ? "a medias" : "antes")) << c.name;
            EXPECT_TRUE(core.call("set_config", {{"key", "k"}, {"value", "despues"}}).ok) << c.name;
            EXPECT_EQ(core.call("get_config", {{"key", "k"}}).value, Json("despues")) << c.name;
        }
        sqlite3_finalize(stray);
    }
}

TEST(Dispatcher, TableHoldsTheFortyCommandsWithTheirRunModes) {
    // The seven that wait on the network run on the worker pool; every other one runs in place.
    const std::set<std::string_view> async = {"validar_fiel",       "obtener_token_sat",   "probar_conexion_sat",
                                              "solicitar_descarga", "verificar_solicitud", "descargar_paquete",
                                              "descargar_lista_sat"};
    const std::set<std::string_view> all = {"get_config",
                                            "set_config",
                                            "get_all_config",
                                            "get_app_info",
                                            "respaldar_db",
                                            "obtener_ruta_cfdis",
                                            "abrir_directorio",
                                            "parsear_xml",
                                            "parsear_directorio",
                                            "guardar_cfdis",
                                            "obtener_cfdis",
                                            "obtener_cfdi_detalle",
                                            "reimportar_directorio",
                                            "inspeccionar_key",
                                            "validar_fiel",
                                            "obtener_token_sat",
                                            "probar_conexion_sat",
                                            "solicitar_descarga",
                                            "verificar_solicitud",
                                            "descargar_paquete",
                                            "guardar_solicitud",
                                            "actualizar_solicitud",
                                            "obtener_solicitud_pendiente",
                                            "obtener_historial_solicitudes",
                                            "comprobar_paquetes",
                                            "obtener_anios_disponibles",
                                            "obtener_reporte_iva",
                                            "obtener_diot",
                                            "generar_txt_diot",
                                            "obtener_conciliacion_ppd",
                                            "obtener_canceladas",
                                            "obtener_nomina",
                                            "obtener_nomina_desglosada",
                                            "obtener_conceptos_detalle",
                                            "obtener_impuestos_detalle",
                                            "importar_lista_negra",
                                            "descargar_lista_sat",
                                            "obtener_stats_listas",
                                            "obtener_alertas_cfdis",
                                            "verificar_rfcs"};
    ASSERT_EQ(all.size(), 40u);
    std::set<std::string_view> found;
    for (const auto& e : command_table()) {
        found.insert(e.name);
        EXPECT_EQ(e.mode == RunMode::Async, async.count(e.name) == 1) << e.name;
    }
    EXPECT_EQ(found, all);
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

TEST(Dispatcher, SynchronousCommandsOnTheWorkerRunOneAtATimeInArrivalOrder) {
    testing::TempDir dir;
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state);
    std::string missing = (dir.path() / "no-such-folder").string();
    struct Call {
        const char* name;
        std::string body;
        bool ok;
        Json answer;
    };
    const Call calls[] = {
        {"set_config", R"({"key":"k","value":"1"})", true, nullptr},
        {"get_config", R"({"key":"k"})", true, "1"},
        // Takes no lock: it still waits for the commands before it.
        {"parsear_directorio", "{\"dirPath\":" + dump_json(Json(missing)) + "}", false,
         "Directorio no encontrado: " + missing},
        {"get_config", R"({"key":null})", false,
         "invalid args `key` for command `get_config`: invalid type: null, expected a string"},
        {"set_config", R"({"key":"k","value":"2"})", true, nullptr},
        {"get_config", R"({"key":"k"})", true, "2"},
    };
    struct Got {
        size_t index;
        bool ok;
        std::string json;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Got> got;
    std::promise<void> all_answered;
    {
        CommandDispatcher dispatcher(**state, AppHandle{dir.path(), nullptr}, SyncCommands::OnWorker);
        {
            // The first command waits on this lock, and every later one waits behind it.
            auto held = DbLock::acquire(**state);
            ASSERT_TRUE(held);
            for (size_t i = 0; i < std::size(calls); ++i)
                EXPECT_TRUE(dispatcher.handle(calls[i].name, calls[i].body, [&, i](bool ok, std::string json) {
                    std::lock_guard lock(mutex);
                    got.push_back({i, ok, std::move(json), std::this_thread::get_id()});
                    if (got.size() == std::size(calls)) all_answered.set_value();
                }));
            EXPECT_FALSE(dispatcher.handle("Get_Config", "{}", [](bool, std::string) { ADD_FAILURE(); }));
            std::lock_guard lock(mutex);
            EXPECT_TRUE(got.empty()) << "a command answered while the first one still waited";
        }
        all_answered.get_future().wait();
    }
    ASSERT_EQ(got.size(), std::size(calls));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, i);
        EXPECT_EQ(got[i].ok, calls[got[i].index].ok) << calls[got[i].index].name;
        EXPECT_EQ(parse_json(got[i].json), calls[got[i].index].answer) << calls[got[i].index].name;
        EXPECT_EQ(got[i].thread, got[0].thread);
    }
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

// The attack body: far deeper than the limit, under the key the command reads.
std::string deep_body(std::string_view key, size_t levels) {
    return "{\"" + std::string(key) + "\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(Dispatcher, DeepArgumentsAreRefusedWithoutExhaustingTheStack) {
    CoreFixture core;
    // A synchronous command and an asynchronous one (which answers from a worker thread, whose
    // stack is smaller), each through the tree and through the streamed list reader.
    struct Case {
        const char* command;
        const char* key;
    } cases[] = {{"get_config", "key"}, {"validar_fiel", "cerPath"}, {"guardar_cfdis", "cfdis"}};
    for (const auto& c : cases) {
        for (size_t levels : {size_t{257}, size_t{105000}}) {
            auto a = core.call_raw(c.command, deep_body(c.key, levels));
            EXPECT_EQ(a.error, std::string("invalid args `") + c.key + "` for command `" + c.command +
                                   "`: nested deeper than 256 levels")
                << c.command << " " << levels;
        }
    }
    // 256 levels in all are still arguments (the object is the first).
    std::string ok_body = "{\"key\":\"x\",\"other\":" + std::string(255, '[') + std::string(255, ']') + "}";
    EXPECT_TRUE(core.call_raw("get_config", ok_body).ok);
}

TEST(Dispatcher, DeepArgumentsTakeLittleMemory) {
    CoreFixture core;
    const std::string body(10 << 20, '[');
    testing::reset_peak_rss();
    long before = testing::peak_rss_kib();
    for (const char* command : {"get_config", "guardar_cfdis"}) {
        auto a = core.call_raw(command, body);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.error.ends_with(": nested deeper than 256 levels")) << a.error;
    }
    // The body is 10 MiB; without a limit the tree took about 77 times that.
    EXPECT_LT(testing::peak_rss_kib() - before, 32 * 1024);
}

// A body of `count` copies of `item` joined by commas, between `head` and `tail`.
std::string wide_body(std::string_view head, std::string_view item, size_t count, std::string_view tail) {
    std::string body(head);
    body.reserve(head.size() + count * (item.size() + 1) + tail.size());
    for (size_t i = 0; i < count; ++i) {
        if (i) body += ',';
        body += item;
    }
    return body += tail;
}

TEST(Dispatcher, WideArgumentsAreRefusedBeforeTheyTakeManyTimesTheirSize) {
    CoreFixture core;
    constexpr size_t kBody = 16 << 20;
    const std::string refusal = "too large to hold: it would take more than 64 MiB of memory";
    // Tiny values, each of which a tree holds in tens of bytes: unbounded, they took 11 to 21
    // times the body.
    std::string many_keys = "{\"key\":\"x\",\"cfdis\":[]";
    for (size_t i = 0; many_keys.size() < kBody; ++i) many_keys += ",\"" + std::to_string(i) + "\":0";
    many_keys += "}";
    const struct {
        const char* shape;
        std::string body;
    } cases[] = {
        {"numbers", wide_body("{\"key\":\"x\",\"cfdis\":[[", "0", kBody / 2, "]]}")},
        {"empty strings", wide_body("{\"key\":\"x\",\"cfdis\":[[", "\"\"", kBody / 3, "]]}")},
        {"empty objects", wide_body("{\"key\":\"x\",\"cfdis\":[[", "{}", kBody / 3, "]]}")},
        {"keys", many_keys},
    };
    // The sanitizer keeps freed blocks aside up to a fixed amount before it reuses them: fill
    // that once, so what is measured below is what the readers hold.
    core.call_raw("get_config", cases[0].body);
    for (const auto& c : cases) {
        testing::reset_peak_rss();
        long before = testing::peak_rss_kib();
        for (const char* command : {"get_config", "guardar_cfdis"}) {
            auto a = core.call_raw(command, c.body);
            EXPECT_FALSE(a.ok) << c.shape;
            EXPECT_TRUE(a.error.ends_with(": " + refusal)) << c.shape << " " << command << ": " << a.error;
        }
        long grown = testing::peak_rss_kib() - before;
        std::printf("%s: peak grew %.1f times the body\n", c.shape,
                    grown * 1024.0 / static_cast<double>(c.body.size()));
        // The limit is four times the body; the rest is the sanitizer's own overhead.
        EXPECT_LT(grown * 1024.0, 10.0 * static_cast<double>(c.body.size())) << c.shape;
    }
}

TEST(Dispatcher, LargeRealArgumentsStillPass) {
    CoreFixture core;
    // One long text, as a workbook sent to be written: 96 MiB.
    std::string big_text = "{\"key\":\"" + std::string(96 << 20, 'A') + "\"}";
    auto a = core.call_raw("get_config", big_text);
    EXPECT_TRUE(a.ok) << a.error.substr(0, 200);
    big_text = {};

    // A list too wide for a tree is read element by element: 24,000 DIOT lines, over 16 MiB.
    reports::DiotLinea linea;
    linea.tipo_tercero = "04";
    linea.tipo_operacion = "85";
    linea.rfc_tercero = "AAA010101AAA";
    linea.base_16 = 100000;
    const std::string line = dump_json(reports::to_json(linea));
    const size_t lines = 24000;
    std::string diot = wide_body("{\"lineas\":[", line, lines, "]}");
    ASSERT_GT(diot.size(), size_t{16} << 20);
    auto txt = core.call_raw("generar_txt_diot", diot);
    ASSERT_TRUE(txt.ok) << txt.error.substr(0, 200);
    const std::string& file = txt.value.get_ref<const std::string&>();
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(lines - 1));
}

TEST(Dispatcher, TreeAndStreamedArgumentsRefuseTheSameTexts) {
    CoreFixture core;
    struct Case {
        std::string body;
        const char* inner;  // after "invalid args `{key}` for command `{command}`: "
    } cases[] = {
        // A NUL byte and what follows it are not JSON: the whole text is a byte payload.
        {std::string(R"({"key":"x","cfdis":[]})") + '\0' + "{{{",
         "expected a value for key {key} but the IPC call used a bytes payload"},
        {"{\"key\":\"x\",\"cfdis\":[]} {}", "expected a value for key {key} but the IPC call used a bytes payload"},
        {R"({"key":"a","cfdis":[],"key":"b"})", "duplicate key `key`"},
        {R"({"key":"a","cfdis":[],"cfdis":[]})", "duplicate key `cfdis`"},
        {R"({"key":"a","cfdis":[{"uuid":"A","uuid":"B"}]})", "duplicate key `uuid`"},
    };
    for (const auto& c : cases) {
        for (const auto& [command, key] : {std::pair{"get_config", "key"}, std::pair{"guardar_cfdis", "cfdis"}}) {
            std::string inner = c.inner;
            if (auto at = inner.find("{key}"); at != std::string::npos) inner.replace(at, 5, key);
            if (inner.starts_with("expected")) inner = std::string("command ") + command + " " + inner;
            EXPECT_EQ(core.call_raw(command, c.body).error,
                      std::string("invalid args `") + key + "` for command `" + command + "`: " + inner)
                << command << " " << c.body;
        }
    }
    EXPECT_EQ(*query_one(core.db(), "SELECT COUNT(*) FROM cfdi", [](Statement& s) { return s.i64(0); }), 0);
}

}  // namespace
}  // namespace dorvex
