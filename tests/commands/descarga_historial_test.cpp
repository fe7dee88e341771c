// The download-request history on a real database.
#include <gtest/gtest.h>

#include "../test_support.h"
#include "startup.h"

namespace dorvex {
namespace {

using testing::CoreFixture;

// Builds the arguments of guardar_solicitud. The defaults share one RFC with the queries in most
// tests, so a test need only name the id. Arguments are spelled in camelCase while the answers use
// snake_case: fechaInicio sent here comes back as fecha_inicio.
Json guardar(const std::string& id, const std::string& rfc = "EKU9003173C9", const std::string& tipo = "emitidos",
             const std::string& destino = "/tmp/x") {
    return {{"id", id},
            {"rfc", rfc},
            {"tipo", tipo},
            {"fechaInicio", "2026-01-01T00:00:00"},
            {"fechaFin", "2026-01-31T23:59:59"},
            {"destinoDir", destino}};
}

// Builds only the keys that an update cannot omit. Tests that also send paquetes or
// codigoEstadoSolicitud add them to the returned object, so leaving them out stays the default
// case.
Json actualizar(const std::string& id, const std::string& estado, uint32_t total, uint32_t bajados, uint32_t xmls) {
    return {{"id", id},
            {"estado", estado},
            {"totalPaquetes", total},
            {"paquetesDescargados", bajados},
            {"xmlsProcesados", xmls}};
}

// Overwrites the stored creation time so that ordering checks do not depend on the clock. The
// ASSERT inside returns from this helper only, so after a failure the calling test is marked
// failed but runs on.
void set_created(sqlite3* db, const std::string& id, const std::string& when) {
    ASSERT_TRUE(execute(db, "UPDATE solicitud_descarga SET created_at = ?2 WHERE id = ?1", id, when));
}

// Keeps the order of the answer, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["id"].get<std::string>());
    return out;
}

TEST(DescargaHistorial, RecordsAndReturnsTheWholeRecord) {
    CoreFixture f;
    // The type and folder differ from the helper's defaults, so the record read back must carry
    // the values sent with this call.
    auto a = f.call("guardar_solicitud", guardar("S1", "EKU9003173C9", "folio", "/datos/cfdis/x"));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
    auto p = f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}});
    ASSERT_TRUE(p.ok) << p.error;
    // The creation time comes from the clock and cannot be predicted. It is copied from the answer
    // into the expected record, and only its length is checked: 19 characters, as in 2026-01-01
    // 00:00:00.
    std::string created = p.value["created_at"].get<std::string>();
    EXPECT_EQ(created.size(), 19u);
    // A new request starts as Pendiente with zero counters, an empty code and an empty package
    // array, none of which were sent by the caller.
    Json want = {{"id", "S1"},
                 {"rfc", "EKU9003173C9"},
                 {"tipo", "folio"},
                 {"fecha_inicio", "2026-01-01T00:00:00"},
                 {"fecha_fin", "2026-01-31T23:59:59"},
                 {"estado", "Pendiente"},
                 {"total_paquetes", 0},
                 {"paquetes_descargados", 0},
                 {"xmls_procesados", 0},
                 {"destino_dir", "/datos/cfdis/x"},
                 {"created_at", created},
                 {"codigo_estado_solicitud", ""},
                 {"paquetes", Json::array()}};
    // Comparing the dumped text covers the order of the keys and the form of the numbers, not just
    // the values.
    EXPECT_EQ(dump_json(p.value), dump_json(want));
    auto h = f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}});
    ASSERT_TRUE(h.ok);
    // The history must give the same record as the pending query, wrapped in an array of exactly
    // one.
    EXPECT_EQ(dump_json(h.value), dump_json(Json::array({want})));
}

