// Start-up: data folder, schema, migrations, failure texts.
#include "startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/db/schema.h"
#include "support/sat/solicitud_store.h"
#include "test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names(sqlite3* db, const char* type) {
    std::vector<std::string> out;
    auto st = Statement::prepare(db, std::string("SELECT name FROM sqlite_master WHERE type='") + type +
                                         "' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (*st->step()) out.push_back(*st->text(0));
    return out;
}

TEST(Startup, FreshFolderGetsTheWholeSchema) {
    TempDir dir;
    fs::path data = dir.path() / "a" / "b" / "com.dorvex.desktop";
    auto state = setup_step(data);
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(fs::exists(data / "dorvex.db"));
    sqlite3* db = (*state)->m_db.get();
    EXPECT_EQ(names(db, "table"),
              (std::vector<std::string>{"archivo_paquete", "base_concepto_cfdi", "cfdi", "cfdi_relacionado",
                                        "concepto_cfdi", "configuracion", "impuesto_cfdi", "lista_negra", "nomina_cfdi",
                                        "nomina_deduccion", "nomina_otro_pago", "nomina_percepcion", "pago_documento",
                                        "paquete_descarga", "solicitud_descarga"}));
    EXPECT_EQ(names(db, "index"),
              (std::vector<std::string>{"idx_base_concepto_cfdi_uuid", "idx_cfdi_estatus", "idx_cfdi_fecha",
                                        "idx_cfdi_relacionado_uuid", "idx_cfdi_rfc_emisor", "idx_cfdi_rfc_receptor",
                                        "idx_cfdi_tipo", "idx_concepto_cfdi_uuid", "idx_impuesto_cfdi_uuid",
                                        "idx_nomina_deduccion_uuid", "idx_nomina_otro_pago_uuid",
                                        "idx_nomina_percepcion_uuid", "idx_pago_doc", "idx_pago_documento_pago"}));
    // The columns the migrations add come last, in the order they were added.
    auto last =
        query_one(db,
                  "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('solicitud_descarga') "
                  "WHERE cid >= 11 ORDER BY cid)",
                  [](Statement& s) { return s.text(0); });
    EXPECT_EQ(*last, "destino_dir,codigo_estado_solicitud");
    EXPECT_EQ(*query_one(db, "PRAGMA journal_mode", [](Statement& s) { return s.text(0); }), "wal");
    EXPECT_EQ(*query_one(db, "PRAGMA foreign_keys", [](Statement& s) { return s.i64(0); }), 1);
    // A second process holding the database makes a call wait this long before "database is locked".
    EXPECT_EQ(*query_one(db, "PRAGMA busy_timeout", [](Statement& s) { return s.i64(0); }), 5000);
    ASSERT_TRUE(execute(
        db,
        "INSERT INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin) VALUES ('x','R','Emitidos','a','b')"));
    EXPECT_EQ(*query_one(db, "SELECT destino_dir FROM solicitud_descarga", [](Statement& s) { return s.text(0); }), "");
    // Children must name a stored CFDI.
    auto fk = execute(db, "INSERT INTO concepto_cfdi (uuid_cfdi) VALUES ('NOPE')");
    ASSERT_FALSE(fk);
    EXPECT_EQ(fk.error(), "FOREIGN KEY constraint failed");
}

