// The loopback test bridge: the real router, set-up step and embedded page over HTTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "../cfdi_samples.h"
#include "../test_support.h"
#include "support/cfdi/cfdi_store.h"
#include "support/cfdi/cfdi_xml.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::BridgeProcess;
using testing::TempDir;

TEST(TestBridge, AnswersCommandsAndServesThePage) {
    TempDir dir;
    BridgeProcess bridge(dir.path());
    ASSERT_FALSE(bridge.url().empty());
    EXPECT_TRUE(fs::exists(dir.path() / "dorvex.db"));

    auto set = bridge.call("set_config", {{"key", "rfc_default"}, {"value", "AAA010101AAA"}});
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body, "null");
    auto get = bridge.call("get_config", {{"key", "rfc_default"}});
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "\"AAA010101AAA\"");
    EXPECT_EQ(get.content_type, "application/json");

    auto refused = bridge.call("get_config", {{"key", nullptr}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(parse_json(refused.body),
              "invalid args `key` for command `get_config`: invalid type: null, expected a string");

    auto unknown = bridge.call("Get_Config");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(parse_json(unknown.body), "Command Get_Config not found");
    // Host operations meet the window's access list first.
    auto host = bridge.call("plugin:nothing|here");
    EXPECT_EQ(parse_json(host.body), "Permission denied: plugin:nothing|here is not allowed on window main");
    // The update service runs for real; this bridge was given no update server.
    auto unconfigured = bridge.call("plugin:updater|check");
    EXPECT_EQ(unconfigured.status, 400);
    EXPECT_EQ(parse_json(unconfigured.body), "No hay servidor de actualizaciones configurado");

    auto page = bridge.get("");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page.body.find("<title>Dorvex</title>"), std::string::npos);
    EXPECT_EQ(bridge.get("index.html").body, page.body);
    EXPECT_EQ(bridge.get("../CMakeLists.txt").status, 404);
    EXPECT_EQ(bridge.get("nothing.js").status, 404);
    EXPECT_EQ(bridge.get("assets/gone-1234.js").status, 404);
    // A screen's address, loaded directly (a reload), is the page: its router shows the screen.
    for (const char* route : {"facturas", "facturas/x", "config?tab=1", "descarga#arriba", "no/existe/"}) {
        auto r = bridge.get(route);
        EXPECT_EQ(r.status, 200) << route;
        EXPECT_EQ(r.body, page.body) << route;
    }
}

