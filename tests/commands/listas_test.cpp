// The taxpayer-list commands on a real database: the SAT's own file layouts imported and
// downloaded, failures that keep the previous list, and the statistics, alerts and RFC check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../helpers/list_fixtures.h"
#include "../helpers/list_server.h"
#include "../helpers/zip_builder.h"
#include "../test_support.h"

namespace dorvex {
namespace {

using testing::CoreFixture;
using testing::FakeListServer;
using testing::ListAnswer;
using testing::ScopedListsBase;
using testing::StoredRow;
using testing::TempDir;

constexpr const char* k69B = "/cifras_sat/Documents/Listado_Completo_69-B.csv";
constexpr const char* kFirmes = "/cifras_sat/Documents/Firmes.csv";

std::vector<StoredRow> rows_of(sqlite3* db, const std::string& tipo) {
    auto st = Statement::prepare(db, "SELECT rfc, situacion, fecha_pub FROM lista_negra WHERE tipo = ?1 ORDER BY rfc");
    EXPECT_TRUE(st->bind_all(tipo));
    std::vector<StoredRow> out;
    while (*st->step()) out.push_back({*st->text(0), *st->text(1), *st->text(2)});
    return out;
}

std::string write_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
    auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

TEST(Listas, ImportsTheSatFilesExactly) {
    CoreFixture f;
    TempDir dir;
    auto a = f.call("importar_lista_negra",
                    {{"tipo", "69-Firmes"}, {"csvPath", write_file(dir, "Firmes.csv", testing::art69_fixture())}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, testing::kArt69Count);
    auto b = f.call("importar_lista_negra",
                    {{"tipo", "69-B"}, {"csvPath", write_file(dir, "69B.csv", testing::art69b_fixture())}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.value, testing::kArt69bCount);
    EXPECT_EQ(rows_of(f.db(), "69-Firmes"), testing::art69_rows());
    EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows());
}

TEST(Listas, DownloadsPlainAndZippedLists) {
    CoreFixture f;
    FakeListServer server;
    ScopedListsBase base(server.base_url());
    server.answer(k69B, {200, testing::art69b_fixture()});
    server.answer(kFirmes,
                  {200, testing::build_zip({{"Firmes.pdf", "%PDF"},
                                            {"Firmes.CSV", testing::art69_fixture(), testing::ZipMethod::Deflate}})});
    auto a = f.call("descargar_lista_sat", {{"tipo", "69-B"}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, testing::kArt69bCount);
    auto b = f.call("descargar_lista_sat", {{"tipo", "69-Firmes"}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.value, testing::kArt69Count);
    EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows());
    EXPECT_EQ(rows_of(f.db(), "69-Firmes"), testing::art69_rows());
}

TEST(Listas, AFailedImportOrDownloadKeepsThePreviousList) {
    CoreFixture f;
    TempDir dir;
    FakeListServer server;
    ScopedListsBase base(server.base_url());
    ASSERT_TRUE(f.call("importar_lista_negra",
                       {{"tipo", "69-B"}, {"csvPath", write_file(dir, "69B.csv", testing::art69b_fixture())}})
                    .ok);
    ASSERT_TRUE(exec_batch(f.db(),
                           "CREATE TEMP TRIGGER refuse BEFORE INSERT ON lista_negra "
                           "WHEN NEW.rfc = 'FAIL010101AAA' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.csv").c_str(), 0600), 0);
    const std::string fresh = "RFC,SITUACION\r\nNEW010101AA1,Presunto\r\n";
    struct Case {
        const char* name;
        std::string command;
        Json args;
        ListAnswer answer;  // what the host answers for a download
        std::string error;
    } cases[] = {
        {"an insert refused half-way",
         "importar_lista_negra",
         {{"tipo", "69-B"}, {"csvPath", write_file(dir, "f.csv", fresh + "FAIL010101AAA,x\r\nNEW010101AA2,y\r\n")}},
         {},
         "boom"},
        {"a text without header",
         "importar_lista_negra",
         {{"tipo", "69-B"}, {"csvPath", write_file(dir, "h.csv", "Listado\r\nNEW010101AA1,Presunto\r\n")}},
         {},
         "No se encontró la columna RFC en el archivo"},
        {"a FIFO",
         "importar_lista_negra",
         {{"tipo", "69-B"}, {"csvPath", (dir.path() / "fifo.csv").string()}},
         {},
         "No se pudo leer el archivo: no es un archivo regular"},
        {"a cut connection",
         "descargar_lista_sat",
         {{"tipo", "69-B"}},
         {200, fresh, ListAnswer::Mode::Cut},
         "transfer closed with " + std::to_string(fresh.size() + 1) + " bytes remaining to read"},
        {"an over-size body",
         "descargar_lista_sat",
         {{"tipo", "69-B"}},
         {200, fresh, ListAnswer::Mode::Answer, {}, 600ull * 1024 * 1024},
         "El archivo del SAT excede el tamaño máximo de 512 MiB"},
        {"a web page",
         "descargar_lista_sat",
         {{"tipo", "69-B"}},
         {200, "<html>Aviso</html>"},
         "El SAT devolvió una página web en lugar del archivo CSV. La URL puede haber cambiado o el servidor no está "
         "disponible. Usa 'CSV local' para importar el archivo manualmente.\nPrimeras letras recibidas: "
         "<html>Aviso</html>"},
        {"a 404",
         "descargar_lista_sat",
         {{"tipo", "69-B"}},
         {404, ""},
         "El SAT respondió con error: HTTP 404 Not Found"},
        {"a type in the wrong case",
         "descargar_lista_sat",
         {{"tipo", "69-b"}},
         {},
         "Tipo de lista no reconocido: 69-b"},
        {"a download without header",
         "descargar_lista_sat",
         {{"tipo", "69-B"}},
         {200, "Sin datos\r\n"},
         "No se encontró la columna RFC en el archivo"},
    };
    for (const auto& c : cases) {
        server.answer(k69B, c.answer);
        auto r = f.call(c.command, c.args);
        ASSERT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows()) << c.name;
    }
}

void add_cfdi(sqlite3* db, const std::string& uuid, const std::string& fecha, const std::string& emisor,
              const std::string& receptor, const std::string& estatus = "Vigente") {
    ASSERT_TRUE(execute(db,
                        "INSERT INTO cfdi (uuid, tipo, estatus, fecha, rfc_emisor, nombre_emisor, rfc_receptor, "
                        "nombre_receptor, total) VALUES (?1, 'Ingreso', ?2, ?3, ?4, 'Emisor ' || ?4, ?5, "
                        "'Receptor ' || ?5, 100.5)",
                        uuid, estatus, fecha, emisor, receptor));
}

TEST(Listas, AlertsStatisticsAndTheRfcCheck) {
    CoreFixture f;
    auto empty_stats = f.call("obtener_stats_listas");
    ASSERT_TRUE(empty_stats.ok);
    EXPECT_EQ(empty_stats.value, Json::array());
    EXPECT_EQ(f.call("obtener_alertas_cfdis", {{"rfc", "TAX010101AAA"}}).value, Json::array());

    TempDir dir;
    auto import = [&](const std::string& tipo, const std::string& text) {
        auto r = f.call("importar_lista_negra", {{"tipo", tipo}, {"csvPath", write_file(dir, "l.csv", text)}});
        ASSERT_TRUE(r.ok) << r.error;
    };
    import("69-B", "RFC,SITUACION\nEMI010101AAA,Definitivo\nREC010101AAA,Presunto\n");
    import("69-Firmes", "RFC,SUPUESTO\nEMI010101AAA,FIRMES\nREC010101AAA,Desvirtuado\n");
    import("69-NoLocalizados", "RFC|SUPUESTO\nOTR010101AAA|NO LOCALIZADO\n");

    const std::string me = "TAX010101AAA";
    add_cfdi(f.db(), "U1", "2024-01-10T10:00:00", "EMI010101AAA", me);              // issuer on two lists
    add_cfdi(f.db(), "U2", "2024-03-05T09:00:00", "EMI010101AAA", "REC010101AAA");  // both sides, not mine
    add_cfdi(f.db(), "U3", "2024-02-01T08:00:00", me, "REC010101AAA");              // receiver listed
    add_cfdi(f.db(), "U4", "2024-04-01T08:00:00", me, "CLEAN01010AA");              // nobody listed
    add_cfdi(f.db(), "U5", "2024-05-01T08:00:00", "EMI010101AAA", me, "Cancelado");
    add_cfdi(f.db(), "U6", "2024-06-01T08:00:00", "emi010101aaa", me);  // lower case never matches

    auto alerts = f.call("obtener_alertas_cfdis", {{"rfc", me}});
    ASSERT_TRUE(alerts.ok) << alerts.error;
    ASSERT_EQ(alerts.value.size(), 2u) << dump_json(alerts.value);
    // Newest first; the issuer's types in any order.
    const Json& u3 = alerts.value[0];
    const Json& u1 = alerts.value[1];
    Json want_u3 = {{"uuid", "U3"},
                    {"fecha", "2024-02-01T08:00:00"},
                    {"tipo_cfdi", "Ingreso"},
                    {"rfc_emisor", me},
                    {"nombre_emisor", "Emisor " + me},
                    {"rfc_receptor", "REC010101AAA"},
                    {"nombre_receptor", "Receptor REC010101AAA"},
                    {"total", 100.5},
                    {"alerta_emisor", ""},
                    {"alerta_receptor", u3["alerta_receptor"]},
                    {"sit_emisor", ""},
                    {"sit_receptor", "Presunto"}};
    EXPECT_EQ(dump_json(u3), dump_json(want_u3));
    auto types = [](const Json& v) {
        std::string s = v.get<std::string>();
        return s == "69-B,69-Firmes" || s == "69-Firmes,69-B";
    };
    EXPECT_TRUE(types(u3["alerta_receptor"])) << u3["alerta_receptor"];
    EXPECT_EQ(u1["uuid"], "U1");
    EXPECT_TRUE(types(u1["alerta_emisor"])) << u1["alerta_emisor"];
    EXPECT_EQ(u1["sit_emisor"], "FIRMES");  // the greatest text among Definitivo and FIRMES
    EXPECT_EQ(u1["alerta_receptor"], "");
    EXPECT_EQ(u1["sit_receptor"], "");

    // Both parties listed twice each: still one alert for the CFDI.
    auto theirs = f.call("obtener_alertas_cfdis", {{"rfc", "REC010101AAA"}});
    ASSERT_TRUE(theirs.ok);
    ASSERT_EQ(theirs.value.size(), 2u);
    EXPECT_EQ(theirs.value[0]["uuid"], "U2");
    EXPECT_TRUE(types(theirs.value[0]["alerta_emisor"]));
    EXPECT_TRUE(types(theirs.value[0]["alerta_receptor"]));
    EXPECT_EQ(theirs.value[0]["sit_receptor"], "Presunto");

    auto stats = f.call("obtener_stats_listas");
    ASSERT_TRUE(stats.ok);
    ASSERT_EQ(stats.value.size(), 3u);
    std::vector<std::string> keys;
    for (auto it = stats.value[0].begin(); it != stats.value[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"tipo", "total", "fecha_actualizacion"}));
    EXPECT_EQ(stats.value[0]["tipo"], "69-B");
    EXPECT_EQ(stats.value[0]["total"], 2);
    EXPECT_EQ(stats.value[1]["tipo"], "69-Firmes");
    EXPECT_EQ(stats.value[2]["tipo"], "69-NoLocalizados");
    EXPECT_EQ(stats.value[2]["total"], 1);
    EXPECT_EQ(stats.value[0]["fecha_actualizacion"].get<std::string>().size(), 19u);