TEST(Startup, EndsUnfinishedRequestsOlderThan72Hours) {
    TempDir dir;
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state) << state.error();
    sqlite3* db = (*state)->m_db.get();
    struct Row {
        const char* id;
        const char* estado;
        const char* created_at;
        const char* after;
    };
    const Row rows[] = {
        {"younger", "Pendiente", "2026-01-07 12:00:01", "Pendiente"},
        {"exactly72h", "Pendiente", "2026-01-07 12:00:00", "Pendiente"},
        {"older", "Pendiente", "2026-01-07 11:59:59", "Error"},
        {"verifying", "EnProceso", "2026-01-01 00:00:00", "Error"},
        {"downloading", "Descargando", "2026-01-01 00:00:00", "Error"},
        {"finished", "Terminada", "2026-01-01 00:00:00", "Terminada"},
        {"failed", "Error", "2026-01-01 00:00:00", "Error"},
        {"no-state", nullptr, "2026-01-01 00:00:00", nullptr},
    };
    for (const auto& r : rows)
        ASSERT_TRUE(
            execute(db,
                    "INSERT INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin, estado, created_at, "
                    "updated_at) VALUES (?1, 'R', 'Emitidos', 'a', 'b', ?2, ?3, 'u')",
                    r.id, r.estado ? std::optional<std::string>(r.estado) : std::nullopt, r.created_at));
    ASSERT_TRUE(end_stale_requests(db, "2026-01-10 12:00:00"));
    for (const auto& r : rows) {
        auto got = query_one(
            db, "SELECT coalesce(estado, 'NULL') || '/' || updated_at FROM solicitud_descarga WHERE id = ?1",
            [](Statement& s) { return s.text(0); }, r.id);
        EXPECT_EQ(*got, std::string(r.after ? r.after : "NULL") + "/u") << r.id;
    }
}

// Past 72 hours the SAT serves none of a request's packages: what was downloaded is kept, and
// the request ends as what it holds, or waits for the XMLs in its folder to be stored.
TEST(Startup, RequestsPast72HoursEndAsWhatTheirPackagesHold) {
    TempDir dir;
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state) << state.error();
    sqlite3* db = (*state)->m_db.get();
    struct Row {
        const char* id;
        const char* estado;
        const char* created_at;
        std::vector<std::pair<const char*, const char*>> paquetes;  // estado, motivo
        const char* after;
        std::vector<std::pair<const char*, const char*>> paquetes_after;
    };
    const std::string kX = "Paquete dañado o incompleto: x";
    const Row rows[] = {
        {"xmls-waiting",
         "Descargando",
         "2026-01-01 00:00:00",
         {{"Guardado", ""}, {"Descargado", ""}, {"Pendiente", ""}, {"Fallido", kX.c_str()}},
         "Incompleta",
         {{"Guardado", ""}, {"Descargado", ""}, {"Fallido", kPaqueteVencido}, {"Fallido", kPaqueteVencido}}},
        {"some-stored",
         "Incompleta",
         "2026-01-01 00:00:00",
         {{"Guardado", ""}, {"Fallido", kX.c_str()}},
         "Parcial",
         {{"Guardado", ""}, {"Fallido", kPaqueteVencido}}},
        {"all-stored",
         "Descargando",
         "2026-01-01 00:00:00",
         {{"Guardado", ""}, {"Guardado", ""}},
         "Terminada",
         {{"Guardado", ""}, {"Guardado", ""}}},
        {"none-stored",
         "Descargando",
         "2026-01-01 00:00:00",
         {{"Pendiente", ""}},
         "Error",
         {{"Fallido", kPaqueteVencido}}},
        // Closed by an earlier start with its XMLs still to store: open again, to store them.
        {"closed-with-xmls", "Error", "2026-01-01 00:00:00", {{"Descargado", ""}}, "Incompleta", {{"Descargado", ""}}},
        {"closed", "Error", "2026-01-01 00:00:00", {{"Fallido", kX.c_str()}}, "Error", {{"Fallido", kX.c_str()}}},
        {"ended",
         "Parcial",
         "2026-01-01 00:00:00",
         {{"Guardado", ""}, {"Fallido", kX.c_str()}},
         "Parcial",
         {{"Guardado", ""}, {"Fallido", kX.c_str()}}},
        {"younger", "Descargando", "2026-01-07 12:00:01", {{"Pendiente", ""}}, "Descargando", {{"Pendiente", ""}}},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(
            execute(db,
                    "INSERT INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin, estado, created_at, "
                    "updated_at) VALUES (?1, 'R', 'recibidos', 'a', 'b', ?2, ?3, 'u')",
                    r.id, r.estado, r.created_at));
        for (size_t i = 0; i < r.paquetes.size(); ++i)
            ASSERT_TRUE(execute(db,
                                "INSERT INTO paquete_descarga (id_solicitud, id_paquete, orden, estado, motivo) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)",
                                r.id, "P" + std::to_string(i + 1), static_cast<int64_t>(i + 1), r.paquetes[i].first,
                                r.paquetes[i].second));
    }
    // A second start finds nothing more to do.
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(end_stale_requests(db, "2026-01-10 12:00:00"));
        for (const auto& r : rows) {
            auto estado = query_one(
                db, "SELECT estado || '/' || updated_at FROM solicitud_descarga WHERE id = ?1",
                [](Statement& s) { return s.text(0); }, r.id);
            EXPECT_EQ(*estado, std::string(r.after) + "/u") << r.id;
            auto st = Statement::prepare(
                db, "SELECT estado, motivo FROM paquete_descarga WHERE id_solicitud = ?1 ORDER BY orden");
            ASSERT_TRUE(st->bind_all(std::string(r.id)));
            std::vector<std::pair<std::string, std::string>> got, want;
            while (*st->step()) got.emplace_back(*st->text(0), *st->text(1));
            for (const auto& [e, m] : r.paquetes_after) want.emplace_back(e, m);
            EXPECT_EQ(got, want) << r.id;
        }
    }
}

