/*
 * Checks which file paths, links and operations an access list lets a window use. Before each test
 * the fixture builds a temporary home with hidden folders and symbolic links, plus a folder
 * outside it. Each test then makes its own list, because picks from a dialog widen the list they
 * are made on. The tests on the application's own folders also mount those folders at second paths
 * and ask the same questions with and without the mount table. They need a system that permits
 * such mounts.
 */
#include "support/host/access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <optional>

#include "../../test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class AccessListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder may itself be reached through a link, so it is resolved first;
        // otherwise the expected paths would not equal the resolved ones that the checks return.
        home = fs::canonical(dir.path()) / "home";
        outside = fs::canonical(dir.path()) / "media" / "usb";
        for (const fs::path& p : {home / "Documentos" / "x", home / ".ssh", home / "a" / ".cache", outside / "sub",
                                  home / "picked" / "deep"})
            fs::create_directories(p);
        // Three links that leave the scope from inside it: one to the root, one to the outside
        // folder and one to a file in a hidden folder. The last target is never created, so a
        // dangling link has to be followed too.
        fs::create_directory_symlink("/", home / "raiz");
        fs::create_directory_symlink(outside, home / "usb");
        fs::create_symlink(home / ".ssh" / "id", home / "enlace.txt");
    }
    // The last member, empty here, holds the application's own folders; the mount tests fill it
    // in.
    AccessList list() { return AccessList(app_manifest(), "main", {home, home / "Documentos", {}, {}, {}}); }

    TempDir dir;
    fs::path home, outside;
};

// `base` followed by folder names "a" and a final "x", `length` bytes in all.
std::string long_path(const fs::path& base, size_t length) {
    // `length` must be greater than the size of `base`, or the unsigned subtraction wraps round.
    const size_t start = base.string().size();
    std::string p = base.string() + std::string(length - start, 'a');
    // Every second byte becomes a separator, so each name stays tiny and only the total length is
    // tested. With base "/home" and length 10 the slashes go to positions 5 and 7, giving
    // "/home/a/ax". The bound keeps the last byte from being a separator.
    for (size_t i = start; i + 1 < length; i += 2) p[i] = '/';
    p.back() = 'x';
    return p;
}

// Runs `check` with the mount table, then again with /proc hidden, as a system without it is.
void with_and_without_mount_table(const std::function<void()>& check) {
    {
        SCOPED_TRACE("with /proc/self/mountinfo");
        check();
    }
    // Declared before the mount so that it is destroyed after it.
    TempDir empty;
    testing::BindMount hidden(empty.path(), "/proc");
    ASSERT_TRUE(hidden.made()) << hidden.error();
    // Without this, a mount that hid nothing would let the second run pass as a mere repeat of the
    // first. A failed assertion returns from this helper only, not from the test that called it.
    ASSERT_FALSE(fs::exists("/proc/self/mountinfo"));
    SCOPED_TRACE("without /proc");
    check();
}