    struct Check {
        Json rfcs;
        Json answer;
    } checks[] = {
        {Json::array(), Json::array()},
        {{"EMI010101AAA"}, {{"EMI010101AAA", "69-B", "Definitivo"}, {"EMI010101AAA", "69-Firmes", "FIRMES"}}},
        {{"OTR010101AAA", "EMI010101AAA", "OTR010101AAA"},
         {{"EMI010101AAA", "69-B", "Definitivo"},
          {"EMI010101AAA", "69-Firmes", "FIRMES"},
          {"OTR010101AAA", "69-NoLocalizados", "NO LOCALIZADO"}}},
        {{"emi010101aaa", " EMI010101AAA", "X' OR '1'='1"}, Json::array()},
    };
    for (const auto& c : checks) {
        auto r = f.call("verificar_rfcs", {{"rfcs", c.rfcs}});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value, c.answer) << c.rfcs;
    }
    // More RFCs than the engine takes parameters.
    sqlite3_limit(f.db(), SQLITE_LIMIT_VARIABLE_NUMBER, 3);
    auto many = f.call("verificar_rfcs", {{"rfcs", {"A", "B", "C", "D"}}});
    ASSERT_FALSE(many.ok);
    EXPECT_EQ(many.error, "variable number must be between ?1 and ?3");
}

TEST(Listas, AnEmptyRfcCheckNeedsNoLock) {
    CoreFixture f;
    f.state().m_poisoned = true;
    auto none = f.call("verificar_rfcs", {{"rfcs", Json::array()}});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, Json::array());
    for (const char* cmd :
         {"verificar_rfcs", "obtener_stats_listas", "obtener_alertas_cfdis", "importar_lista_negra"}) {
        TempDir dir;
        auto r = f.call(cmd, {{"rfcs", {"A"}},
                              {"rfc", "A"},
                              {"tipo", "69-B"},
                              {"csvPath", write_file(dir, "l.csv", "RFC\nAAA010101AAA\n")}});
        EXPECT_EQ(r.error, "poisoned lock: another task failed inside") << cmd;
    }
}

}  // namespace
}  // namespace dorvex