TEST(Startup, SecondStartKeepsDataAndEndsOldRequests) {
    TempDir dir;
    {
        auto state = setup_step(dir.path());
        ASSERT_TRUE(state) << state.error();
        AppHandle app{dir.path(), {}};
        CommandDispatcher d(**state, app);
        auto call = [&](const char* name, const Json& args) {
            bool ok = false;
            d.handle(name, dump_json(args), [&](bool o, std::string) { ok = o; });
            return ok;
        };
        for (const char* id : {"old", "young"})
            ASSERT_TRUE(call("guardar_solicitud", {{"id", id},
                                                   {"rfc", "EKU9003173C9"},
                                                   {"tipo", "emitidos"},
                                                   {"fechaInicio", "2026-01-01T00:00:00"},
                                                   {"fechaFin", "2026-01-31T23:59:59"},
                                                   {"destinoDir", "/tmp/x"}}));
        sqlite3* db = (*state)->m_db.get();
        ASSERT_TRUE(
            execute(db, "UPDATE solicitud_descarga SET created_at = datetime('now', '-73 hours') WHERE id = 'old'"));
        ASSERT_TRUE(execute(db, "INSERT INTO configuracion (clave, valor) VALUES ('k', 'v')"));
    }
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state) << state.error();
    sqlite3* db = (*state)->m_db.get();
    auto estado = [&](const char* id) {
        return *query_one(
            db, "SELECT estado FROM solicitud_descarga WHERE id = ?1", [](Statement& s) { return s.text(0); }, id);
    };
    EXPECT_EQ(estado("old"), "Error");
    EXPECT_EQ(estado("young"), "Pendiente");
    EXPECT_EQ(*query_one(db, "SELECT valor FROM configuracion", [](Statement& s) { return s.text(0); }), "v");
}