TEST_F(AccessListTest, WritesInsideTheScopeAndNothingElse) {
    AccessList a = list();
    // A folder that does not exist yet, such as "nuevo", does not prevent a write. Paths with ".."
    // or a link are judged by where they end up: "raiz/etc/x" is really "/etc/x". PATH_MAX counts
    // the terminating NUL, so the longest usable path has one byte less.
    struct Case {
        std::string path;
        bool allowed;
        const char* error = nullptr;  // the refusal when not "path not allowed"
    } cases[] = {
        {(home / "a.xlsx").string(), true},
        {(home / "Documentos" / "x" / "y.txt").string(), true},
        {(home / "nuevo" / "z.txt").string(), true},
        {home.string(), true},
        {(home / ".ssh" / "k").string(), false},
        {(home / ".bashrc").string(), false},
        {(home / "a" / ".cache" / "x").string(), false},
        {(home / "a" / ".." / ".." / "etc" / "passwd").string(), false},
        {(home / "Documentos" / ".." / ".ssh" / "k").string(), false},
        {(home / "raiz" / "etc" / "x").string(), false},
        {(home / "usb" / "r.xlsx").string(), false},
        {(home / "enlace.txt").string(), false},
        {"a.xlsx", false},
        {"", false},
        {(outside / "r.xlsx").string(), false},
        {"/etc/x", false},
        // The longest path the system takes; past it, refused before any work is done on it.
        {long_path(home, PATH_MAX - 1), true},
        {long_path(home, PATH_MAX), false, "File name too long"},
        {long_path(home, 16 << 20), false, "File name too long"},
    };
    for (const auto& c : cases) {
        auto r = a.check_write(c.path);
        // The path is cut in the message because one case is 16 MiB long.
        EXPECT_EQ(bool(r), c.allowed) << c.path.substr(0, 200);
        // The error is read only when there is one; a write wrongly allowed has already been
        // reported above.
        if (!c.allowed && !r) {
            // The refusal repeats the path as the caller gave it, not as resolved.
            EXPECT_EQ(r.error(), c.error ? c.error : "Permission denied: path not allowed: " + c.path);
        }
    }
}

TEST_F(AccessListTest, WritesGoToTheResolvedPath) {
    AccessList a = list();
    // The folder "x" exists, so "x/.." is Documentos and the result is the plain path to b.txt.
    // Callers that write to the returned path use the one that was checked.
    auto r = a.check_write((home / "Documentos" / "x" / ".." / "b.txt").string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, home / "Documentos" / "b.txt");
}

TEST_F(AccessListTest, RefusesPathsWithANulByte) {
    AccessList a = list();
    // The explicit length 3 keeps the NUL in the string; without it the literal would end there
    // and add nothing. System calls stop at the NUL, so they would act on "a.txt" and not on the
    // full text that was checked.
    std::string p = (home / "a.txt").string() + std::string("\0/x", 3);
    EXPECT_FALSE(a.check_write(p));
}

TEST_F(AccessListTest, DialogPicksJoinTheAllowList) {
    AccessList a = list();
    std::string file = (outside / "r.xlsx").string();
    EXPECT_FALSE(a.check_write(file));
    a.allow_picked_file(file);
    EXPECT_TRUE(a.check_write(file));
    // A picked file grants that one path, not its folder.
    EXPECT_FALSE(a.check_write((outside / "otro.xlsx").string()));
    // Reached through a symbolic link, the picked file is the same file.
    EXPECT_TRUE(a.check_write((home / "usb" / "r.xlsx").string()));

    // A picked folder: itself and the entries directly inside, not deeper, not hidden.
    a.allow_picked_folder(outside.string());
    EXPECT_TRUE(a.check_write((outside / "otro.xlsx").string()));
    EXPECT_FALSE(a.check_write((outside / "sub" / "x.xlsx").string()));
    EXPECT_FALSE(a.check_write((outside / ".oculto").string()));

    // A hidden file that the user picked in the save dialog is the user's choice.
    std::string hidden = (home / ".ssh" / "copia.txt").string();
    // The fixture's ".ssh" is refused by default, so only the pick can make this write allowed.
    a.allow_picked_file(hidden);
    EXPECT_TRUE(a.check_write(hidden));
}