TEST(DescargaHistorial, SavingTheSameIdAgainReplacesTheRowAndResetsProgress) {
    CoreFixture f;
    // The first save uses another RFC, type and folder, and the update after it moves the state
    // and counters, so that anything surviving the second save would show.
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1", "AAA010101AAA", "emitidos", "/a")).ok);
    ASSERT_TRUE(f.call("actualizar_solicitud", actualizar("S1", "Descargando", 3, 2, 40)).ok);
    // Two saves within one second could get equal times. Moving the first into the past lets the
    // check on created_at tell a fresh time from a kept one.
    set_created(f.db(), "S1", "2020-01-01 00:00:00");
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1", "EKU9003173C9", "recibidos", "/b")).ok);
    // Counts the whole table without an RFC filter, so an old row left behind under the first RFC
    // would make this 2.
    EXPECT_EQ(*query_one(f.db(), "SELECT COUNT(*) FROM solicitud_descarga", [](Statement& s) { return s.i64(0); }), 1);
    auto h = f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}});
    ASSERT_EQ(h.value.size(), 1u);
    const Json& r = h.value[0];
    EXPECT_EQ(r["tipo"], "recibidos");
    EXPECT_EQ(r["estado"], "Pendiente");
    EXPECT_EQ(r["total_paquetes"], 0);
    EXPECT_EQ(r["paquetes_descargados"], 0);
    EXPECT_EQ(r["xmls_procesados"], 0);
    EXPECT_EQ(r["destino_dir"], "/b");
    EXPECT_NE(r["created_at"], "2020-01-01 00:00:00");
    // The id now belongs to the second RFC, so the first one must have an empty history.
    EXPECT_TRUE(f.call("obtener_historial_solicitudes", {{"rfc", "AAA010101AAA"}}).value.empty());
}

TEST(DescargaHistorial, UpdateStoresStateCountersAndTime) {
    CoreFixture f;
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1")).ok);
    // Puts the update time far in the past so that the next call has to change it visibly. No
    // WHERE is needed, as the table holds a single row.
    ASSERT_TRUE(execute(f.db(), "UPDATE solicitud_descarga SET updated_at = '2000-01-01 00:00:00'"));
    // 4294967295 is 2^32 - 1, the largest value a u32 holds. Reading it back unchanged shows that
    // it is neither cut nor turned negative on the way through the database.
    auto u = f.call("actualizar_solicitud", actualizar("S1", "Descargando", 4294967295u, 1, 7));
    ASSERT_TRUE(u.ok) << u.error;
    EXPECT_TRUE(u.value.is_null());
    auto p = f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}});
    EXPECT_EQ(p.value["estado"], "Descargando");
    EXPECT_EQ(p.value["total_paquetes"], 4294967295u);
    EXPECT_EQ(p.value["paquetes_descargados"], 1);
    EXPECT_EQ(p.value["xmls_procesados"], 7);
    EXPECT_NE(*query_one(f.db(), "SELECT updated_at FROM solicitud_descarga", [](Statement& s) { return s.text(0); }),
              "2000-01-01 00:00:00");

    // Updating an unknown id succeeds with null, like a normal update, and must not insert
    // anything: the count below stays at 1. Callers cannot tell from the answer that no row
    // matched.
    auto unknown = f.call("actualizar_solicitud", actualizar("NOPE", "Terminada", 1, 1, 1));
    ASSERT_TRUE(unknown.ok);
    EXPECT_TRUE(unknown.value.is_null());
    EXPECT_EQ(*query_one(f.db(), "SELECT COUNT(*) FROM solicitud_descarga", [](Statement& s) { return s.i64(0); }), 1);
}

// Package keys are snake_case in both directions, so this helper builds what is sent as well as
// what is expected back. The key order matters because the answers are compared as dumped text.
Json paquete(const std::string& id, uint32_t orden, const std::string& estado, uint32_t xmls = 0,
             const std::string& motivo = "", uint32_t descargas = 0) {
    return {{"id_paquete", id}, {"orden", orden},   {"estado", estado},
            {"xmls", xmls},     {"motivo", motivo}, {"descargas", descargas}};
}

