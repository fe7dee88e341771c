// The stand-ins a store an earlier version wrote gets while it can only be read.
#include "support/db/schema.h"

#include <gtest/gtest.h>

#include "../../test_support.h"
#include "support/db/db.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;

Result<std::string> first_text(sqlite3* db, const std::string& sql) {
    return query_one(db, sql, [](Statement& s) { return s.text(0); });
}

// Read as immutable: the folder need not allow the journal index.
SqlitePtr read_only(const fs::path& file) {
    auto db = open_connection("file:" + file.string() + "?mode=ro&immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(*db) : SqlitePtr();
}

TEST(Schema, AnEarlierStoreOnlyReadAnswersAsOnceUpdatedOrSaysWhyNot) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "dorvex.db";
    {
        auto db = open_connection(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(apply_schema(db->get()));
        ASSERT_TRUE(exec_batch(db->get(),
                               "DROP TABLE cfdi_relacionado; ALTER TABLE solicitud_descarga DROP COLUMN destino_dir;"
                               "INSERT INTO solicitud_descarga (id, rfc, tipo, fecha_inicio, fecha_fin) "
                               "VALUES ('S', 'R', 'emitidos', 'a', 'b');"));
    }
    SqlitePtr db = read_only(file);
    ASSERT_TRUE(add_stand_ins(db.get()));
    // What the migrations would give: no relations known, the column's default, the same rowid.
    EXPECT_EQ(*first_text(db.get(), "SELECT count(*) || '' FROM cfdi_relacionado WHERE uuid_relacionado = 'U'"), "0");
    EXPECT_EQ(*first_text(db.get(), "SELECT '[' || destino_dir || ']' || rowid FROM solicitud_descarga"), "[]1");
    // Nothing of the store itself is hidden.
    EXPECT_EQ(*first_text(db.get(), "SELECT id FROM solicitud_descarga WHERE estado = 'Pendiente'"), "S");
    // Writes to them are refused like any other on the connection.
    set_write_refusal(db.get(), "solo lectura");
    for (const char* sql : {"INSERT INTO cfdi_relacionado (uuid_cfdi, uuid_relacionado) VALUES ('A', 'B')",
                            "UPDATE solicitud_descarga SET destino_dir = '/x'", "DELETE FROM cfdi_relacionado",
                            "UPDATE cfdi SET tipo = 'E'"})
        EXPECT_EQ(execute(db.get(), sql).error(), "solo lectura") << sql;
    // A name that even the stand-ins lack is answered in Spanish; other failures keep the engine's text.
    for (const char* sql : {"SELECT nada FROM cfdi", "SELECT 1 FROM tabla_nueva"})
        EXPECT_EQ(first_text(db.get(), sql).error(), kOlderStore) << sql;
    EXPECT_EQ(first_text(db.get(), "SELEC 1").error(), "near \"SELEC\": syntax error");

    // A store this version wrote needs none, and its failures stay the engine's.
    {
        auto made = open_connection((dir.path() / "actual.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(made && apply_schema(made->get()));
    }
    SqlitePtr current = read_only(dir.path() / "actual.db");
    ASSERT_TRUE(add_stand_ins(current.get()));
    EXPECT_EQ(*first_text(current.get(), "SELECT count(*) || '' FROM temp.sqlite_schema"), "0");
    EXPECT_EQ(first_text(current.get(), "SELECT nada FROM cfdi").error(), "no such column: nada");
}

// CFDI 3.2 payroll receipts stored as credit notes, as 'Egreso' by the last version or with the
// word as written by earlier ones: payroll whether the store is only read or started for
// writing, the credit notes and the other versions as they were, each row under its rowid.
TEST(Schema, CfdiThreeTwoPayrollStoredAsCreditNotesIsReadAsPayroll) {
    const char* rows =
        "INSERT INTO cfdi (uuid, tipo, version) VALUES ('P1', 'Egreso', '3.2'), ('P2', 'egreso', '3.2'), "
        "('E1', 'Egreso', '3.2'), ('E2', 'egreso', '3.2'), ('E3', 'Egreso', '3.3'), ('I1', 'ingreso', '3.2'), "
        "('N1', 'Nomina', '4.0');"
        "INSERT INTO nomina_cfdi (uuid_cfdi) VALUES ('P1'), ('P2'), ('E3'), ('I1'), ('N1');";
    const std::string read =
        "SELECT group_concat(x, ',') FROM (SELECT uuid || ' ' || tipo || ' ' || rowid AS x FROM cfdi ORDER BY uuid)";
    const std::string want = "E1 Egreso 3,E2 egreso 4,E3 Egreso 5,I1 ingreso 6,N1 Nomina 7,P1 Nomina 1,P2 Nomina 2";
    const struct {
        const char* name;
        const char* older;  // what an earlier version's store lacks
        const char* refusal;
    } cases[] = {
        {"this version's store", "", "no such column: nada"},
        {"an earlier version's", "DROP TABLE cfdi_relacionado; ALTER TABLE cfdi DROP COLUMN duplicado;", kOlderStore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path file = dir.path() / "dorvex.db";
        {
            auto db = open_connection(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            ASSERT_TRUE(db && apply_schema(db->get()));
            ASSERT_TRUE(exec_batch(db->get(), rows));
            ASSERT_TRUE(exec_batch(db->get(), c.older));
        }
        {
            SqlitePtr db = read_only(file);
            ASSERT_TRUE(add_stand_ins(db.get()));
            EXPECT_EQ(*first_text(db.get(), read), want);
            EXPECT_EQ(*first_text(db.get(), "SELECT count(*) || '' FROM cfdi WHERE tipo = 'Nomina'"), "3");
            EXPECT_EQ(*first_text(db.get(), "SELECT coalesce(duplicado, 'x') || '' FROM cfdi WHERE uuid = 'P2'"), "0");
            // Not refused as an earlier store for this alone.
            EXPECT_EQ(first_text(db.get(), "SELECT nada FROM cfdi").error(), c.refusal);
        }
        {
            auto db = open_connection(file.string(), SQLITE_OPEN_READWRITE);
            ASSERT_TRUE(db && apply_schema(db->get()));
            EXPECT_EQ(*first_text(db->get(), read), want);
        }
        // Once mended, reading it again needs nothing for them.
        SqlitePtr db = read_only(file);
        ASSERT_TRUE(add_stand_ins(db.get()));
        EXPECT_EQ(*first_text(db.get(), "SELECT count(*) || '' FROM temp.sqlite_schema WHERE sql LIKE '%Nomina%'"),
                  "0");
        EXPECT_EQ(*first_text(db.get(), read), want);
    }
}

}  // namespace
}  // namespace dorvex