TEST_F(AccessListTest, TheApplicationsOwnFoldersAreNeverWrittenWhateverTheirNames) {
    // Data and cache folders that are not hidden, as a non-default XDG_DATA_HOME makes them.
    const fs::path data = home / "datos" / "com.dorvex.desktop", cache = home / "cache" / "com.dorvex.desktop";
    // The folder levels below the download folder, so that paths deep inside a mounted copy are
    // tried as well.
    const fs::path month = fs::path("AAA010101AAA") / "2024" / "Enero";
    fs::create_directories(data / "webview");
    fs::create_directories(data / "cfdis" / month);
    fs::create_directory_symlink(data, home / "atajo");
    // Mounted a second time at other paths: the data folder, the folder above it, its download
    // folder (also at a name with a space, which the mount table writes "c\040b"), and a folder
    // of the user's that has nothing to do with it.
    const fs::path bound = home / "montaje", bound_above = home / "montaje-arriba", bound_cfdis = home / "cb",
                   bound_space = home / "c b", bound_docs = home / "docs-montaje";
    // A mount point has to exist before anything is mounted on it.
    for (const fs::path& p : {bound, bound_above, bound_cfdis, bound_space, bound_docs}) fs::create_directories(p);
    // Resolving links does not undo a bind mount: "montaje/dorvex.db" stays a path under home
    // although it is the database itself. The list has to recognise the folder by other means. As
    // locals of the test, the mounts are destroyed before the fixture's temporary folder.
    testing::BindMount mount(data, bound), mount_above(home / "datos", bound_above),
        mount_cfdis(data / "cfdis", bound_cfdis), mount_space(data / "cfdis", bound_space),
        mount_docs(home / "Documentos", bound_docs);
    for (const testing::BindMount* m : {&mount, &mount_above, &mount_cfdis, &mount_space, &mount_docs})
        ASSERT_TRUE(m->made()) << m->error();
    AccessList a(app_manifest(), "main", {home, home / "Documentos", {}, {}, {data, cache}});
    // Both picks would normally grant access; the cases below show that the ban on the
    // application's folders wins over them.
    a.allow_picked_file((data / "dorvex.db").string());
    a.allow_picked_folder(data.string());
    // "com.dorvex.desktop.xlsx" starts with the data folder's name but lies beside it, so names
    // must be compared whole. The folder "nuevo" and the cache folder do not exist, so a refusal
    // cannot depend on the parent being there.
    struct Case {
        fs::path path;
        bool allowed;
    } cases[] = {
        {data / "dorvex.db", false},
        {data / "dorvex.db-wal", false},
        {data, false},
        {data / "webview" / "x", false},
        {cache / "webview" / "y", false},
        {home / "atajo" / "dorvex.db", false},
        {home / "datos" / "com.dorvex.desktop.xlsx", true},
        {home / "datos" / "otro.xlsx", true},
        {bound / "dorvex.db", false},
        {bound / "webview" / "x", false},
        {bound, false},
        {bound_above / "com.dorvex.desktop" / "dorvex.db", false},
        {bound_above / "com.dorvex.desktop" / "cfdis" / month / "planted.xml", false},
        {bound_above / "otro.xlsx", true},
        {bound_cfdis / month / "planted.xml", false},
        {bound_cfdis / "planted.xml", false},
        {bound_cfdis / "AAA010101AAA" / "nuevo" / "planted.xml", false},
        {bound_cfdis, false},
        {bound_space / month / "planted.xml", false},
        {bound_space, false},
        {bound_docs / "x" / "r.xlsx", true},
    };
    // The list is made before /proc is hidden, and the same one answers both runs.
    with_and_without_mount_table([&] {
        for (const auto& c : cases) EXPECT_EQ(bool(a.check_write(c.path.string())), c.allowed) << c.path;
    });
}