TEST(DescargaHistorial, KeepsEachPackagesProgressAndTheSatsCode) {
    CoreFixture f;
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1")).ok);
    Json all = actualizar("S1", "Descargando", 3, 0, 0);
    // Sent in the order 3, 1, 2 on purpose: the answer must list them by orden, not by arrival.
    all["paquetes"] = {paquete("P_03", 3, "Pendiente"), paquete("P_01", 1, "Pendiente"),
                       paquete("P_02", 2, "Pendiente")};
    ASSERT_TRUE(f.call("actualizar_solicitud", all).ok);
    // Later updates carry only the packages that changed; the others keep their state.
    Json one = actualizar("S1", "Descargando", 3, 1, 7);
    one["paquetes"] = {paquete("P_01", 1, "Descargado", 7)};
    // A page that does not count the SAT's downloads sends none: 0.
    one["paquetes"][0].erase("descargas");
    ASSERT_TRUE(f.call("actualizar_solicitud", one).ok);
    Json failed = actualizar("S1", "Descargando", 3, 1, 7);
    // Only P_02 is sent here, with a reason and two downloads, so P_01 has to keep the 7 XMLs
    // stored by the previous update.
    failed["paquetes"] = {paquete("P_02", 2, "Fallido", 0, "Paquete dañado o incompleto: x", 2)};
    failed["codigoEstadoSolicitud"] = nullptr;  // null: kept as it was
    ASSERT_TRUE(f.call("actualizar_solicitud", failed).ok);
    auto p = f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}});
    ASSERT_TRUE(p.ok) << p.error;
    // Each package shows the last update that named it: P_01 the second call, with descargas
    // filled in as 0, P_02 the third, and P_03 still the first.
    EXPECT_EQ(dump_json(p.value["paquetes"]),
              dump_json(Json{paquete("P_01", 1, "Descargado", 7),
                             paquete("P_02", 2, "Fallido", 0, "Paquete dañado o incompleto: x", 2),
                             paquete("P_03", 3, "Pendiente")}));
    // No code had been stored before the null was sent, so the kept value is the empty string and
    // not null.
    EXPECT_EQ(p.value["codigo_estado_solicitud"], "");

    // The counters go back to 0 here, yet the package rows are separate from them: the three
    // packages are still expected below.
    Json ended = actualizar("S1", "Error", 0, 0, 0);
    ended["codigoEstadoSolicitud"] = "5003";
    ASSERT_TRUE(f.call("actualizar_solicitud", ended).ok);
    // Without the key the code stays.
    ASSERT_TRUE(f.call("actualizar_solicitud", actualizar("S1", "Error", 0, 0, 0)).ok);
    auto h = f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}});
    // The code must outlive an update that omits its key. An update that wrote a default instead
    // would give an empty string here.
    EXPECT_EQ(h.value[0]["codigo_estado_solicitud"], "5003");
    EXPECT_EQ(h.value[0]["paquetes"].size(), 3u);

    // Saving the id again starts the request over: no package of the old one stays.
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1")).ok);
    // Both parts of the old request are checked, the packages and the code, since replacing the
    // request row alone could leave its packages behind.
    auto again = f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}});
    EXPECT_EQ(again.value["paquetes"], Json::array());
    EXPECT_EQ(again.value["codigo_estado_solicitud"], "");
    // Packages of a request that is not stored are not kept.
    Json unknown = actualizar("NOPE", "Descargando", 1, 0, 0);
    unknown["paquetes"] = {paquete("X", 1, "Pendiente")};
    ASSERT_TRUE(f.call("actualizar_solicitud", unknown).ok);
    // The count covers the whole package table, so 0 shows two things: the packages of the
    // replaced S1 are gone, and X was not stored for the unknown id.
    EXPECT_EQ(*query_one(f.db(), "SELECT COUNT(*) FROM paquete_descarga", [](Statement& s) { return s.i64(0); }), 0);
}