TEST(Startup, OldDatabaseGainsTheNewColumnsAndTables) {
    TempDir dir;
    {
        auto db = open_connection((dir.path() / "dorvex.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(exec_batch(
            db->get(),
            "CREATE TABLE solicitud_descarga (id TEXT PRIMARY KEY, rfc TEXT NOT NULL, tipo TEXT NOT NULL,"
            " fecha_inicio TEXT NOT NULL, fecha_fin TEXT NOT NULL, estado TEXT DEFAULT 'Pendiente',"
            " total_paquetes INTEGER DEFAULT 0, paquetes_descargados INTEGER DEFAULT 0,"
            " xmls_procesados INTEGER DEFAULT 0, created_at TEXT DEFAULT (datetime('now')),"
            " updated_at TEXT DEFAULT (datetime('now')));"
            "INSERT INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin) VALUES ('old','R','E','a','b');"
            "CREATE TABLE cfdi (uuid TEXT PRIMARY KEY, tipo TEXT NOT NULL, estatus TEXT, fecha TEXT, rfc_emisor TEXT,"
            " rfc_receptor TEXT);"
            "CREATE TABLE impuesto_cfdi (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid_cfdi TEXT NOT NULL REFERENCES"
            " cfdi(uuid), tipo TEXT NOT NULL, traslado_retencion TEXT NOT NULL, tasa REAL, importe REAL,"
            " base_impuesto REAL);"
            "INSERT INTO cfdi (uuid, tipo) VALUES ('U1', 'Ingreso');"
            "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa) VALUES ('U1','IVA','Traslado',0);"
            "CREATE TABLE nomina_percepcion (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid_cfdi TEXT NOT NULL REFERENCES"
            " cfdi(uuid), tipo_percepcion TEXT, concepto TEXT, importe_gravado REAL DEFAULT 0,"
            " importe_exento REAL DEFAULT 0);"
            "INSERT INTO nomina_percepcion (uuid_cfdi, tipo_percepcion) VALUES ('U1', '002');"
            "CREATE TABLE paquete_descarga (id_solicitud TEXT NOT NULL, id_paquete TEXT NOT NULL, orden INTEGER NOT"
            " NULL DEFAULT 0, estado TEXT NOT NULL DEFAULT 'Pendiente', xmls INTEGER NOT NULL DEFAULT 0, motivo TEXT"
            " NOT NULL DEFAULT '', updated_at TEXT DEFAULT (datetime('now')), PRIMARY KEY (id_solicitud, id_paquete));"
            "INSERT INTO paquete_descarga (id_solicitud, id_paquete, estado) VALUES ('other', 'P1', 'Fallido');"));
    }
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state) << state.error();
    sqlite3* db = (*state)->m_db.get();
    EXPECT_EQ(
        *query_one(db, "SELECT destino_dir || '|' || codigo_estado_solicitud FROM solicitud_descarga WHERE id='old'",
                   [](Statement& s) { return s.text(0); }),
        "|");
    // The old request reads like any other, with no packages known.
    auto pending = sat::pending_solicitud(db, "R");
    ASSERT_TRUE(pending) << pending.error();
    ASSERT_TRUE(pending->has_value());
    EXPECT_EQ((*pending)->id, "old");
    EXPECT_TRUE((*pending)->paquetes.empty());
    // A package recorded before the SAT's downloads were counted has none counted.
    EXPECT_EQ(*query_one(db, "SELECT descargas FROM paquete_descarga", [](Statement& s) { return s.i64(0); }), 0);
    // A tax line stored before the factor was kept has none: 0 % or exempt is not known for it.
    EXPECT_EQ(*query_one(db, "SELECT tipo_factor IS NULL FROM impuesto_cfdi", [](Statement& s) { return s.i64(0); }),
              1);
    // A payroll line stored before each kept its complement's type has none; the other payments'
    // table is there, empty.
    EXPECT_EQ(
        *query_one(db, "SELECT tipo_nomina IS NULL FROM nomina_percepcion", [](Statement& s) { return s.i64(0); }), 1);
    EXPECT_EQ(*query_one(db, "SELECT COUNT(*) FROM pragma_table_info('nomina_deduccion') WHERE name = 'tipo_nomina'",
                         [](Statement& s) { return s.i64(0); }),
              1);
    EXPECT_EQ(*query_one(db, "SELECT COUNT(*) FROM nomina_otro_pago", [](Statement& s) { return s.i64(0); }), 0);
    // The related CFDIs of the CFDIs stored before are not known: their table starts empty.
    EXPECT_EQ(*query_one(db, "SELECT COUNT(*) FROM cfdi_relacionado", [](Statement& s) { return s.i64(0); }), 0);
    // Started again, the migrations change nothing more.
    state->reset();
    state = setup_step(dir.path());
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*query_one((*state)->m_db.get(), "SELECT COUNT(*) FROM pragma_table_info('impuesto_cfdi')",
                         [](Statement& s) { return s.i64(0); }),
              8);
    EXPECT_EQ(*query_one((*state)->m_db.get(), "SELECT COUNT(*) FROM pragma_table_info('solicitud_descarga')",
                         [](Statement& s) { return s.i64(0); }),
              13);
    EXPECT_EQ(*query_one((*state)->m_db.get(), "SELECT COUNT(*) FROM pragma_table_info('nomina_percepcion')",
                         [](Statement& s) { return s.i64(0); }),
              7);
}

