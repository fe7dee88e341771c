// Writing the XML entries of a SAT package into its folder.
#include "support/zip/package_writer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../helpers/zip_builder.h"
#include "../../test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::read_file;
using testing::TempDir;
using testing::ZipMember;
using testing::ZipMethod;

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante Total=\"116.00\" Nombre=\"Año\"/>";

TEST(PackageWriter, ReadsEveryCompressionMethod) {
    const ZipMethod methods[] = {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Xz,
                                 ZipMethod::Zstd};
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "<Concepto Importe=\"" + std::to_string(i) + ".00\"/>\n";
    for (ZipMethod m : methods) {
        TempDir dir;
        std::string zip = build_zip({{"a.xml", kXml, m}, {"b.xml", big, m}});
        auto r = write_package_xmls(zip, dir.path() / "out");
        ASSERT_TRUE(r) << static_cast<int>(m) << ": " << r.error();
        EXPECT_EQ(*r, 2u);
        EXPECT_EQ(read_file(dir.path() / "out" / "a.xml"), kXml) << static_cast<int>(m);
        EXPECT_EQ(read_file(dir.path() / "out" / "b.xml"), big) << static_cast<int>(m);
    }
}

TEST(PackageWriter, WritesOnlyXmlNamesAndCountsEveryEntry) {
    TempDir dir;
    fs::path out = dir.path() / "cfdis" / "EKU9003173C9" / "2026" / "Enero";
    std::string zip = build_zip({
        {"a.xml", "A"},
        {"b.txt", "B"},
        {"C.XML", "C"},
        {"d.Xml", "D"},
        {".xml", "dot"},
        {"e.xml.bak", "E"},
        {"sub/", ""},
        {"sub/x.xml", "X"},
        {"/abs.xml", "ABS"},
        {"../evil.xml", "EVIL"},
        {"a/../../y.xml", "Y"},
        {"..", ""},
        {"f.xml", "F", ZipMethod::Deflate},
    });
    auto r = write_package_xmls(zip, out);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 13u);
    EXPECT_EQ(listing(out), (std::vector<std::string>{".xml", "a.xml", "f.xml"}));
    EXPECT_EQ(read_file(out / ".xml"), "dot");
    // Nothing lands beside or above the folder.
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"cfdis/", "cfdis/EKU9003173C9/", "cfdis/EKU9003173C9/2026/",
                                        "cfdis/EKU9003173C9/2026/Enero/", "cfdis/EKU9003173C9/2026/Enero/.xml",
                                        "cfdis/EKU9003173C9/2026/Enero/a.xml", "cfdis/EKU9003173C9/2026/Enero/f.xml"}));
    EXPECT_FALSE(fs::exists("/abs.xml"));
}

TEST(PackageWriter, NamesWithAFolderPartAreSkippedEvenWhenTheFolderExists) {
    TempDir dir;
    fs::create_directories(dir.path() / "sub");
    std::string zip = build_zip({{"sub/x.xml", "X"}, {"__MACOSX/._a.xml", "junk"}, {"a.xml", "A"}});
    auto r = write_package_xmls(zip, dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 3u);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.xml", "sub/"}));
}

TEST(PackageWriter, NamesAreWrittenAsStored) {
    TempDir dir;
    ZipMember flagged{"a\xc3\xb1o-utf8.xml", "U"};
    flagged.flags = 0x800;  // the name is declared UTF-8
    ZipMember raw{"a\xc3\xb1o-raw.xml", "R"};
    ZipMember latin1{"a\xf1o.xml", "L"};
    auto r = write_package_xmls(build_zip({flagged, raw, latin1}), dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"a\xc3\xb1o-raw.xml", "a\xc3\xb1o-utf8.xml", "a\xf1o.xml"}));

    ZipMember bad_flagged{"b\xf1o.xml", "B"};
    bad_flagged.flags = 0x800;
    TempDir other;
    auto bad = write_package_xmls(build_zip({{"first.xml", "1"}, bad_flagged}), other.path());
    ASSERT_FALSE(bad);
    // A name declared UTF-8 that is not cannot be written as declared.
    EXPECT_EQ(bad.error(), "Pathname cannot be converted from UTF-8 to current locale.");
    EXPECT_EQ(listing(other.path()), (std::vector<std::string>{"first.xml"}));
}

TEST(PackageWriter, ReplacesAnExistingFile) {
    TempDir dir;
    std::ofstream(dir.path() / "a.xml") << "an older and much longer content";
    auto r = write_package_xmls(build_zip({{"a.xml", "new"}}), dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(dir.path() / "a.xml"), "new");
}

TEST(PackageWriter, NeverWritesThroughASymbolicLinkInTheFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    fs::create_symlink(dir.path() / "fuera.xml", dir.path() / "out" / "a.xml");
    auto r = write_package_xmls(build_zip({{"first.xml", "1"}, {"a.xml", "A"}}), dir.path() / "out");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too many levels of symbolic links");
    EXPECT_FALSE(fs::exists(dir.path() / "fuera.xml"));
    EXPECT_EQ(listing(dir.path() / "out"), (std::vector<std::string>{"a.xml", "first.xml"}));
}

