// parsear_xml and parsear_directorio through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "../cfdi_samples.h"
#include "../test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::cfdi_xml;
using testing::CoreFixture;
using testing::TempDir;
using testing::write_text;

// Collapses equal UUIDs, so a caller that cares about duplicates must also check the size of the
// list itself.
std::set<std::string> uuids_of(const Json& list) {
    std::set<std::string> out;
    for (const auto& c : list) out.insert(c["uuid"].get<std::string>());
    return out;
}

// Each entry differs from a good CFDI in one main respect, and the UUIDs in the files differ
// except where a duplicate is wanted, so an unexpected UUID in the result points to the file that
// slipped through.
TEST(XmlParser, FolderTakesOnlyRegularXmlFiles) {
    CoreFixture core;
    TempDir dir;
    const fs::path d = dir.path();
    write_text(d / "a.xml", cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a"));
    // The extension match is case-sensitive: this UUID is absent from the expected set although
    // the content is a full sample.
    write_text(d / "b.XML", cfdi_xml("bbbbbbbb-0000-0000-0000-00000000000b"));
    write_text(d / "c.xml.bak", cfdi_xml("cccccccc-0000-0000-0000-00000000000c"));
    // A name that is only ".xml" has an empty extension under std::filesystem rules, because the
    // leading dot makes it a hidden file's stem.
    write_text(d / ".xml", cfdi_xml("dddddddd-0000-0000-0000-00000000000d"));
    write_text(d / "d.txt", cfdi_xml("eeeeeeee-0000-0000-0000-00000000000e"));
    // A directory with a matching name is neither parsed nor descended into, so the UUID of
    // inner.xml must not appear.
    fs::create_directory(d / "e.xml");
    write_text(d / "e.xml" / "inner.xml", cfdi_xml("ffffffff-0000-0000-0000-00000000000f"));
    // The byte E9 is é in Latin-1 but is not valid UTF-8 before a quote; the markup around it is
    // well formed.
    write_text(d / "f.xml", "<a Nombre=\"Jos\xE9\"><tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"latin1\"/></a>");
    write_text(d / "g.xml", cfdi_xml("99999999-0000-0000-0000-000000000009").substr(0, 300));
    write_text(d / "h.xml", cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a"));
    // A UTF-8 byte order mark ahead of the document must not stop it from being parsed.
    write_text(d / "i.xml", "\xEF\xBB\xBF" + cfdi_xml("11111111-0000-0000-0000-000000000001"));
    write_text(d / "j.xml", "<nota>no es un CFDI</nota>");
    // Neither a FIFO nor a device is ever read: reading either would block or never end.
    ASSERT_EQ(::mkfifo((d / "p.xml").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", d / "z.xml");
    // Links are judged by their target: this one leads to a regular file and counts, while z.xml
    // leads to a device and does not.
    fs::create_symlink(d / "i.xml", d / "link.xml");

    auto a = core.call("parsear_directorio", {{"dirPath", d.string()}});
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(a.value.is_array());
    EXPECT_EQ(a.value.size(), 4u);  // a, h (same UUID as a), i, and the link to i
    // Four entries shrink to two UUIDs here, and the lower-case "aaaaaaaa-..." written to disk
    // comes back in upper case.
    EXPECT_EQ(uuids_of(a.value),
              (std::set<std::string>{"AAAAAAAA-0000-0000-0000-00000000000A", "11111111-0000-0000-0000-000000000001"}));
    for (const auto& c : a.value) EXPECT_EQ(c["estatus"], "Vigente");
}

TEST(XmlParser, FolderFailures) {
    CoreFixture core;
    TempDir dir;
    auto missing = core.call("parsear_directorio", {{"dirPath", (dir.path() / "nope").string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "Directorio no encontrado: " + (dir.path() / "nope").string());

    write_text(dir.path() / "file.xml", "<a/>");
    auto file = core.call("parsear_directorio", {{"dirPath", (dir.path() / "file.xml").string()}});
    EXPECT_FALSE(file.ok);
    EXPECT_EQ(file.error, "Not a directory");

    fs::create_directory(dir.path() / "empty");
    // The trailing slash must be accepted, and a folder without files is a success with an empty
    // array, not an error or null.
    auto empty = core.call("parsear_directorio", {{"dirPath", (dir.path() / "empty").string() + "/"}});
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, Json::array());

    auto no_arg = core.call("parsear_directorio", Json::object());
    EXPECT_EQ(no_arg.error,
              "invalid args `dirPath` for command `parsear_directorio`: command parsear_directorio missing required "
              "key dirPath");
}

TEST(XmlParser, OneFile) {
    CoreFixture core;
    TempDir dir;
    const fs::path d = dir.path();
    write_text(d / "ok.xml", "\xEF\xBB\xBF" + cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a"));
    write_text(d / "latin1.xml", "<a Nombre=\"Jos\xE9\"/>");
    write_text(d / "nota.xml", "<nota>no es un CFDI</nota>");
    // The sample has to be longer than 1500 bytes: substr would return a shorter one whole, and
    // the parse error expected below would not occur.
    write_text(d / "cut.xml", cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a").substr(0, 1500));
    // Opening a FIFO for reading normally blocks until a writer appears, so a regression here
    // shows up as a hang rather than a failed check.
    ASSERT_EQ(::mkfifo((d / "fifo.xml").c_str(), 0600), 0);

    auto ok = core.call("parsear_xml", {{"xmlPath", (d / "ok.xml").string()}});
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.value["uuid"], "AAAAAAAA-0000-0000-0000-00000000000A");
    EXPECT_EQ(ok.value["estatus"], "Vigente");
    // XML does not allow a bare & in text or attributes, so this value also shows that the escaped
    // form is decoded.
    EXPECT_EQ(ok.value["nombre_receptor"], "PUBLICO & GENERAL");
    EXPECT_EQ(ok.value["conceptos"].size(), 2u);
    EXPECT_EQ(ok.value["impuestos"].size(), 2u);

    // An empty file name stands for the temporary directory itself, passed with a trailing slash.
    struct Case {
        std::string file;
        std::string error;
    };
    // The first four cases fail while reading and name the path; nota.xml is read and parsed, and
    // fails only for want of a UUID.
    const Case cases[] = {
        {"missing.xml", "No se pudo leer " + (d / "missing.xml").string() + ": No such file or directory"},
        {"latin1.xml", "No se pudo leer " + (d / "latin1.xml").string() + ": stream did not contain valid UTF-8"},
        {"fifo.xml", "No se pudo leer " + (d / "fifo.xml").string() + ": not a regular file"},
        {"", "No se pudo leer " + d.string() + "/: Is a directory"},
        {"nota.xml", "El XML no contiene un UUID válido (¿es un CFDI?)"},
    };
    for (const auto& c : cases) {
        std::string path = c.file.empty() ? d.string() + "/" : (d / c.file).string();
        auto r = core.call("parsear_xml", {{"xmlPath", path}});
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_EQ(r.error, c.error);
    }
    auto cut = core.call("parsear_xml", {{"xmlPath", (d / "cut.xml").string()}});
    EXPECT_FALSE(cut.ok);
    // Only the prefix is compared, since the rest is the parser's own wording and depends on where
    // the cut falls.
    EXPECT_TRUE(cut.error.starts_with("Error parseando XML: ")) << cut.error;
}

TEST(XmlParser, OversizeFilesAreRefusedBeforeBeingRead) {
    CoreFixture core;
    TempDir dir;
    const fs::path d = dir.path();
    write_text(d / "a.xml", cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a"));
    // 3 GB that take no room on disk.
    const fs::path big = d / "big.xml";
    write_text(big, "");
    // Growing the file leaves a hole that reads as zeros. The uint64_t matters: 3 << 30 is
    // 3,221,225,472, too large for a 32-bit int.
    fs::resize_file(big, uint64_t{3} << 30);
    // The reset must come before the baseline is taken, or a higher peak from earlier work in the
    // process could hide the growth measured below.
    testing::reset_peak_rss();
    long before = testing::peak_rss_kib();

    auto one = core.call("parsear_xml", {{"xmlPath", big.string()}});
    EXPECT_EQ(one.error, "No se pudo leer " + big.string() + ": el archivo pasa de 256 MiB");
    // The folder skips it like any file that cannot be read.
    auto folder = core.call("parsear_directorio", {{"dirPath", d.string()}});
    ASSERT_TRUE(folder.ok) << folder.error;
    EXPECT_EQ(uuids_of(folder.value), std::set<std::string>{"AAAAAAAA-0000-0000-0000-00000000000A"});
    // The bound is 64 MiB in KiB and covers both calls above. It has to be checked before the file
    // is shrunk to 256 MiB and really read, which may raise the peak past it.
    EXPECT_LT(testing::peak_rss_kib() - before, 64 * 1024);

    // Exactly the limit is still read (and is no CFDI).
    fs::resize_file(big, uint64_t{256} << 20);
    // The 268,435,456 zero bytes get past the size check, so the message comes from the parser and
    // not from the reader; the limit is inclusive.
    EXPECT_EQ(core.call("parsear_xml", {{"xmlPath", big.string()}}).error,
              "Error parseando XML: Document is empty (line 1)");
}

TEST(XmlParser, FolderCommandsRefuseARelativePath) {
    CoreFixture core;
    for (const char* command : {"parsear_directorio", "reimportar_directorio"}) {
        // "." always exists, so the refusal rests on the form of the path and not on a failed
        // lookup; the empty string counts as relative too.
        for (const char* path : {"", ".", "cfdis", "./cfdis", "../x"}) {
            EXPECT_EQ(core.call(command, {{"dirPath", path}}).error, std::string("La ruta debe ser absoluta: ") + path)
                << command << " " << path;
        }
    }
}

}  // namespace
}  // namespace dorvex