TEST(DescargaHistorial, PackagesThatDoNotDecodeAreRefusedBeforeTheDatabase) {
    CoreFixture f;
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1")).ok);
    // Each value breaks decoding at one point, and the message names the first problem met. The
    // third entry also lacks estado and xmls, yet only id_paquete is named; the fourth lacks them
    // too, but orden is reported. Json::array is spelled out because nested braces alone could be
    // read as an object.
    const std::pair<Json, std::string> cases[] = {
        {"P1", "invalid type: string \"P1\", expected a sequence"},
        {Json::array({"P1"}), "invalid type: string \"P1\", expected struct PaqueteDescarga"},
        {Json::array({{{"orden", 1}}}), "missing field `id_paquete`"},
        {Json::array({{{"id_paquete", "P1"}, {"orden", -1}}}), "invalid type: integer `-1`, expected u32"},
        {Json::array({{{"id_paquete", "P1"}, {"orden", 1}, {"estado", "Hecho"}, {"xmls", 0}}}),
         "unknown variant `Hecho`, expected one of `Pendiente`, `Descargado`, `Guardado`, `Fallido`"},
        {Json::array({{{"id_paquete", "P1"}, {"orden", 1}, {"estado", "Guardado"}}}), "missing field `xmls`"},
    };
    for (const auto& [value, error] : cases) {
        Json args = actualizar("S1", "Descargando", 1, 0, 0);
        args["paquetes"] = value;
        // The decoder's text is expected behind a prefix with the argument and the command, so
        // changing either part of the message breaks these cases.
        EXPECT_EQ(f.call("actualizar_solicitud", args).error,
                  "invalid args `paquetes` for command `actualizar_solicitud`: " + error)
            << dump_json(value);
    }
    // The code must be text. The number 5003 is refused although the string "5003" is accepted, so
    // no conversion takes place.
    Json args = actualizar("S1", "Error", 0, 0, 0);
    args["codigoEstadoSolicitud"] = 5003;
    EXPECT_EQ(f.call("actualizar_solicitud", args).error,
              "invalid args `codigoEstadoSolicitud` for command `actualizar_solicitud`: invalid type: integer `5003`, "
              "expected a string");
    // Nothing of a refused call was stored.
    EXPECT_EQ(f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}}).value["estado"], "Pendiente");
}

TEST(DescargaHistorial, CountersThatAreNotU32AreRefusedBeforeTheDatabase) {
    CoreFixture f;
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1")).ok);
    // The state sent is Terminada, which is not pending. If one of these calls got through, the
    // final check would find null instead of a request still in Pendiente.
    Json args = actualizar("S1", "Terminada", 0, 0, 0);
    args["totalPaquetes"] = 3.5;
    EXPECT_EQ(f.call("actualizar_solicitud", args).error,
              "invalid args `totalPaquetes` for command `actualizar_solicitud`: invalid type: floating point `3.5`, "
              "expected u32");
    // A negative integer is reported as an invalid value, while the fraction above is an invalid
    // type. The two messages are kept apart.
    args["totalPaquetes"] = -1;
    EXPECT_EQ(f.call("actualizar_solicitud", args).error,
              "invalid args `totalPaquetes` for command `actualizar_solicitud`: invalid value: integer `-1`, "
              "expected u32");
    args.erase("xmlsProcesados");
    // Sets the counter back to a valid number, so the absent xmlsProcesados is the only thing left
    // to refuse.
    args["totalPaquetes"] = 0;
    EXPECT_EQ(f.call("actualizar_solicitud", args).error,
              "invalid args `xmlsProcesados` for command `actualizar_solicitud`: command actualizar_solicitud missing "
              "required key xmlsProcesados");
    EXPECT_EQ(f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}}).value["estado"], "Pendiente");
    // With only the id given, several keys are absent, and the answer names rfc, the first one
    // after it.
    EXPECT_EQ(f.call("guardar_solicitud", {{"id", "S2"}}).error,
              "invalid args `rfc` for command `guardar_solicitud`: command guardar_solicitud missing required key rfc");
}

