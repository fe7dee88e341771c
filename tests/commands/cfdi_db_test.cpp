// guardar_cfdis, obtener_cfdis, obtener_cfdi_detalle and reimportar_directorio through the
// dispatcher, on a fresh database.
#include <gtest/gtest.h>

#include <map>

#include "../cfdi_samples.h"
#include "../test_support.h"
#include "support/cfdi/cfdi_files.h"
#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_xml.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::cfdi_xml;
using testing::CoreFixture;
using testing::nomina_complement;
using testing::pago_complement;
using testing::TempDir;
using testing::write_text;

constexpr const char* kA = "AAAAAAAA-0000-0000-0000-00000000000A";
constexpr const char* kB = "BBBBBBBB-0000-0000-0000-00000000000B";
constexpr const char* kC = "CCCCCCCC-0000-0000-0000-00000000000C";

// The document `xml` naming `uuid` among its related CFDIs, with the relation `tipo`.
std::string with_relacion(std::string xml, const std::string& tipo, const std::string& uuid) {
    xml.insert(xml.find("<cfdi:Emisor"), "<cfdi:CfdiRelacionados TipoRelacion=\"" + tipo +
                                             "\"><cfdi:CfdiRelacionado UUID=\"" + uuid +
                                             "\"/></cfdi:CfdiRelacionados>");
    return xml;
}

Json record_of(const std::string& xml) {
    auto c = parsear_xml_string(xml);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
    return c.ok() ? to_json(*c) : Json();
}

Json record(const std::string& uuid, const std::string& attrs = "", const std::string& complement = "") {
    return record_of(cfdi_xml(uuid, attrs, complement));
}

int64_t rows(sqlite3* db, const std::string& sql) {
    auto n = query_one(db, sql, [](Statement& s) { return s.i64(0); });
    EXPECT_TRUE(n.ok()) << sql;
    return n.ok() ? *n : -1;
}

void exec(sqlite3* db, const std::string& sql) {
    auto r = exec_batch(db, sql.c_str());
    ASSERT_TRUE(r.ok()) << r.error();
}

// Every row that any of the CFDI tables holds for `uuid`.
int64_t rows_of(sqlite3* db, const std::string& uuid) {
    int64_t n = 0;
    for (const char* sql :
         {"SELECT COUNT(*) FROM cfdi WHERE uuid = '%'", "SELECT COUNT(*) FROM impuesto_cfdi WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM concepto_cfdi WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM nomina_cfdi WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM nomina_percepcion WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM nomina_deduccion WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM nomina_otro_pago WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM pago_documento WHERE uuid_cfdi_pago = '%'",
          "SELECT COUNT(*) FROM cfdi_relacionado WHERE uuid_cfdi = '%'",
          "SELECT COUNT(*) FROM base_concepto_cfdi WHERE uuid_cfdi = '%'"}) {
        std::string q = sql;
        q.replace(q.find('%'), 1, uuid);
        n += rows(db, q);
    }
    return n;
}

Json detail(CoreFixture& core, const std::string& uuid);

// What the store gives back for a parsed record: the seal and certificate number are not kept.
Json as_stored(Json j) {
    j["sello_cfd"] = "";
    j["no_certificado_sat"] = "";
    return j;
}

TEST(CfdiDb, StoresNewCfdisAndSkipsKnownOnes) {
    CoreFixture core;
    Json a = record(kA), b = record(kB);
    Json a2 = record(kA, "CondicionesDePago=\"otra\"");
    auto first = core.call("guardar_cfdis", {{"cfdis", Json::array({a, a2, b})}});
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.value, 2);
    EXPECT_EQ(rows_of(core.db(), kA), 1 + 2 + 2 + 1);
    EXPECT_EQ(rows_of(core.db(), kB), 1 + 2 + 2 + 1);

    // A stored uuid is skipped whole, even with other fields, children and status.
    Json a3 = record(kA, "Total=\"1\"", testing::nomina_complement());
    a3["estatus"] = "Cancelado";
    auto second = core.call("guardar_cfdis", {{"cfdis", Json::array({a3, record(kC)})}});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.value, 1);
    auto detail = core.call("obtener_cfdi_detalle", {{"uuid", kA}});
    ASSERT_TRUE(detail.ok) << detail.error;
    EXPECT_EQ(detail.value, as_stored(a));

    auto empty = core.call("guardar_cfdis", {{"cfdis", Json::array()}});
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, 0);
}