TEST(PackageWriter, LimitsCountTheBytesActuallyUnpacked) {
    const PackageLimits small{1000, 2500};
    struct Case {
        std::vector<ZipMember> members;
        const char* error;  // nullptr: written
        std::vector<std::string> written;
    } cases[] = {
        {{{"a.xml", std::string(1000, 'a'), ZipMethod::Deflate}}, nullptr, {"a.xml"}},
        {{{"a.xml", std::string(1001, 'a'), ZipMethod::Deflate}},
         "Paquete rechazado: a.xml pasa de 1000 bytes al descomprimirse",
         {}},
        {{{"a.xml", std::string(1001, 'a'), ZipMethod::Bzip2}},
         "Paquete rechazado: a.xml pasa de 1000 bytes al descomprimirse",
         {}},
        // Skipped entries are not read, so they do not count.
        {{{"a.xml", std::string(900, 'a')}, {"b.txt", std::string(5000, 'b')}, {"c.xml", std::string(900, 'c')}},
         nullptr,
         {"a.xml", "c.xml"}},
        {{{"a.xml", std::string(900, 'a')}, {"b.xml", std::string(900, 'b')}, {"c.xml", std::string(900, 'c')}},
         "Paquete rechazado: su contenido pasa de 2500 bytes al descomprimirse",
         {"a.xml", "b.xml"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto r = write_package_xmls(build_zip(c.members), dir.path(), small);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        } else {
            EXPECT_TRUE(r) << r.error();
        }
        EXPECT_EQ(listing(dir.path()), c.written) << (c.error ? c.error : "");
    }
    // The real limits, in the texts' own units.
    EXPECT_EQ(PackageLimits{}.entry, uint64_t{256} << 20);
    EXPECT_EQ(PackageLimits{}.package, uint64_t{8} << 30);
}

TEST(PackageWriter, EmptyArchiveCreatesTheFolder) {
    TempDir dir;
    std::string zip = build_zip({});
    ASSERT_EQ(zip.size(), 22u);
    auto r = write_package_xmls(zip, dir.path() / "x" / "y");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 0u);
    EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));
    // With an archive comment too.
    zip[20] = 3;
    ASSERT_TRUE(write_package_xmls(zip + "abc", dir.path() / "z"));
    EXPECT_FALSE(write_package_xmls(zip + "abcd", dir.path() / "z"));
}

TEST(PackageWriter, FailuresStopAtTheFirstBadEntryAndKeepEarlierFiles) {
    struct Case {
        const char* what;
        ZipMember bad;
        const char* error;
    };
    ZipMember corrupt{"bad.xml", "some content here", ZipMethod::Stored};
    corrupt.corrupt_crc = true;
    ZipMember corrupt_deflate{"bad.xml", std::string(500, 'z'), ZipMethod::Deflate};
    corrupt_deflate.corrupt_crc = true;
    ZipMember latin1{"bad.xml", "<a>A\xf1o</a>"};
    ZipMember encrypted{"bad.xml", "x"};
    encrypted.flags = 1;
    ZipMember encrypted_txt{"bad.txt", "x"};
    encrypted_txt.flags = 1;
    ZipMember unknown_method{"bad.xml", "x"};
    unknown_method.method_override = 77;
    const Case cases[] = {
        {"stored CRC", corrupt, "ZIP bad CRC: 0x3074c885 should be 0x6a2e92df"},
        {"deflate CRC", corrupt_deflate, nullptr},
        {"not UTF-8", latin1, "invalid utf-8 sequence of 1 bytes from index 4"},
        {"encrypted", encrypted, "Encrypted file is unsupported"},
        {"encrypted, skipped name", encrypted_txt, "Encrypted file is unsupported"},
        {"unknown method", unknown_method, "Unsupported ZIP compression method (77: ?\?)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto r = write_package_xmls(build_zip({{"first.xml", "1"}, c.bad, {"last.xml", "3"}}), dir.path());
        ASSERT_FALSE(r) << c.what;
        if (c.error)
            EXPECT_EQ(r.error(), c.error) << c.what;
        else
            EXPECT_NE(r.error().find("CRC"), std::string::npos) << c.what << ": " << r.error();
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"first.xml"})) << c.what;
    }
}

TEST(PackageWriter, NotAZipArchive) {
    TempDir dir;
    struct Case {
        std::string junk;
        const char* error;
    };
    const Case cases[] = {
        {std::string("PK\x03\x04 this is not a zip"), "Unrecognized archive format"},
        {"hola", "Unrecognized archive format"},
        {"", "Unrecognized archive format"},
    };
    for (const auto& c : cases) {
        auto r = write_package_xmls(c.junk, dir.path() / "o");
        ASSERT_FALSE(r) << c.junk;
        EXPECT_EQ(r.error(), c.error) << c.junk;
        EXPECT_TRUE(fs::is_directory(dir.path() / "o"));
    }
}

TEST(PackageWriter, FolderThatCannotBeCreatedGivesTheSystemText) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    auto r = write_package_xmls(build_zip({{"a.xml", "A"}}), dir.path() / "file" / "sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory");
}

TEST(PackageWriter, FileThatCannotBeWrittenGivesTheSystemText) {
    TempDir dir;
    fs::create_directories(dir.path() / "a.xml");
    auto r = write_package_xmls(build_zip({{"first.xml", "1"}, {"a.xml", "A"}}), dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Is a directory");
    EXPECT_EQ(read_file(dir.path() / "first.xml"), "1");
}

TEST(PackageWriter, PeerPackageWithJunkEntries) {
    TempDir dir;
    std::string zip = read_file(testing::fixtures_dir() / "sat-peer" / "zip" / "cfdi.zip");
    ASSERT_FALSE(zip.empty());
    auto r = write_package_xmls(zip, dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 7u);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"00000000-0000-0000-0000-000000000000.xml",
                                                             "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml",
                                                             "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml.xml"}));
    EXPECT_EQ(read_file(dir.path() / "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml"),
              read_file(testing::fixtures_dir() / "sat-peer" / "zip" / "cfdi.xml"));
}

}  // namespace
}  // namespace dorvex