// Writes `text` through the page's file-write operation; true when the host accepted it.
bool page_writes(const BridgeProcess& bridge, const fs::path& path, const std::string& base64) {
    return bridge.call("plugin:fs|write_file", {{"path", path.string()}, {"data", base64}}).status == 200;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(TestBridge, ThePageNeverWritesIntoTheDataFolderWhateverItsName) {
    TempDir dir;
    const fs::path home = fs::canonical(dir.path()) / "home", data = home / "datos" / "com.dorvex.desktop";
    const fs::path bound = home / "montaje", bound_cfdis = home / "cb";
    fs::create_directories(data / "cfdis" / "AAA010101AAA" / "2024" / "Enero");
    fs::create_directories(bound);
    fs::create_directories(bound_cfdis);
    // The data folder, and its download folder, mounted a second time inside the home folder.
    testing::BindMount mount(data, bound), mount_cfdis(data / "cfdis", bound_cfdis);
    ASSERT_TRUE(mount.made()) << mount.error();
    ASSERT_TRUE(mount_cfdis.made()) << mount_cfdis.error();
    // Also where the system has no /proc to read the mount table from.
    for (bool with_proc : {true, false}) {
        SCOPED_TRACE(with_proc ? "with /proc" : "without /proc");
        TempDir empty;
        std::optional<testing::BindMount> hidden;
        if (!with_proc) {
            hidden.emplace(empty.path(), "/proc");
            ASSERT_TRUE(hidden->made()) << hidden->error();
        }
        // LeakSanitizer ends the process with a fatal error where there is no /proc.
        const testing::BridgeOptions options{with_proc ? "" : DORVEX_PLAIN_BRIDGE_PATH, {}};
        {
            BridgeProcess bridge(data, {"--home", home.string()}, options);
            ASSERT_TRUE(bridge.call("set_config", {{"key", "rfc_default"}, {"value", "AAA010101AAA"}}).status == 200);
            for (const fs::path& p :
                 {data / "dorvex.db", data / "dorvex.db-wal", data / "nuevo.xlsx", data, bound / "dorvex.db",
                  bound / "nuevo.xlsx", bound, bound_cfdis / "AAA010101AAA" / "2024" / "Enero" / "planted.xml",
                  bound_cfdis / "planted.xml"}) {
                auto r = bridge.call("plugin:fs|write_file", {{"path", p.string()}, {"data", "eHh4"}});
                EXPECT_EQ(r.status, 400) << p;
                EXPECT_EQ(parse_json(r.body), "Permission denied: path not allowed: " + p.string());
            }
            EXPECT_FALSE(fs::exists(data / "nuevo.xlsx"));
            EXPECT_FALSE(fs::exists(data / "cfdis" / "AAA010101AAA" / "2024" / "Enero" / "planted.xml"));
            EXPECT_TRUE(page_writes(bridge, home / "datos" / "reporte.xlsx", "eHh4"));
        }
        // The next start finds its database whole.
        BridgeProcess again(data, {"--home", home.string()}, options);
        EXPECT_EQ(again.call("get_config", {{"key", "rfc_default"}}).body, "\"AAA010101AAA\"");
    }
}

TEST(TestBridge, AFolderFlippedToALinkOutsideWhileThePageWritesLeadsNoWriteOutside) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path()), home = root / "home", outside = root / "fuera";
    const fs::path docs = home / "docs", saved = home / "docs-real";
    fs::create_directories(docs);
    fs::create_directories(outside);
    BridgeProcess bridge(root / "datos", {"--home", home.string()});

    // Swaps the real folder for a link outside and back, until the writes are done.
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        // The pauses pace the attack; nothing here is a proof of timing.
        while (!done) {
            if (::rename(docs.c_str(), saved.c_str()) != 0) continue;
            if (::symlink(outside.c_str(), docs.c_str()) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ::unlink(docs.c_str());
            }
            ::rename(saved.c_str(), docs.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::string> accepted;
    for (int i = 0; i < 300; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        if (page_writes(bridge, docs / name, "eHh4")) accepted.push_back(name);
    }
    done = true;
    flipper.join();

    EXPECT_TRUE(names_in(outside).empty()) << names_in(outside).size() << " writes landed outside";
    // Every accepted write is in the real folder.
    std::set<std::string> inside = names_in(docs);
    for (const std::string& name : accepted) EXPECT_TRUE(inside.count(name)) << name;
}

TEST(TestBridge, StartRemovesOnlyStaleUpdateFilesBesideTheExecutable) {
    TempDir dir;
    const fs::path app = fs::canonical(dir.path()) / "app", exe = app / "dorvex";
    fs::create_directories(app);
    auto plant = [&](const std::string& name) { std::ofstream(app / name) << std::string(4096, 'x'); };
    std::ofstream(exe) << "#!/bin/sh\n";
    plant(".dorvex-update-a1B2c3");  // left by a killed install
    plant(".dorvex-update-Zz9Yy8");
    plant(".dorvex-update-abc");  // not the pattern
    plant(".dorvex-update-abcdef.bak");
    plant("dorvex-update-abcdef");
    plant(".dorvex-update-enuso");
    plant(".dorvex-update-en-uso");
    fs::create_directory(app / ".dorvex-update-carpet");
    fs::create_symlink(app / "dorvex-update-abcdef", app / ".dorvex-update-enlace");
    // Held locked by an install that is still running.
    plant(".dorvex-update-activo");
    int held = ::open((app / ".dorvex-update-activo").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::set<std::string> kept = {"dorvex",
                                  ".dorvex-update-abc",
                                  ".dorvex-update-abcdef.bak",
                                  "dorvex-update-abcdef",
                                  ".dorvex-update-enuso",
                                  ".dorvex-update-en-uso",
                                  ".dorvex-update-carpet",
                                  ".dorvex-update-enlace",
                                  ".dorvex-update-activo"};
    // Another user's file is not this user's to remove.
    if (::geteuid() == 0) {
        plant(".dorvex-update-ajeno1");
        ASSERT_EQ(::chown((app / ".dorvex-update-ajeno1").c_str(), 65534, 65534), 0);
        kept.insert(".dorvex-update-ajeno1");
    }

    BridgeProcess bridge(dir.path() / "datos", {"--update-exe", exe.string()});
    // The clean-up runs on the update worker before any update operation is answered.
    EXPECT_EQ(bridge.call("plugin:updater|check").status, 400);
    EXPECT_EQ(names_in(app), kept);
    ::close(held);
}

TEST(TestBridge, StartUpFailureEndsWithTheText) {
    TempDir dir;
    std::ofstream(dir.path() / "dorvex.db") << std::string(4096, 'x');
    int status = 0;
    std::string out =
        testing::run_command(std::string(DORVEX_BRIDGE_PATH) + " --data-dir " + dir.path().string() + " 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(out, "No se pudo inicializar la base de datos: file is not a database\n");
}

testing::BridgeOptions ordinary(const fs::path& stderr_file = {}) {
    testing::BridgeOptions o;
    o.stderr_file = stderr_file;
    o.ordinary_user = true;
    return o;
}

std::string read_only_notice(const fs::path& data, const std::string& cause) {
    return "Dorvex no puede escribir en la carpeta de datos " + data.string() + " (" + cause +
           "): puede consultar sus datos, pero ningún cambio se guardará hasta que se pueda escribir en ella.";
}

// The ways a data folder cannot be written, met by an ordinary user (also when the tests run as
// root): start-up says so once and why, what is stored can be read, every write is refused with
// that text, and once the folder or file can be written the next writes go through, with no
// restart. The start-up clean-up that writes waits for a store that can be written.
TEST(TestBridge, ADataFolderThatCannotBeWrittenIsReadAndWrittenAgainOnceItCan) {
    enum class Block { ReadOnlyMount, FolderWithoutWrite, FileWithoutWrite };
    struct Case {
        const char* name;
        Block block;
        bool killed;  // the last run was killed, leaving the journal files beside the database
        const char* cause;
    } cases[] = {
        {"clean close, read-only mount", Block::ReadOnlyMount, false, "sistema de archivos de solo lectura"},
        {"killed, read-only mount", Block::ReadOnlyMount, true, "sistema de archivos de solo lectura"},
        {"clean close, folder 555", Block::FolderWithoutWrite, false, "sin permiso de escritura en la carpeta"},
        {"clean close, dorvex.db 444", Block::FileWithoutWrite, false, "sin permiso de escritura en dorvex.db"},
        {"killed, dorvex.db 444", Block::FileWithoutWrite, true, "sin permiso de escritura en dorvex.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = fs::canonical(dir.path()), data = root / "datos", log = root / "stderr.txt";
        const fs::path lista = root / "lista.csv";
        std::ofstream(lista) << "RFC,NOMBRE,SITUACION\nAAA010101AAA,UNO,Definitivo\n";
        fs::create_directories(data);
        const Json solicitud = {{"id", "S-VIEJA"},          {"rfc", "AAA010101AAA"},
                                {"tipo", "emitidos"},       {"fechaInicio", "2024-01-01"},
                                {"fechaFin", "2024-01-31"}, {"destinoDir", "/x"}};
        auto estado = [&](const BridgeProcess& b) {
            auto h = b.command("obtener_historial_solicitudes", {{"rfc", "AAA010101AAA"}});
            return h.ok && h.value.size() == 1 ? h.value[0]["estado"].get<std::string>() : h.error;
        };
        {
            BridgeProcess first(data, {}, ordinary());
            ASSERT_TRUE(first.command("set_config", {{"key", "rfc_default"}, {"value", "AAA010101AAA"}}).ok);
            ASSERT_TRUE(first.command("guardar_solicitud", solicitud).ok);
            // Left unfinished 100 hours ago: the start-up clean-up ends it.
            auto db = open_connection((data / "dorvex.db").string(), SQLITE_OPEN_READWRITE);
            ASSERT_TRUE(db) << db.error();
            ASSERT_TRUE(execute(db->get(), "UPDATE solicitud_descarga SET created_at = datetime('now', '-100 hours')"));
            db->reset();
            if (c.killed) ::kill(first.pid(), SIGKILL);
        }
        EXPECT_EQ(fs::exists(data / "dorvex.db-wal"), c.killed);
        EXPECT_EQ(fs::exists(data / "dorvex.db-shm"), c.killed);

        std::optional<testing::BindMount> mount;
        if (c.block == Block::ReadOnlyMount) {
            mount.emplace(data, data);
            ASSERT_TRUE(mount->made()) << mount->error();
            ASSERT_TRUE(mount->set_read_only(true)) << mount->error();
        }
        if (c.block == Block::FolderWithoutWrite)
            fs::permissions(data, fs::perms::owner_write, fs::perm_options::remove);
        if (c.block == Block::FileWithoutWrite)
            fs::permissions(data / "dorvex.db", fs::perms::owner_write, fs::perm_options::remove);
        const std::string notice = read_only_notice(data, c.cause);
        {
            BridgeProcess bridge(data, {}, ordinary(log));
            EXPECT_EQ(testing::read_file(log), notice + "\n");
            EXPECT_EQ(bridge.command("get_config", {{"key", "rfc_default"}}).value, "AAA010101AAA");
            EXPECT_EQ(estado(bridge), "Pendiente");
            const std::pair<const char*, Json> writes[] = {
                {"set_config", {{"key", "rfc_default"}, {"value", "BBB010101BBB"}}},
                {"guardar_solicitud", solicitud},
                {"importar_lista_negra", {{"tipo", "69-B"}, {"csvPath", lista.string()}}},
            };
            for (const auto& [name, args] : writes) EXPECT_EQ(bridge.command(name, args).error, notice) << name;
            EXPECT_EQ(bridge.command("get_config", {{"key", "rfc_default"}}).value, "AAA010101AAA");

            // Writable again while the application runs: the next command opens the store for
            // writing, with the clean-up that waited, and the writes go through.
            if (c.block == Block::ReadOnlyMount) {
                ASSERT_TRUE(mount->set_read_only(false)) << mount->error();
            }
            if (c.block == Block::FolderWithoutWrite)
                fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
            if (c.block == Block::FileWithoutWrite)
                fs::permissions(data / "dorvex.db", fs::perms::owner_write, fs::perm_options::add);
            EXPECT_EQ(estado(bridge), "Error");
            for (const auto& [name, args] : writes) {
                auto written = bridge.command(name, args);
                EXPECT_TRUE(written.ok) << name << ": " << written.error;
            }
            EXPECT_EQ(bridge.command("get_config", {{"key", "rfc_default"}}).value, "BBB010101BBB");
            EXPECT_EQ(bridge.command("obtener_stats_listas").value.size(), 1u);
        }
        // Kept, and the next start has nothing to say.
        BridgeProcess again(data, {}, ordinary(log));
        EXPECT_EQ(testing::read_file(log), "");
        EXPECT_EQ(again.command("get_config", {{"key", "rfc_default"}}).value, "BBB010101BBB");
        EXPECT_TRUE(again.command("set_config", {{"key", "rfc_default"}, {"value", "CCC010101CCC"}}).ok);
    }
}

// Adds `n` CFDIs to the store `db`, numbered from `first`.
void add_cfdis(sqlite3* db, int first, int n) {
    std::vector<Cfdi> cfdis;
    for (int i = first; i < first + n; ++i) {
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "AAAAAAAA-0000-0000-0000-%012d", i);
        auto c = parsear_xml_string(testing::cfdi_xml(uuid));
        ASSERT_TRUE(c) << c.error();
        cfdis.push_back(std::move(*c));
    }
    auto stored = store_new_cfdis(db, cfdis);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_EQ(*stored, static_cast<uint64_t>(n));
}

SqlitePtr writer(const fs::path& data) {
    auto db = open_connection((data / "dorvex.db").string(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(db) << db.error();
    return db ? std::move(*db) : SqlitePtr();
}

// A clean store that this user can only read (a read-only mount of its folder, where it is read
// as immutable), which another program writes through a path where it can: every read answers
// the store as it is then, whether the writer has closed, has committed and stays open, or holds
// a transaction open; every backup answered done holds the same and is whole.
TEST(TestBridge, AStoreOnlyReadThatAnotherProgramWritesIsReadAsItIs) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path()), data = root / "datos", view = root / "vista";
    const fs::path log = root / "stderr.txt";
    fs::create_directories(data);
    fs::create_directories(view);
    {
        auto db = open_database(data);
        ASSERT_TRUE(db) << db.error();
        add_cfdis(db->get(), 0, 200);
    }
    ASSERT_FALSE(fs::exists(data / "dorvex.db-wal"));
    testing::BindMount mount(data, view);
    ASSERT_TRUE(mount.made()) << mount.error();
    ASSERT_TRUE(mount.set_read_only(true)) << mount.error();

    BridgeProcess bridge(view, {}, ordinary(log));
    const std::string notice = read_only_notice(view, "sistema de archivos de solo lectura");
    EXPECT_EQ(testing::read_file(log), notice + "\n");
    auto stored = [&] {
        auto a = bridge.command("obtener_cfdis");
        return a.ok ? std::to_string(a.value.size()) : a.error;
    };
    int backups = 0;
    auto backed_up = [&] {
        const fs::path copy = root / ("respaldo" + std::to_string(++backups) + ".db");
        auto a = bridge.command("respaldar_db", {{"destino", copy.string()}});
        if (!a.ok) return a.error;
        auto db = open_connection(copy.string(), SQLITE_OPEN_READONLY);
        if (!db) return db.error();
        auto check = query_one(db->get(), "PRAGMA integrity_check", [](Statement& s) { return s.text(0); });
        if (!check || *check != "ok") return check ? *check : check.error();
        auto n = query_one(db->get(), "SELECT count(*) FROM cfdi", [](Statement& s) { return s.i64(0); });
        return n ? std::to_string(*n) : n.error();
    };
    EXPECT_EQ(stored(), "200");
    EXPECT_EQ(backed_up(), "200");

    // Written and closed between two commands: its last connection copied the log into the file.
    {
        SqlitePtr w = writer(data);
        add_cfdis(w.get(), 200, 300);
    }
    ASSERT_FALSE(fs::exists(data / "dorvex.db-wal"));
    EXPECT_EQ(stored(), "500");
    EXPECT_EQ(backed_up(), "500");

    // Written again by a program that stays open, then in the middle of its next transaction.
    SqlitePtr w = writer(data);
    add_cfdis(w.get(), 500, 100);
    ASSERT_TRUE(exec_batch(w.get(), "BEGIN IMMEDIATE; DELETE FROM cfdi WHERE uuid LIKE '%-0000000005__'"));
    EXPECT_EQ(stored(), "600");
    EXPECT_EQ(backed_up(), "600");
    ASSERT_TRUE(exec_batch(w.get(), "COMMIT"));
    EXPECT_EQ(stored(), "500");
    EXPECT_EQ(backed_up(), "500");
    w.reset();
    EXPECT_EQ(stored(), "500");
    EXPECT_EQ(backed_up(), "500");
    EXPECT_EQ(bridge.command("set_config", {{"key", "k"}, {"value", "v"}}).error, notice);
    EXPECT_EQ(testing::read_file(log), notice + "\n");
}

// Journal files beside the store that are not its own: a hard link to another file of the user,
// another user's file that no one may write. Neither is changed; the store opens read-only,
// naming the file, and writes are refused with that notice.
TEST(TestBridge, JournalFilesThatAreNotTheStoresOwnAreLeftAloneAndNamed) {
    struct Case {
        const char* name;
        bool hard_link;  // else another user's, mode 444
    };
    std::vector<Case> cases = {{"hard link to another file", true}};
    // Only root can give a file to another user; the bridge still runs as an ordinary one.
    if (::geteuid() == 0) cases.push_back({"another user's, mode 444", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = fs::canonical(dir.path()), data = root / "datos", log = root / "stderr.txt";
        const fs::path shm = data / "dorvex.db-shm", other = root / "otro.txt";
        fs::create_directories(data);
        {
            BridgeProcess first(data, {}, ordinary());
            ASSERT_TRUE(first.command("set_config", {{"key", "rfc_default"}, {"value", "AAA010101AAA"}}).ok);
            // Killed: the journal files stay.
            if (!c.hard_link) ::kill(first.pid(), SIGKILL);
        }
        if (c.hard_link) {
            ASSERT_FALSE(fs::exists(shm));
            std::ofstream(other) << "mío";
            fs::permissions(other, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            ASSERT_EQ(::link(other.c_str(), shm.c_str()), 0);
        } else {
            ASSERT_TRUE(fs::exists(shm));
            ASSERT_EQ(::chown(shm.c_str(), 65534, 65534), 0);
            fs::permissions(shm, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        const std::string notice = read_only_notice(data, "sin permiso de escritura en dorvex.db-shm");
        {
            BridgeProcess bridge(data, {}, ordinary(log));
            EXPECT_EQ(testing::read_file(log), notice + "\n");
            EXPECT_EQ(bridge.command("get_config", {{"key", "rfc_default"}}).value, "AAA010101AAA");
            EXPECT_EQ(bridge.command("set_config", {{"key", "rfc_default"}, {"value", "BBB010101BBB"}}).error, notice);
            EXPECT_EQ(bridge.command("get_config", {{"key", "rfc_default"}}).value, "AAA010101AAA");
        }
        struct stat st {};
        ASSERT_EQ(::stat(shm.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        if (c.hard_link) {
            EXPECT_EQ(testing::read_file(other), "mío");
        }
        // The store's own journal file, once in its place, is used again.
        fs::remove(shm);
        BridgeProcess again(data, {}, ordinary(log));
        EXPECT_EQ(testing::read_file(log), "");
        EXPECT_TRUE(again.command("set_config", {{"key", "rfc_default"}, {"value", "BBB010101BBB"}}).ok);
    }
}

}  // namespace
}  // namespace dorvex