TEST(DescargaHistorial, PendingOfferFollowsTheState) {
    struct Case {
        const char* estado;
        bool pending;
    };
    // Pairs each state with whether the request should be offered for resuming. Rechazada and
    // Incompleta still count as pending, so the rule is not simply "has not failed".
    const Case cases[] = {{"Pendiente", true},
                          {"Aceptada", true},
                          {"EnProceso", true},
                          {"Descargando", true},
                          {"Incompleta", true},
                          {"Rechazada", true},
                          {"Terminada", false},
                          {"Error", false},
                          // Ended with packages the SAT will not give again: nothing to resume.
                          {"Parcial", false}};
    for (const auto& c : cases) {
        // A new database for each state keeps one request per round; otherwise a pending request
        // from an earlier round would be offered in place of the ended one.
        CoreFixture f;
        ASSERT_TRUE(f.call("guardar_solicitud", guardar("S1")).ok);
        ASSERT_TRUE(f.call("actualizar_solicitud", actualizar("S1", c.estado, 2, 1, 5)).ok);
        auto p = f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}});
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(!p.value.is_null(), c.pending) << c.estado;
        // The state decides only the pending offer: an ended request must stay in the history.
        EXPECT_EQ(f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}}).value.size(), 1u) << c.estado;
    }
}

TEST(DescargaHistorial, NewestFirstWithSameSecondTiesByInsertionOrder) {
    CoreFixture f;
    // Stored from A to D, while the times set below run from newest to oldest. Insertion order
    // alone would give D, C, B, A, so the expected A, B, D, C needs the time first and the
    // insertion order only for the tie.
    for (const char* id : {"A", "B", "C", "D"}) ASSERT_TRUE(f.call("guardar_solicitud", guardar(id)).ok);
    set_created(f.db(), "A", "2026-01-01 10:00:00");
    set_created(f.db(), "B", "2026-01-01 09:00:00");
    // C and D share one second: the one stored later is the newer.
    set_created(f.db(), "C", "2026-01-01 08:00:00");
    set_created(f.db(), "D", "2026-01-01 08:00:00");
    EXPECT_EQ(ids(f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}}).value),
              (std::vector<std::string>{"A", "B", "D", "C"}));
    // Ends the two newest requests, which leaves the tied pair C and D as candidates. D wins as
    // the later insertion, by the same rule as in the history.
    ASSERT_TRUE(f.call("actualizar_solicitud", actualizar("A", "Terminada", 1, 1, 1)).ok);
    ASSERT_TRUE(f.call("actualizar_solicitud", actualizar("B", "Error", 0, 0, 0)).ok);
    EXPECT_EQ(f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}}).value["id"], "D");
    // Saving C again gives it a new place in the insertion order.
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("C")).ok);
    // The new save also gave C a current time, which would put it first by itself. Setting the old
    // time again restores the tie, so only the insertion order can decide.
    set_created(f.db(), "C", "2026-01-01 08:00:00");
    EXPECT_EQ(f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}}).value["id"], "C");
    EXPECT_EQ(ids(f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}}).value),
              (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(DescargaHistorial, HistoryKeepsTheFiftyNewestAndMatchesTheRfcExactly) {
    CoreFixture f;
    // Sixty requests one minute apart, from S00 at 00:00 to S59 at 00:59, give each a distinct
    // time and leave no ties at the cut.
    for (int i = 0; i < 60; ++i) {
        char id[8], when[32];
        std::snprintf(id, sizeof id, "S%02d", i);
        std::snprintf(when, sizeof when, "2026-01-01 00:%02d:00", i);
        ASSERT_TRUE(f.call("guardar_solicitud", guardar(id)).ok);
        set_created(f.db(), id, when);
    }
    auto h = f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}});
    ASSERT_EQ(h.value.size(), 50u);
    EXPECT_EQ(h.value[0]["id"], "S59");
    // Counting down from S59, index 49 is 59 - 49 = 10. S00 to S09, the ten oldest, are the ones
    // dropped.
    EXPECT_EQ(h.value[49]["id"], "S10");
    // The RFC is matched byte for byte: another case or a trailing blank finds nothing, and that
    // is an empty answer, not an error.
    EXPECT_TRUE(f.call("obtener_historial_solicitudes", {{"rfc", "eku9003173c9"}}).value.empty());
    EXPECT_TRUE(f.call("obtener_solicitud_pendiente", {{"rfc", "eku9003173c9"}}).value.is_null());
    EXPECT_TRUE(f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9 "}}).value.empty());
}