TEST_F(AccessListTest, AMountAtOrAboveTheDataFolderLeavesTheRestOfTheScopeWritable) {
    const fs::path month = fs::path("AAA010101AAA") / "2024" / "Enero";
    const fs::path bound = home / "montaje", bound_cfdis = home / "cb";
    fs::create_directories(bound);
    fs::create_directories(bound_cfdis);
    // The data folder on a file system of its own (a partition or tmpfs mounted at it), and
    // below a mount point whose name holds a space, which the mount table writes "mis\040datos".
    for (bool own_file_system : {true, false}) {
        SCOPED_TRACE(own_file_system ? "a file system of its own" : "below a mount named with a space");
        const fs::path above = home / (own_file_system ? "datos" : "mis datos"), data = above / "com.dorvex.desktop";
        // The two turns build different kinds of mount, so the object is constructed in place in
        // either branch. It is declared before the second mounts and therefore destroyed after
        // them, at the end of each turn.
        std::optional<testing::BindMount> at;
        if (own_file_system) {
            fs::create_directories(data);
            // Mounted on the still empty folder; the download folders are made afterwards so that
            // they land on the new file system and are not covered by it.
            at.emplace(testing::BindMount::Tmpfs{}, data);
        } else {
            fs::create_directories(above);
            fs::create_directories(dir.path() / "almacen");
            // Here the mount is on the parent, so the data folder is an ordinary folder inside a
            // mounted one.
            at.emplace(dir.path() / "almacen", above);
        }
        ASSERT_TRUE(at->made()) << at->error();
        fs::create_directories(data / "cfdis" / month);
        // Both turns use the same two mount points, so the mounts must end with the turn.
        testing::BindMount mount(data, bound), mount_cfdis(data / "cfdis", bound_cfdis);
        ASSERT_TRUE(mount.made()) << mount.error();
        ASSERT_TRUE(mount_cfdis.made()) << mount_cfdis.error();
        AccessList a(app_manifest(), "main", {home, home / "Documentos", {}, {}, {data}});
        // The file beside the data folder is the close case: in the second turn it shares the
        // mount with the data folder and must still be writable.
        struct Case {
            fs::path path;
            bool allowed;
        } cases[] = {
            // Exports elsewhere, also beside the data folder.
            {home / "a.xlsx", true},
            {home / "Documentos" / "x" / "y.txt", true},
            {above / "otro.xlsx", true},
            // The data folder, however it is reached.
            {data / "dorvex.db", false},
            {bound / "dorvex.db", false},
            {bound_cfdis / month / "planted.xml", false},
            {bound_cfdis, false},
        };
        with_and_without_mount_table([&] {
            for (const auto& c : cases) EXPECT_EQ(bool(a.check_write(c.path.string())), c.allowed) << c.path;
        });
    }
}

TEST_F(AccessListTest, LinksOpenOnlyWithTheFourSchemes) {
    AccessList a = list();
    // The scheme is matched without regard to case. An empty text, an empty scheme as in ":x" and
    // a path with no scheme are all refused.
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://www.sat.gob.mx/", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:a@b.mx", true},
        {"tel:+525555555555", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://x", false},
        {"dorvex://localhost/", false},
        {"", false},
        {":x", false},
        {"/relative", false},
    };
    for (const auto& c : cases) EXPECT_EQ(a.url_allowed(c.url), c.allowed) << c.url;
}

TEST_F(AccessListTest, GrantsTheListedOperationsOnlyToItsWindow) {
    AccessList a = list();
    for (const char* op : {"dialog|open", "dialog|save", "dialog|confirm", "dialog|message", "fs|write_file",
                           "app|version", "process|restart", "opener|open_url"})
        EXPECT_TRUE(a.grants(op)) << op;
    for (const char* op : {"window|close", "fs|read_file", "fs|remove", "fs|read_dir", "shell|execute", "x"})
        EXPECT_FALSE(a.grants(op)) << op;
    // The manifest and home are the same and only the window name differs, so the refusals that
    // follow come from the name: both operations and writes under home are tied to the window.
    AccessList other(app_manifest(), "otra", {home, {}, {}, {}, {}});
    EXPECT_FALSE(other.grants("app|version"));
    EXPECT_FALSE(other.check_write((home / "a.txt").string()));
    // The message puts "plugin:" before the operation name, which callers pass without it.
    EXPECT_EQ(operation_refused("window|close", "main"),
              "Permission denied: plugin:window|close is not allowed on window main");
}

}  // namespace
}  // namespace dorvex