TEST(CfdiDb, DetailOfACfdiWithEveryKindOfChild) {
    CoreFixture core;
    Json full = record_of(with_relacion(cfdi_xml(kA, "", nomina_complement() + pago_complement()), "04", kC));
    ASSERT_EQ(full["nomina"]["percepciones"].size(), 2u);
    ASSERT_EQ(full["nomina"]["otros_pagos"].size(), 1u);
    ASSERT_EQ(full["pagos"].size(), 2u);
    ASSERT_EQ(full["relacionados"], Json::array({Json{{"tipo_relacion", "04"}, {"uuid", kC}}}));
    auto saved = core.call("guardar_cfdis", {{"cfdis", Json::array({full, record(kB)})}});
    ASSERT_TRUE(saved.ok) << saved.error;

    auto detail = core.call("obtener_cfdi_detalle", {{"uuid", kA}});
    ASSERT_TRUE(detail.ok) << detail.error;
    EXPECT_EQ(detail.value, as_stored(full));
    EXPECT_EQ(detail.value["nomina"]["rfc_patron"], "B5510768108");
    EXPECT_EQ(detail.value["pagos"][1]["moneda_dr"], "USD");
    EXPECT_EQ(detail.value["impuestos"][0]["tipo"], "ISR");  // in the order written

    auto plain = core.call("obtener_cfdi_detalle", {{"uuid", kB}});
    ASSERT_TRUE(plain.ok);
    EXPECT_TRUE(plain.value["nomina"].is_null());
    EXPECT_EQ(plain.value["pagos"], Json::array());
    // Perception rows of a CFDI without a payroll row are never read.
    exec(core.db(),
         std::string("INSERT INTO nomina_percepcion (uuid_cfdi, tipo_percepcion) VALUES ('") + kB + "', '001')");
    plain = core.call("obtener_cfdi_detalle", {{"uuid", kB}});
    ASSERT_TRUE(plain.ok);
    EXPECT_TRUE(plain.value["nomina"].is_null());

    auto list = core.call("obtener_cfdis");
    ASSERT_TRUE(list.ok) << list.error;
    ASSERT_EQ(list.value.size(), 2u);
    Json head = as_stored(full);
    head["impuestos"] = Json::array();
    head["conceptos"] = Json::array();
    head["nomina"] = nullptr;
    head["pagos"] = Json::array();
    head["relacionados"] = Json::array();
    head["bases_conceptos"] = Json::array();
    EXPECT_TRUE(list.value[0] == head || list.value[1] == head);
}