TEST(Startup, DatabaseWithoutChildIndexesGainsThemKeepingItsRows) {
    TempDir dir;
    {
        auto state = setup_step(dir.path());
        ASSERT_TRUE(state) << state.error();
        sqlite3* db = (*state)->m_db.get();
        ASSERT_TRUE(
            exec_batch(db,
                       "INSERT INTO cfdi (uuid, tipo) VALUES ('U1', 'Ingreso');"
                       "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion) VALUES ('U1','IVA','Traslado');"
                       "DROP INDEX idx_impuesto_cfdi_uuid; DROP INDEX idx_concepto_cfdi_uuid;"
                       "DROP INDEX idx_nomina_percepcion_uuid; DROP INDEX idx_nomina_deduccion_uuid;"
                       "DROP INDEX idx_pago_documento_pago; DROP INDEX idx_nomina_otro_pago_uuid;"
                       "DROP INDEX idx_cfdi_relacionado_uuid; DROP INDEX idx_base_concepto_cfdi_uuid;"));
        EXPECT_EQ(names(db, "index").size(), 6u);
    }
    auto state = setup_step(dir.path());
    ASSERT_TRUE(state) << state.error();
    sqlite3* db = (*state)->m_db.get();
    EXPECT_EQ(names(db, "index").size(), 14u);
    EXPECT_EQ(*query_one(db, "SELECT COUNT(*) FROM impuesto_cfdi WHERE uuid_cfdi = 'U1'",
                         [](Statement& s) { return s.i64(0); }),
              1);
    // The deletes of a re-import find the children through the index.
    auto plan = query_one(db, "EXPLAIN QUERY PLAN DELETE FROM impuesto_cfdi WHERE uuid_cfdi = 'U1'",
                          [](Statement& s) { return s.text(3); });
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_NE(plan->find("idx_impuesto_cfdi_uuid"), std::string::npos) << *plan;
}

TEST(Startup, FailureTexts) {
    TempDir dir;
    // A file where the data folder should be.
    std::ofstream(dir.path() / "blocked") << "x";
    auto blocked = setup_step(dir.path() / "blocked" / "com.dorvex.desktop");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Failed to setup app: error encountered during setup hook: Not a directory");

    // A file that is not a database.
    fs::create_directories(dir.path() / "junk");
    std::ofstream(dir.path() / "junk" / "dorvex.db") << std::string(4096, 'x');
    auto junk = setup_step(dir.path() / "junk");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error(), "No se pudo inicializar la base de datos: file is not a database");
}

TEST(Startup, DataDirFollowsXdg) {
    std::string old_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    std::string old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(resolve_data_dir()->string(), "/srv/data/com.dorvex.desktop");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/ana", 1);
    EXPECT_EQ(resolve_data_dir()->string(), "/home/ana/.local/share/com.dorvex.desktop");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(resolve_data_dir()->string(), "/home/ana/.local/share/com.dorvex.desktop");
    if (old_xdg.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

TEST(Startup, ClosingTheDatabaseBeforeARelaunchLeavesItCheckpointedAndLaterCommandsRefused) {
    testing::CoreFixture core;
    ASSERT_TRUE(core.call("set_config", Json{{"key", "xml_dir"}, {"value", "/home/u/xml"}}).ok);
    EXPECT_TRUE(std::filesystem::exists(core.data_dir() / "dorvex.db-wal"));
    close_database(core.state());
    EXPECT_FALSE(std::filesystem::exists(core.data_dir() / "dorvex.db-wal"));
    auto later = core.call("get_config", Json{{"key", "xml_dir"}});
    EXPECT_FALSE(later.ok);
    EXPECT_EQ(later.error, kPoisonedLock);
    // What was written before is in the file itself.
    EXPECT_EQ(testing::run_command("sqlite3 '" + (core.data_dir() / "dorvex.db").string() +
                                   "' \"SELECT valor FROM configuracion WHERE clave = 'xml_dir'\""),
              "/home/u/xml\n");
}

}  // namespace
}  // namespace dorvex
