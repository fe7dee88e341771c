// The shared state: a store that can only be read, read as immutable while another program
// writes it through a path where it can.
#include "app_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/db/backup.h"
#include "test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

int64_t count(sqlite3* db) {
    auto n = query_one(db, "SELECT count(*) FROM configuracion", [](Statement& s) { return s.i64(0); });
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
}

// Adds `n` settings through a connection of its own, closed after: its last connection copies
// the log into the file.
void write_settings(const fs::path& data, int first, int n) {
    auto db = open_connection((data / kDbFileName).string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db) << db.error();
    for (int i = first; i < first + n; ++i)
        ASSERT_TRUE(execute(db->get(), "INSERT INTO configuracion (clave, valor) VALUES (?1, ?2)",
                            "k" + std::to_string(i), std::string(2000, 'v')));
}

// A clean store of `data` seen read-only at `view` (a read-only mount), opened as start-up does.
struct ReadOnlyView {
    TempDir dir;
    fs::path data = fs::canonical(dir.path()) / "datos", view = fs::canonical(dir.path()) / "vista";
    std::optional<testing::BindMount> mount;
    std::unique_ptr<AppState> state;

    ReadOnlyView() {
        fs::create_directories(data);
        fs::create_directories(view);
        EXPECT_TRUE(open_database(data));
        write_settings(data, 0, 100);
        mount.emplace(data, view);
        EXPECT_TRUE(mount->made()) << mount->error();
        EXPECT_TRUE(mount->set_read_only(true)) << mount->error();
    }
    void open() {
        auto store = open_store(view);
        ASSERT_TRUE(store) << store.error();
        state = std::make_unique<AppState>(std::move(store->db), view, store->read_only_notice);
        state->m_stamp = store->stamp;
        state->m_immutable = store->immutable;
    }
};

// What was read under one lock while the file changed is never answered: the lock marks the
// command, which the dispatcher answers with the Spanish text; the next command reads the store
// as it is now. A backup checks before its copy replaces anything.
TEST(AppState, AStoreReadAsImmutableThatChangesUnderACommandIsNotServed) {
    ReadOnlyView store;
    store.open();
    ASSERT_TRUE(store.state->m_immutable);
    {
        auto lock = DbLock::acquire(*store.state);
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_EQ(count(lock->db()), 100);
    }
    EXPECT_FALSE(take_store_changed());
    {
        auto lock = DbLock::acquire(*store.state);
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_EQ(count(lock->db()), 100);
        write_settings(store.data, 100, 50);
    }
    EXPECT_TRUE(take_store_changed());
    EXPECT_FALSE(take_store_changed());
    {
        auto lock = DbLock::acquire(*store.state);
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_EQ(count(lock->db()), 150);
    }
    EXPECT_FALSE(take_store_changed());

    // Written between the copy and its check: the earlier backup stays, nothing is left beside it.
    const fs::path backup = store.dir.path() / "respaldo.db";
    std::ofstream(backup) << "anterior";
    {
        auto lock = DbLock::acquire(*store.state);
        ASSERT_TRUE(lock) << lock.error();
        auto whole = [&]() -> Status {
            write_settings(store.data, 150, 50);
            if (lock->store_changed()) return fail(kBackupStoreChanged);
            return ok_status();
        };
        auto r = backup_database(lock->db(), store.view / kDbFileName, backup, whole);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("Error al respaldar: ") + kBackupStoreChanged);
    }
    // The command answered for it itself.
    EXPECT_FALSE(take_store_changed());
    EXPECT_EQ(testing::read_file(backup), "anterior");
    EXPECT_EQ(std::distance(fs::directory_iterator(store.dir.path()), fs::directory_iterator()), 3);
    AppHandle app{store.view, {}};
    CommandDispatcher dispatcher(*store.state, app);
    std::string answer;
    dispatcher.handle("respaldar_db", dump_json(Json{{"destino", backup.string()}}),
                      [&](bool ok, std::string body) { answer = ok ? body : parse_json(body).get<std::string>(); });
    EXPECT_EQ(answer, "null");
    auto copy = open_connection(backup.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(count(copy->get()), 200);
}

// A log that holds changes, beside a store that can only be read and whose journal index cannot
// be made: read without it, the store would lack them. It is refused in Spanish.
TEST(AppState, ALogWithChangesThatCannotBeReadIsNotReadAround) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path()), source = root / "fuente", data = root / "datos";
    fs::create_directories(source);
    fs::create_directories(data);
    ASSERT_TRUE(open_database(source));
    auto writer = open_connection((source / kDbFileName).string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(execute(writer->get(), "INSERT INTO configuracion (clave, valor) VALUES ('k', 'v')"));
    // The store and its log as a killed writer leaves them, without the index.
    for (const char* name : {"dorvex.db", "dorvex.db-wal"}) fs::copy_file(source / name, data / name);
    ASSERT_GT(fs::file_size(data / "dorvex.db-wal"), 0u);
    testing::BindMount mount(data, data);
    ASSERT_TRUE(mount.made()) << mount.error();
    ASSERT_TRUE(mount.set_read_only(true)) << mount.error();
    auto store = open_store(data);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), kStoreBeingWritten);
}

}  // namespace
}  // namespace dorvex