TEST(CfdiDb, AFailurePartWayLeavesNoHalfStoredCfdi) {
    // The failing CFDI B is undone whole wherever its write fails; A, written before, stays.
    struct Case {
        const char* table;
        const char* when;
    };
    const Case cases[] = {
        {"concepto_cfdi", "NEW.descripcion = 'Dos'"}, {"nomina_deduccion", "1"}, {"nomina_otro_pago", "1"},
        {"pago_documento", "NEW.moneda_dr = 'USD'"},  {"cfdi_relacionado", "1"}, {"base_concepto_cfdi", "1"},
    };
    for (const auto& c : cases) {
        CoreFixture core;
        exec(core.db(), std::string("CREATE TRIGGER boom BEFORE INSERT ON ") + c.table + " WHEN " + c.when +
                            " AND NEW." + (std::string(c.table) == "pago_documento" ? "uuid_cfdi_pago" : "uuid_cfdi") +
                            " = '" + kB + "' BEGIN SELECT RAISE(ABORT, 'boom'); END");
        Json list = Json::array(
            {record(kA), record_of(with_relacion(cfdi_xml(kB, "", nomina_complement() + pago_complement()), "01", kA)),
             record(kC)});
        auto r = core.call("guardar_cfdis", {{"cfdis", list}});
        EXPECT_FALSE(r.ok) << c.table;
        EXPECT_EQ(r.error, "boom");
        EXPECT_EQ(rows_of(core.db(), kA), 6) << c.table;
        EXPECT_EQ(rows_of(core.db(), kB), 0) << c.table;
        EXPECT_EQ(rows_of(core.db(), kC), 0) << c.table;

        // Nothing of B is left to block it: the next call stores it whole.
        exec(core.db(), "DROP TRIGGER boom");
        auto again = core.call("guardar_cfdis", {{"cfdis", list}});
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_EQ(again.value, 2);
        auto detail = core.call("obtener_cfdi_detalle", {{"uuid", kB}});
        EXPECT_EQ(detail.value, as_stored(list[1]));
    }
}

TEST(CfdiDb, ArgumentsAreDecodedBeforeAnythingIsWritten) {
    CoreFixture core;
    Json bad = record(kB);
    bad.erase("impuestos");
    auto r = core.call("guardar_cfdis", {{"cfdis", Json::array({record(kA), bad})}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "invalid args `cfdis` for command `guardar_cfdis`: missing field `impuestos`");
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM cfdi"), 0);

    auto missing = core.call("guardar_cfdis", Json::object());
    EXPECT_EQ(missing.error,
              "invalid args `cfdis` for command `guardar_cfdis`: command guardar_cfdis missing required key cfdis");
    auto nulled = core.call("guardar_cfdis", {{"cfdis", nullptr}});
    EXPECT_EQ(nulled.error,
              "invalid args `cfdis` for command `guardar_cfdis`: invalid type: null, expected a sequence");
}

TEST(CfdiDb, TheListIsReadAsTheTextArrives) {
    // guardar_cfdis decodes its list element by element from the request text; the refusals
    // are those of a list decoded whole.
    CoreFixture core;
    const std::string a = dump_json(record(kA));
    const std::string prefix = "invalid args `cfdis` for command `guardar_cfdis`: ";
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"not json",
         prefix + "command guardar_cfdis expected a value for key cfdis but the IPC call used a bytes payload"},
        {"{\"cfdis\":[{\"uuid\":5}, ",
         prefix + "command guardar_cfdis expected a value for key cfdis but the IPC call used a bytes payload"},
        {"[" + a + "]", prefix + "command guardar_cfdis missing required key cfdis"},
        {"{\"otro\":{\"cfdis\":[]}}", prefix + "command guardar_cfdis missing required key cfdis"},
        {"{\"cfdis\":5}", prefix + "invalid type: integer `5`, expected a sequence"},
        {"{\"cfdis\":{\"a\":[1]}}", prefix + "invalid type: map, expected a sequence"},
        {"{\"cfdis\":[" + a + ",\"x\"," + a + "]}", prefix + "invalid type: string \"x\", expected struct Cfdi"},
        {"{\"cfdis\":[" + a + ",[1,2]]}", prefix + "invalid type: integer `1`, expected a string"},
        {"{\"cfdis\":[{\"uuid\":\"X\",\"x\":{\"y\":[{}]}}]}", prefix + "missing field `version`"},
    };
    for (const auto& c : cases) {
        auto r = core.call_raw("guardar_cfdis", c.body);
        EXPECT_FALSE(r.ok) << c.body.substr(0, 60);
        EXPECT_EQ(r.error, c.error) << c.body.substr(0, 60);
    }
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM cfdi"), 0);

    // Other keys, before or after, are stepped over; a list in array form is read alike.
    Json b = record(kB);
    Json b_array = Json::array();
    for (auto& [k, v] : b.items()) b_array.push_back(v);
    auto ok = core.call_raw("guardar_cfdis", "{\"antes\":[[{}]],\"cfdis\":[" + a + "," + dump_json(b_array) +
                                                 "],\"despues\":{\"cfdis\":1}}");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.value, 2);
    EXPECT_EQ(detail(core, kB), as_stored(b));
}