TEST(DescargaHistorial, NoRequestGivesEmptyListAndNull) {
    CoreFixture f;
    auto h = f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}});
    ASSERT_TRUE(h.ok);
    // Having no requests is a success in both queries, but the forms differ: an empty array for
    // the history, null for the pending request.
    EXPECT_EQ(dump_json(h.value), "[]");
    auto p = f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.value.is_null());
}

TEST(DescargaHistorial, BadRowsFailWholeWithTheLayersText) {
    CoreFixture f;
    ASSERT_TRUE(f.call("guardar_solicitud", guardar("OK")).ok);
    // Written with SQL to get NULL in estado and destino_dir. The columns not named here take what
    // the table gives them.
    ASSERT_TRUE(execute(f.db(),
                        "INSERT INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin, estado, destino_dir) "
                        "VALUES ('N', 'EKU9003173C9', 'emitidos', 'a', 'b', NULL, NULL)"));
    // A NULL state is never pending, but the history cannot map it.
    EXPECT_EQ(f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}}).value["id"], "OK");
    // A single unreadable row fails the whole history; the good row is not returned alone. The
    // index counts the columns from 0, which puts estado at 5 and total_paquetes at 6.
    EXPECT_EQ(f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}}).error,
              "Invalid column type Null at index: 5, name: estado");

    ASSERT_TRUE(execute(f.db(), "UPDATE solicitud_descarga SET estado = 'Pendiente' WHERE id = 'N'"));
    auto h = f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}});
    ASSERT_TRUE(h.ok) << h.error;
    // Only the state was repaired, so the folder is still NULL; unlike the state it reads as an
    // empty string.
    EXPECT_EQ(h.value[0]["destino_dir"], "");

    struct Case {
        const char* value;
        const char* error;
    };
    // The values are SQL literals of different types. 4294967296 is 2^32, one more than a u32
    // holds, and -1 is below its range; both are integers and get the range message. The fraction
    // and the text are refused for their type.
    const Case cases[] = {
        {"4294967296", "Integer 4294967296 out of range at index 6"},
        {"-1", "Integer -1 out of range at index 6"},
        {"1.5", "Invalid column type Real at index: 6, name: total_paquetes"},
        {"'tres'", "Invalid column type Text at index: 6, name: total_paquetes"},
    };
    for (const auto& c : cases) {
        // There is no WHERE, so both requests get the bad value and the pending query meets it
        // whichever one it picks.
        ASSERT_TRUE(execute(f.db(), std::string("UPDATE solicitud_descarga SET total_paquetes = ") + c.value));
        EXPECT_EQ(f.call("obtener_historial_solicitudes", {{"rfc", "EKU9003173C9"}}).error, c.error) << c.value;
        EXPECT_EQ(f.call("obtener_solicitud_pendiente", {{"rfc", "EKU9003173C9"}}).error, c.error) << c.value;
    }
}

TEST(DescargaHistorial, PoisonedLockIsReported) {
    CoreFixture f;
    // Sets the flag directly, without a task that really fails, so each command has to notice it
    // when it takes the lock.
    f.state().m_poisoned = true;
    for (const char* name : {"obtener_historial_solicitudes", "obtener_solicitud_pendiente"})
        EXPECT_EQ(f.call(name, {{"rfc", "X"}}).error, "poisoned lock: another task failed inside");
    // The arguments are complete and valid, so decoding has nothing to refuse and the lock is the
    // only possible source of the error.
    EXPECT_EQ(f.call("guardar_solicitud", guardar("S")).error, "poisoned lock: another task failed inside");
    EXPECT_EQ(f.call("actualizar_solicitud", actualizar("S", "Error", 0, 0, 0)).error,
              "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace dorvex