TEST(CfdiDb, PoisonedLock) {
    CoreFixture core;
    TempDir empty;
    core.state().m_poisoned = true;
    const std::pair<const char*, Json> calls[] = {
        {"guardar_cfdis", {{"cfdis", Json::array()}}},
        {"obtener_cfdis", Json::object()},
        {"obtener_cfdi_detalle", {{"uuid", kA}}},
        {"reimportar_directorio", {{"dirPath", empty.path().string()}}},
    };
    for (const auto& [name, args] : calls) {
        auto r = core.call(name, args);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.error, "poisoned lock: another task failed inside") << name;
    }
}

TEST(CfdiDb, ListAndDetailReadTheRowsStrictly) {
    CoreFixture core;
    auto empty = core.call("obtener_cfdis");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, Json::array());

    Json older = record(kA, "");
    Json newer = record(kB, "");
    newer["fecha"] = "2024-12-31T00:00:00";
    ASSERT_TRUE(core.call("guardar_cfdis", {{"cfdis", Json::array({older, newer})}}).ok);
    auto list = core.call("obtener_cfdis");
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.value.size(), 2u);
    EXPECT_EQ(list.value[0]["uuid"], kB);
    EXPECT_EQ(list.value[0]["sello_cfd"], "");

    struct Case {
        std::string uuid;
        std::string error;
    };
    const Case not_found[] = {
        {"NOPE", "CFDI no encontrado: Query returned no rows"},
        {"aaaaaaaa-0000-0000-0000-00000000000a", "CFDI no encontrado: Query returned no rows"},
    };
    for (const auto& c : not_found) {
        auto r = core.call("obtener_cfdi_detalle", {{"uuid", c.uuid}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }

    ASSERT_TRUE(core.call("guardar_cfdis", {{"cfdis", Json::array({record(kC, "", pago_complement())})}}).ok);
    exec(core.db(), std::string("UPDATE pago_documento SET num_parcialidad = -1"));
    auto bad_pago = core.call("obtener_cfdi_detalle", {{"uuid", kC}});
    EXPECT_EQ(bad_pago.error, "Integer -1 out of range at index 1");

    exec(core.db(), std::string("UPDATE cfdi SET version = NULL WHERE uuid = '") + kA + "'");
    auto bad_list = core.call("obtener_cfdis");
    EXPECT_FALSE(bad_list.ok);
    EXPECT_EQ(bad_list.error, "Invalid column type Null at index: 1, name: version");
    auto bad_head = core.call("obtener_cfdi_detalle", {{"uuid", kA}});
    EXPECT_EQ(bad_head.error, "CFDI no encontrado: Invalid column type Null at index: 1, name: version");
}

// ---- re-import ----

Json detail(CoreFixture& core, const std::string& uuid) {
    auto r = core.call("obtener_cfdi_detalle", {{"uuid", uuid}});
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
}

TEST(CfdiDb, ReimportTwiceRewritesTheSameRows) {
    CoreFixture core;
    TempDir dir;
    write_text(dir.path() / "a.xml", cfdi_xml(kA));
    write_text(dir.path() / "b.xml", cfdi_xml(kB, "TipoDeComprobante=\"N\"", nomina_complement()));
    write_text(dir.path() / "c.xml", cfdi_xml(kC, "TipoDeComprobante=\"P\"", pago_complement()));
    write_text(dir.path() / "roto.xml", "<a>");

    // The folder's broken file is named with the parser's text.
    const Json roto =
        Json::array({Json::array({"roto.xml", "no es un XML válido",
                                  "Error parseando XML: Extra content at the end of the document (line 1)"})});
    auto first = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.value, Json::array({3, 0, 1, roto}));
    Json before[] = {detail(core, kA), detail(core, kB), detail(core, kC)};
    int64_t max_id = rows(core.db(), "SELECT MAX(id) FROM concepto_cfdi");

    auto second = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.value, Json::array({0, 3, 1, roto}));
    EXPECT_EQ(detail(core, kA), before[0]);
    EXPECT_EQ(detail(core, kB), before[1]);
    EXPECT_EQ(detail(core, kC), before[2]);
    EXPECT_EQ(rows(core.db(), "SELECT MIN(id) FROM concepto_cfdi"), max_id + 1);
    EXPECT_EQ(rows_of(core.db(), kB), 1 + 2 + 2 + 1 + 2 + 1 + 1 + 1);
    // The larger page cache of a rewrite is given back after it.
    EXPECT_EQ(rows(core.db(), "PRAGMA cache_size"), -2000);

    // What guardar_cfdis stores from the parsed folder is what the re-import writes.
    CoreFixture other;
    auto parsed = other.call("parsear_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(other.call("guardar_cfdis", {{"cfdis", parsed.value}}).ok);
    EXPECT_EQ(detail(other, kB), before[1]);
    auto over = other.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    EXPECT_EQ(over.value, Json::array({0, 3, 1, roto}));
    EXPECT_EQ(detail(other, kC), before[2]);
}

TEST(CfdiDb, ReimportNamesTheFilesThatGaveNoCfdi) {
    CoreFixture core;
    TempDir dir;
    write_text(dir.path() / "a.xml", cfdi_xml(kA));
    write_text(dir.path() / "notas.txt", "hola");
    write_text(dir.path() / "otro.xml", "<?xml version=\"1.0\"?><Factura/>");
    write_text(dir.path() / "roto.xml", "<cfdi:Comprobante");
    fs::create_directory(dir.path() / "sub.xml");
    fs::create_directory(dir.path() / "carpeta");
    auto r = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.value.size(), 4u);
    EXPECT_EQ(r.value[0], 1);
    EXPECT_EQ(r.value[2], 3);
    std::map<std::string, std::string> why;
    for (const auto& f : r.value[3]) why[f[0].get<std::string>()] = f[1].get<std::string>();
    ASSERT_EQ(why.size(), 3u);
    EXPECT_EQ(why["notas.txt"], "no es un archivo .xml");
    EXPECT_EQ(why["otro.xml"], "El XML no contiene un UUID válido (¿es un CFDI?)");
    // In the user's words, the XML reader's own text kept third for the technical details.
    EXPECT_EQ(why["roto.xml"], "no es un XML válido");
    for (const auto& f : r.value[3]) {
        EXPECT_EQ(f.size(), f[0] == "roto.xml" ? 3u : 2u) << dump_json(f);
        if (f[0] == "roto.xml") {
            EXPECT_TRUE(f[2].get<std::string>().starts_with("Error parseando XML: ")) << f[2];
        }
    }
}

TEST(CfdiDb, ReimportCountsEverySkippedFileButNamesAThousand) {
    TempDir dir;
    for (size_t i = 0; i < kMaxListedSkipped + 5; ++i) write_text(dir.path() / ("f" + std::to_string(i) + ".txt"), "x");
    SkippedFiles skipped;
    auto cfdis = parse_cfdi_folder(dir.path().string(), &skipped);
    ASSERT_TRUE(cfdis) << cfdis.error();
    EXPECT_TRUE(cfdis->empty());
    EXPECT_EQ(skipped.count, kMaxListedSkipped + 5);
    EXPECT_EQ(skipped.listed.size(), kMaxListedSkipped);
}

TEST(CfdiDb, ReimportKeepsTheStatusAndReplacesTheChildren) {
    CoreFixture core;
    TempDir dir;
    write_text(dir.path() / "b.xml",
               with_relacion(cfdi_xml(kB, "TipoDeComprobante=\"N\"", nomina_complement()), "04", kA));
    ASSERT_TRUE(core.call("reimportar_directorio", {{"dirPath", dir.path().string()}}).ok);
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM cfdi_relacionado"), 1);
    exec(core.db(), std::string("UPDATE cfdi SET estatus = 'Cancelado' WHERE uuid = '") + kB + "'");

    // The file now has another total, no payroll complement and no related CFDI.
    write_text(dir.path() / "b.xml", cfdi_xml(kB, "Total=\"5\""));
    auto r = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, Json::array({0, 1, 0, Json::array()}));
    Json d = detail(core, kB);
    EXPECT_EQ(d["estatus"], "Cancelado");
    EXPECT_EQ(d["total"], 5.0);
    EXPECT_EQ(d["tipo"], "Ingreso");
    EXPECT_TRUE(d["nomina"].is_null());
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM nomina_cfdi"), 0);
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM nomina_percepcion"), 0);
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM nomina_deduccion"), 0);
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM nomina_otro_pago"), 0);
    EXPECT_EQ(rows(core.db(), "SELECT COUNT(*) FROM cfdi_relacionado"), 0);
}

TEST(CfdiDb, ReimportOfTheSameUuidTwiceInOneFolder) {
    CoreFixture core;
    TempDir dir;
    write_text(dir.path() / "one.xml", cfdi_xml(kA, "Total=\"1\""));
    write_text(dir.path() / "two.xml", cfdi_xml(kA, "Total=\"2\""));
    auto parsed = core.call("parsear_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_EQ(parsed.value.size(), 2u);
    auto r = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, Json::array({1, 1, 0, Json::array()}));
    EXPECT_EQ(detail(core, kA)["total"], parsed.value[1]["total"]);  // the one listed last wins
    EXPECT_EQ(rows_of(core.db(), kA), 6);
}

TEST(CfdiDb, ReimportFailuresAndEmptyFolders) {
    CoreFixture core;
    TempDir dir;
    auto missing = core.call("reimportar_directorio", {{"dirPath", (dir.path() / "nope").string()}});
    EXPECT_EQ(missing.error, "Directorio no encontrado: " + (dir.path() / "nope").string());
    write_text(dir.path() / "nota.txt", cfdi_xml(kA));
    auto none = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, Json::array({0, 0, 1, Json::array({Json::array({"nota.txt", "no es un archivo .xml"})})}));

    // A rewrite that fails part-way leaves the stored CFDI as it was; the ones before it stay.
    write_text(dir.path() / "a.xml", cfdi_xml(kA, "", nomina_complement()));
    ASSERT_TRUE(core.call("reimportar_directorio", {{"dirPath", dir.path().string()}}).ok);
    Json stored = detail(core, kA);
    write_text(dir.path() / "a.xml", cfdi_xml(kA, "Total=\"7\"", nomina_complement()));
    exec(core.db(), "CREATE TRIGGER boom BEFORE INSERT ON nomina_deduccion BEGIN SELECT RAISE(ABORT, 'boom'); END");
    auto failed = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "boom");
    EXPECT_EQ(detail(core, kA), stored);
}

TEST(CfdiDb, UnreadableAmountsNeverBreakTheStore) {
    CoreFixture core;
    TempDir dir;
    write_text(dir.path() / "a.xml", cfdi_xml(kA, "TipoCambio=\"NaN\" Total=\"inf\" SubTotal=\"1e400\""));
    auto r = core.call("reimportar_directorio", {{"dirPath", dir.path().string()}});
    ASSERT_TRUE(r.ok) << r.error;
    auto list = core.call("obtener_cfdis");
    ASSERT_TRUE(list.ok) << list.error;
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0]["total"], 0.0);
    EXPECT_EQ(list.value[0]["tipo_cambio"], 1.0);
    auto parsed = core.call("parsear_directorio", {{"dirPath", dir.path().string()}});
    auto again = core.call("guardar_cfdis", {{"cfdis", parsed.value}});
    ASSERT_TRUE(again.ok) << again.error;
}

}  // namespace
}  // namespace dorvex
