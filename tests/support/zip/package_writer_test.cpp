// Writing the XML entries of a SAT package into its folder.
#include "support/zip/package_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../../helpers/zip_builder.h"
#include "../../test_support.h"
#include "support/cfdi/cfdi_xml.h"
#include "support/text/utf8_text.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::read_file;
using testing::TempDir;
using testing::ZipMember;
using testing::ZipMethod;

// Paths are relative to dir and folders end in "/". Iteration order is unspecified, so the result
// is sorted by bytes: upper case comes before lower case, and "S (2).xml" before "S.xml" because a
// space is less than a dot.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante Total=\"116.00\" Nombre=\"Año\"/>";

// Keeps the name and reason of each listed entry and drops its detail, which the tests compare
// separately where it matters.
std::vector<std::pair<std::string, std::string>> skipped(const PackageContents& c) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : c.skipped.listed) out.emplace_back(f.name, f.reason);
    return out;
}

// Expected errors are built from the writer's own prefixes, so these tests pin the cause word for
// word but not the prefix.
std::string sin_escritura(const std::string& cause) { return std::string(kSinEscritura) + cause; }
std::string danado(const std::string& cause) { return std::string(kPaqueteDanado) + cause; }

TEST(PackageWriter, ReadsEveryCompressionMethod) {
    const ZipMethod methods[] = {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Xz,
                                 ZipMethod::Zstd};
    // The 2000 lines come to 58,890 bytes of repetitive text, which gives each method a real
    // stream to unpack beside the short kXml.
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "<Concepto Importe=\"" + std::to_string(i) + ".00\"/>\n";
    for (ZipMethod m : methods) {
        TempDir dir;
        std::string zip = build_zip({{"a.xml", kXml, m}, {"b.xml", big, m}});
        auto r = write_package_xmls(zip, dir.path() / "out");
        ASSERT_TRUE(r) << static_cast<int>(m) << ": " << r.error();
        EXPECT_EQ(r->written, 2u);
        EXPECT_EQ(r->skipped.count, 0u);
        EXPECT_EQ(read_file(dir.path() / "out" / "a.xml"), kXml) << static_cast<int>(m);
        EXPECT_EQ(read_file(dir.path() / "out" / "b.xml"), big) << static_cast<int>(m);
    }
}

TEST(PackageWriter, WritesEveryXmlEntryWhateverItsCaseOrFolderAndNamesTheRest) {
    TempDir dir;
    // None of these four folders exists yet, so the writer has to create the whole path.
    fs::path out = dir.path() / "cfdis" / "EKU9003173C9" / "2026" / "Enero";
    // Of the 14 members, 6 are written, 7 are named as skipped and "sub/" is passed over. A
    // backslash separates folders as a slash does, so "2026\01\w.xml" ends up as w.xml.
    // "a/../../y.xml" starts inside the folder but climbs out of it, and is refused like
    // "../evil.xml".
    std::string zip = build_zip({
        {"a.xml", "A"},
        {"b.txt", "B"},
        {"C.XML", "C"},
        {"d.Xml", "D"},
        {".xml", "dot"},
        {"e.xml.bak", "E"},
        {"sub/", ""},
        {"sub/x.xml", "X"},
        {"2026\\01\\w.xml", "W"},
        {"/abs.xml", "ABS"},
        {"../evil.xml", "EVIL"},
        {"a/../../y.xml", "Y"},
        {"..", ""},
        {"f.xml", "F", ZipMethod::Deflate},
    });
    auto r = write_package_xmls(zip, out);
    ASSERT_TRUE(r) << r.error();
    // Folder entries are not files: neither written nor named.
    EXPECT_EQ(r->written, 6u);
    // Folders inside the package are dropped and the extension is written in lower case, so
    // "C.XML" gives C.xml.
    EXPECT_EQ(listing(out), (std::vector<std::string>{"C.xml", "a.xml", "d.xml", "f.xml", "w.xml", "x.xml"}));
    EXPECT_EQ(read_file(out / "C.xml"), "C");
    EXPECT_EQ(read_file(out / "x.xml"), "X");
    // Skipped entries come in archive order. ".xml" has nothing before its extension, and ".." is
    // refused for lacking the extension, not for its path.
    EXPECT_EQ(skipped(*r), (std::vector<std::pair<std::string, std::string>>{
                               {"b.txt", kNotXmlFile},
                               {".xml", kSinNombre},
                               {"e.xml.bak", kNotXmlFile},
                               {"/abs.xml", kFueraDeCarpeta},
                               {"../evil.xml", kFueraDeCarpeta},
                               {"a/../../y.xml", kFueraDeCarpeta},
                               {"..", kNotXmlFile},
                           }));
    EXPECT_EQ(r->skipped.count, 7u);
    // Nothing lands beside or above the folder, and no folder is made inside it.
    EXPECT_EQ(listing(dir.path() / "cfdis" / "EKU9003173C9" / "2026").size(), 7u);
    // The four nested folders and the six files make 10; anything written outside the target but
    // under the temporary folder would raise the count.
    EXPECT_EQ(listing(dir.path()).size(), 10u);
    EXPECT_FALSE(fs::exists("/abs.xml"));
}

TEST(PackageWriter, EntriesOfOneNameInSeveralFoldersAreAllKept) {
    TempDir dir;
    // A "sub" folder that already exists changes nothing: sub/x.xml still goes to the top of the
    // target.
    fs::create_directories(dir.path() / "sub");
    // Traced in order: the first takes x.xml, the second x (2).xml, and x.XML, once its extension
    // is lowered, x (3).xml. The fourth is really called "x (2).xml", but that name is now taken,
    // so it gets its own number and becomes "x (2) (2).xml".
    std::string zip = build_zip({{"sub/x.xml", "1"}, {"otra/x.xml", "2"}, {"x.XML", "3"}, {"x (2).xml", "4"}});
    auto r = write_package_xmls(zip, dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->written, 4u);
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"sub/", "x (2) (2).xml", "x (2).xml", "x (3).xml", "x.xml"}));
    EXPECT_EQ(read_file(dir.path() / "x.xml"), "1");
    EXPECT_EQ(read_file(dir.path() / "x (2).xml"), "2");
    EXPECT_EQ(read_file(dir.path() / "x (3).xml"), "3");
    EXPECT_EQ(read_file(dir.path() / "x (2) (2).xml"), "4");
}

TEST(PackageWriter, TheCheckLeavesEntriesOutWithItsReason) {
    TempDir dir;
    // The length 4 is given because the content starts with a zero byte, where a plain C string
    // would end. "._a.xml" has the right extension, so it gets past the name test and it is the
    // callback that refuses it.
    std::string zip =
        build_zip({{"a.xml", "<ok/>"}, {"b.xml", "<no/>"}, {"__MACOSX/._a.xml", std::string("\0\5\26\7", 4)}});
    // The callback sees the unpacked text. Returning nullopt accepts the entry; a SkipReason
    // leaves it out, and both its reason and detail reach the result.
    auto r = write_package_xmls(zip, dir.path(), [](std::string_view text) -> std::optional<SkipReason> {
        if (text == "<ok/>") return std::nullopt;
        return SkipReason{"rechazado", std::to_string(text.size()) + " bytes"};
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->written, 1u);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.xml"}));
    EXPECT_EQ(skipped(*r), (std::vector<std::pair<std::string, std::string>>{{"b.xml", "rechazado"},
                                                                             {"__MACOSX/._a.xml", "rechazado"}}));
    EXPECT_EQ(r->skipped.listed[0].detail, "5 bytes");
    // Four bytes, so the callback received the content whole, past its leading zero.
    EXPECT_EQ(r->skipped.listed[1].detail, "4 bytes");
}

TEST(PackageWriter, ManyEntriesLeftOutAreAllCountedAndTheFirstNamed) {
    TempDir dir;
    std::vector<ZipMember> members;
    // Five entries more than the list can hold, all refused by their extension.
    for (size_t i = 0; i < kMaxListedSkipped + 5; ++i) members.push_back({"n" + std::to_string(i) + ".txt", "x"});
    auto r = write_package_xmls(build_zip(members), dir.path());
    ASSERT_TRUE(r) << r.error();
    // The count goes on after the list is full, so a caller can tell that count - listed.size()
    // entries, here 5, were left unnamed.
    EXPECT_EQ(r->skipped.count, kMaxListedSkipped + 5);
    EXPECT_EQ(r->skipped.listed.size(), kMaxListedSkipped);
    EXPECT_EQ(r->skipped.listed.front().name, "n0.txt");
}

TEST(PackageWriter, NamesAreWrittenAsStored) {
    TempDir dir;
    // The same letter appears in two encodings: c3 b1 in UTF-8 and f1 in Latin-1. Without the flag
    // either form is written byte for byte, even though the Latin-1 name is not valid UTF-8.
    ZipMember flagged{"a\xc3\xb1o-utf8.xml", "U"};
    flagged.flags = 0x800;  // the name is declared UTF-8
    ZipMember raw{"a\xc3\xb1o-raw.xml", "R"};
    ZipMember latin1{"a\xf1o.xml", "L"};
    auto r = write_package_xmls(build_zip({flagged, raw, latin1}), dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"a\xc3\xb1o-raw.xml", "a\xc3\xb1o-utf8.xml", "a\xf1o.xml"}));

    // A name declared UTF-8 that is not cannot be written as declared: it is left out, named by
    // its place in the package.
    ZipMember bad_flagged{"b\xf1o.xml", "B"};
    bad_flagged.flags = 0x800;
    TempDir other;
    // The bad entry sits second, and places are counted from 1, hence "archivo 2". The entry after
    // it is still written.
    auto bad = write_package_xmls(build_zip({{"first.xml", "1"}, bad_flagged, {"last.xml", "3"}}), other.path());
    ASSERT_TRUE(bad) << bad.error();
    EXPECT_EQ(
        skipped(*bad),
        (std::vector<std::pair<std::string, std::string>>{{"(archivo 2 del paquete)", "su nombre no se puede leer"}}));
    // The archive library's own message goes into the detail, while the reason stays in the
    // program's words.
    EXPECT_EQ(bad->skipped.listed[0].detail, "Pathname cannot be converted from UTF-8 to current locale.");
    EXPECT_EQ(listing(other.path()), (std::vector<std::string>{"first.xml", "last.xml"}));
}

TEST(PackageWriter, AFileOfTheFolderIsKeptUnlessItHoldsTheSameEntry) {
    TempDir dir;
    // Each stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the writer compares them.
    std::ofstream(dir.path() / "a.xml") << "an older and much longer content";
    std::ofstream(dir.path() / "b.xml") << "BBB";
    std::ofstream(dir.path() / "c.xml") << "cc!";  // as long as the entry, other bytes
    auto r = write_package_xmls(build_zip({{"a.xml", "new"}, {"b.xml", "BBB"}, {"c.xml", "ccc"}}), dir.path());
    ASSERT_TRUE(r) << r.error();
    // b.xml counts as written although the file was already there, so written is the number of
    // entries the folder now holds, not of files created.
    EXPECT_EQ(r->written, 3u);
    // The files that hold the entries: renamed, or kept for holding the entry.
    EXPECT_EQ(r->names, (std::vector<std::string>{"a (2).xml", "b.xml", "c (2).xml"}));
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a (2).xml", "a.xml", "b.xml", "c (2).xml", "c.xml"}));
    EXPECT_EQ(read_file(dir.path() / "a.xml"), "an older and much longer content");
    EXPECT_EQ(read_file(dir.path() / "a (2).xml"), "new");
    EXPECT_EQ(read_file(dir.path() / "c.xml"), "cc!");
    // Equal length was not taken for equal content: "cc!" and "ccc" are both 3 bytes, and the
    // entry still got a name of its own.
    EXPECT_EQ(read_file(dir.path() / "c (2).xml"), "ccc");
}

// Two packages of one request write into one folder: a name the first took is not the second's,
// and a package downloaded again finds its own files instead of adding copies.
TEST(PackageWriter, OtherPackagesOfTheFolderKeepTheirFiles) {
    TempDir dir;
    // The first package takes S.xml and S (2).xml. For the second, "tres" differs from both of
    // those and takes S (3).xml, then "cuatro" takes S (4).xml.
    const std::string first = build_zip({{"S.xml", "uno"}, {"sub/S.xml", "dos"}, {"T.xml", "t1"}});
    const std::string second = build_zip({{"S.xml", "tres"}, {"otra/S.xml", "cuatro"}, {"T.xml", "t1"}});
    // The second round writes the same two packages again, and every entry must come back under
    // the name it got in the first.
    for (int round = 0; round < 2; ++round) {
        for (const auto& zip : {first, second}) {
            auto r = write_package_xmls(zip, dir.path());
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->written, 3u) << round;
            // T.xml, the same in both, is each package's.
            const std::vector<std::string> names = zip == first
                                                       ? std::vector<std::string>{"S.xml", "S (2).xml", "T.xml"}
                                                       : std::vector<std::string>{"S (3).xml", "S (4).xml", "T.xml"};
            EXPECT_EQ(r->names, names) << round;
        }
        // Six entries give five files because T.xml is shared, and the second round adds none.
        EXPECT_EQ(listing(dir.path()),
                  (std::vector<std::string>{"S (2).xml", "S (3).xml", "S (4).xml", "S.xml", "T.xml"}))
            << round;
        EXPECT_EQ(read_file(dir.path() / "S.xml"), "uno");
        EXPECT_EQ(read_file(dir.path() / "S (2).xml"), "dos");
        EXPECT_EQ(read_file(dir.path() / "S (3).xml"), "tres");
        EXPECT_EQ(read_file(dir.path() / "S (4).xml"), "cuatro");
    }
}

// A name longer than the folder allows (255 bytes on Linux) is written under its beginning, cut
// between characters; the entries after it are written as usual.
TEST(PackageWriter, ANameTooLongForTheFolderKeepsItsBeginning) {
    TempDir dir;
    // 296 + 4 is 300 bytes, over the limit; 251 + 4 is exactly 255, which still fits and must not
    // be cut.
    const std::string n300 = std::string(296, 'n') + ".xml";
    const std::string n255 = std::string(251, 'm') + ".xml";
    // Two-byte characters after one byte: a cut at an even count would split one.
    const std::string enes = "x" + [] {
        std::string t;
        for (int i = 0; i < 150; ++i) t += "\xc3\xb1";
        return t;
    }() + ".xml";
    // The second n255 entry finds its name taken. Adding " (2)" would make 259 bytes, so it is cut
    // although the name itself was short enough.
    auto r = write_package_xmls(
        build_zip({{n300, "A"}, {n255, "B"}, {"sub/" + n255, "C"}, {enes, "D"}, {"last.xml", "E"}}), dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->written, 5u);
    EXPECT_EQ(r->skipped.count, 0u);
    // A cut name keeps 255 - 17 = 238 bytes. The 17 left over hold ".xml" and up to 13 bytes of "
    // (k)", so the result fits whatever number it gets.
    const std::string cut_n = std::string(255 - 17, 'n');
    const std::string cut_m = std::string(255 - 17, 'm');
    EXPECT_EQ(read_file(dir.path() / (cut_n + ".xml")), "A");
    EXPECT_EQ(read_file(dir.path() / n255), "B");
    EXPECT_EQ(read_file(dir.path() / (cut_m + " (2).xml")), "C");
    EXPECT_EQ(read_file(dir.path() / "last.xml"), "E");
    std::string written_enes;
    // The file is found by its first letter, so the test does not fix where the cut falls. At 238
    // bytes it would split a character: after the "x" there are 237 bytes, which is 118 pairs and
    // a half.
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("x")) written_enes = e.path().filename().string();
    EXPECT_LE(written_enes.size(), 255u);
    EXPECT_TRUE(written_enes.ends_with(".xml")) << written_enes;
    // A name cut through the middle of a character would fail here.
    EXPECT_TRUE(is_valid_utf8(written_enes)) << written_enes;
    EXPECT_EQ(read_file(dir.path() / written_enes), "D");
}

// Many distinct names cut to one beginning take its " (k)" in turn, as one name's entries do; a
// second package of those names with other content takes the next ones, and the first package
// downloaded again finds its own files. (Its speed: bench/package_writer_bench.cpp.)
TEST(PackageWriter, LongNamesCutToOneBeginningTakeItsNumbersInTurn) {
    TempDir dir;
    // The names differ only in the digit after byte 300, well past the cut, so all five come down
    // to the same 238 bytes.
    const std::string head(300, 'L');
    // The mark changes the content and not the names, so packages "a" and "b" compete for the same
    // files.
    auto package = [&](const std::string& mark) {
        std::vector<ZipMember> members;
        for (int i = 0; i < 5; ++i) members.push_back({head + std::to_string(i) + ".xml", mark + std::to_string(i)});
        return build_zip(members);
    };
    const std::string cut(255 - 17, 'L');
    // Number 1 is the bare name and the suffix starts at " (2)". Package "a" holds numbers 1 to 5
    // and "b" numbers 6 to 10.
    auto name = [&](int k) { return cut + (k < 2 ? std::string() : " (" + std::to_string(k) + ")") + ".xml"; };
    for (int round = 0; round < 2; ++round) {
        for (const std::string mark : {"a", "b"}) {
            auto r = write_package_xmls(package(mark), dir.path());
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->written, 5u);
        }
        // Still 10 after the second round: each entry has to be recognised by its content among
        // files that share one beginning.
        EXPECT_EQ(listing(dir.path()).size(), 10u) << round;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(read_file(dir.path() / name(i + 1)), "a" + std::to_string(i));
            EXPECT_EQ(read_file(dir.path() / name(i + 6)), "b" + std::to_string(i));
        }
    }
}

TEST(PackageWriter, NeverWritesThroughASymbolicLinkInTheFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    // The link points to a file that does not exist, so writing through it would create fuera.xml
    // outside the target folder.
    fs::create_symlink(dir.path() / "fuera.xml", dir.path() / "out" / "a.xml");
    // "sub/a.XML" comes down to a.xml, the name of the link.
    auto r = write_package_xmls(build_zip({{"first.xml", "1"}, {"sub/a.XML", "A"}}), dir.path() / "out");
    // A link stops the whole package, unlike a folder or FIFO in the same place, which costs one
    // entry. The file written before it stays.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), sin_escritura("Too many levels of symbolic links"));
    EXPECT_FALSE(fs::exists(dir.path() / "fuera.xml"));
    // The a.xml listed is the link itself. fs::relative, used by listing, resolves links, but this
    // target does not exist, so the link keeps its own name.
    EXPECT_EQ(listing(dir.path() / "out"), (std::vector<std::string>{"a.xml", "first.xml"}));
}

TEST(PackageWriter, LimitsCountTheBytesActuallyUnpacked) {
    // The first number bounds one entry and the second the whole package, both in unpacked bytes.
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
    // Both limits are inclusive: 1000 bytes pass and 1001 do not. In the last case 900 + 900 =
    // 1800 fits in 2500, but the third entry would make 2700. With b.txt in the middle the total
    // is also 1800, because its 5000 bytes are not counted.
    for (const auto& c : cases) {
        TempDir dir;
        // The empty braces stand for no check, so only the limits can refuse an entry here.
        auto r = write_package_xmls(build_zip(c.members), dir.path(), {}, small);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        } else {
            EXPECT_TRUE(r) << r.error();
        }
        // Checked after failures too: the entry that went over its limit leaves no partial file,
        // and those completed before it remain.
        EXPECT_EQ(listing(dir.path()), c.written) << (c.error ? c.error : "");
    }
    // The real limits, in the texts' own units.
    EXPECT_EQ(PackageLimits{}.entry, uint64_t{256} << 20);
    // The shift has to be done in 64 bits, since 8 << 30 does not fit in a 32-bit int.
    EXPECT_EQ(PackageLimits{}.package, uint64_t{8} << 30);
}

TEST(PackageWriter, EmptyArchiveCreatesTheFolder) {
    TempDir dir;
    std::string zip = build_zip({});
    // An archive without entries is just the end record, 22 bytes when it has no comment. The edit
    // of byte 20 below relies on this layout.
    ASSERT_EQ(zip.size(), 22u);
    auto r = write_package_xmls(zip, dir.path() / "x" / "y");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->written, 0u);
    EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));
    // With an archive comment too.
    zip[20] = 3;
    // Byte 20 is the low byte of the comment length, now 3, so "abc" is exactly the declared
    // comment.
    ASSERT_TRUE(write_package_xmls(zip + "abc", dir.path() / "z"));
    // One byte more than declared, and the archive is refused.
    EXPECT_FALSE(write_package_xmls(zip + "abcd", dir.path() / "z"));
}

TEST(PackageWriter, AnEntryThatCannotBeReadIsLeftOutWithItsReason) {
    // The Latin-1 byte follows "<a>A", so it stands at index 4, the position the expected detail
    // gives.
    ZipMember latin1{"bad.xml", "<a>A\xf1o</a>"};
    ZipMember encrypted{"bad.xml", "x"};
    // Bit 0 of the flags marks the entry as encrypted.
    encrypted.flags = 1;
    ZipMember encrypted_txt{"bad.txt", "x"};
    encrypted_txt.flags = 1;
    const std::pair<ZipMember, std::string> cases[] = {
        {latin1, "no es texto UTF-8"},
        {encrypted, kCifrado},
        // A name with another extension is left out before anything else is looked at.
        {encrypted_txt, kNotXmlFile},
    };
    for (const auto& [bad, reason] : cases) {
        TempDir dir;
        // The bad entry goes between two good ones, to show that reading carries on after it.
        auto r = write_package_xmls(build_zip({{"first.xml", "1"}, bad, {"last.xml", "3"}}), dir.path());
        ASSERT_TRUE(r) << reason << ": " << r.error();
        EXPECT_EQ(skipped(*r), (std::vector<std::pair<std::string, std::string>>{{bad.name, reason}}));
        // The reader's own words only among the details.
        EXPECT_EQ(r->skipped.listed[0].detail,
                  &bad == &cases[0].first ? "invalid utf-8 sequence of 1 bytes from index 4" : "");
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"first.xml", "last.xml"})) << reason;
    }
}

TEST(PackageWriter, DamageStopsAtTheFirstBadEntryAndKeepsEarlierFiles) {
    struct Case {
        const char* what;
        ZipMember bad;
        const char* error;
    };
    ZipMember corrupt{"bad.xml", "some content here", ZipMethod::Stored};
    corrupt.corrupt_crc = true;
    ZipMember corrupt_deflate{"bad.xml", std::string(500, 'z'), ZipMethod::Deflate};
    corrupt_deflate.corrupt_crc = true;
    ZipMember unknown_method{"bad.xml", "x"};
    unknown_method.method_override = 77;
    const Case cases[] = {
        {"stored CRC", corrupt, "ZIP bad CRC: 0x3074c885 should be 0x6a2e92df"},
        {"deflate CRC", corrupt_deflate, nullptr},
        {"unknown method", unknown_method, "Unsupported ZIP compression method (77: ?\?)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto r = write_package_xmls(build_zip({{"first.xml", "1"}, c.bad, {"last.xml", "3"}}), dir.path());
        // Unlike an entry that is merely left out, damage fails the whole call.
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with(kPaqueteDanado)) << c.what << ": " << r.error();
        if (c.error)
            EXPECT_EQ(r.error(), danado(c.error)) << c.what;
        else
            EXPECT_NE(r.error().find("CRC"), std::string::npos) << c.what << ": " << r.error();
        // last.xml is not reached. The bad entry leaves no file either, although a wrong CRC shows
        // up only after all its bytes have been read.
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"first.xml"})) << c.what;
    }
}

TEST(PackageWriter, NotAZipArchive) {
    TempDir dir;
    const std::string whole = build_zip({{"a.xml", std::string(2000, 'a'), ZipMethod::Deflate}});
    // A ZIP signature with nothing valid behind it, plain text, no bytes at all, and a real
    // archive cut in half, which loses the directory stored at its end.
    const std::string cases[] = {std::string("PK\x03\x04 this is not a zip"), "hola", "",
                                 whole.substr(0, whole.size() / 2)};
    for (const auto& junk : cases) {
        auto r = write_package_xmls(junk, dir.path() / "o");
        ASSERT_FALSE(r) << junk;
        EXPECT_EQ(r.error(), danado("Unrecognized archive format")) << junk;
        // The folder is there even though the archive was refused. All cases share "o", so the
        // first one creates it and the later ones find it.
        EXPECT_TRUE(fs::is_directory(dir.path() / "o"));
    }
}

TEST(PackageWriter, FolderThatCannotBeCreatedGivesTheSystemText) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // The parent of the target is a regular file, so creating the folder fails before any entry is
    // written.
    auto r = write_package_xmls(build_zip({{"a.xml", "A"}}), dir.path() / "file" / "sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), sin_escritura("Not a directory"));
}

// A folder or FIFO of the folder named like an entry is no file the entry could replace: that
// entry is left out with its reason and the rest of the package is written. A regular file of
// that name keeps its place beside the entry's " (2)", as always.
TEST(PackageWriter, AnEntryNamedLikeAFolderOrFifoOfTheFolderIsLeftOut) {
    for (const std::string what : {"folder", "fifo", "file"}) {
        SCOPED_TRACE(what);
        TempDir dir;
        const fs::path taken = dir.path() / "X.xml";
        // The inner folder makes X.xml a folder that is not empty, so a plain remove could not
        // clear it out of the way.
        if (what == "folder") fs::create_directories(taken / "inner");
        if (what == "fifo") {
            // Opening a FIFO for writing normally waits for a reader. There is none here, so a
            // writer that simply opened it would hang the test.
            ASSERT_EQ(::mkfifo(taken.c_str(), 0644), 0);
        }
        if (what == "file") std::ofstream(taken) << "other";
        auto r =
            write_package_xmls(build_zip({{"before.xml", "1"}, {"sub/X.xml", "X"}, {"after.xml", "2"}}), dir.path());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(read_file(dir.path() / "before.xml"), "1");
        EXPECT_EQ(read_file(dir.path() / "after.xml"), "2");
        if (what == "file") {
            EXPECT_EQ(r->written, 3u);
            EXPECT_EQ(r->skipped.count, 0u);
            EXPECT_EQ(read_file(taken), "other");
            EXPECT_EQ(read_file(dir.path() / "X (2).xml"), "X");
            continue;
        }
        EXPECT_EQ(r->written, 2u);
        // names holds the entries that were written, so the one left out has no place in it.
        EXPECT_EQ(r->names, (std::vector<std::string>{"before.xml", "after.xml"}));
        EXPECT_EQ(skipped(*r), (std::vector<std::pair<std::string, std::string>>{{"sub/X.xml", kNombreOcupado}}));
        EXPECT_EQ(fs::is_directory(taken), what == "folder");
        EXPECT_EQ(fs::is_fifo(taken), what == "fifo");
        // No numbered copy either: the entry is dropped, not renamed as it is beside a regular
        // file.
        EXPECT_FALSE(fs::exists(dir.path() / "X (2).xml"));
    }
}

TEST(PackageWriter, PeerPackageWithJunkEntries) {
    TempDir dir;
    std::string zip = read_file(testing::fixtures_dir() / "sat-peer" / "zip" / "cfdi.zip");
    // read_file gives an empty string for a file it cannot open, so this tells an absent fixture
    // from a writer failure.
    ASSERT_FALSE(zip.empty());
    // As a download checks it: only what the CFDI reader takes is written.
    auto r = write_package_xmls(zip, dir.path(), [](std::string_view text) -> std::optional<SkipReason> {
        // Parsed or not is all that counts; the parsed value is thrown away, and on failure
        // cfdi_refusal turns the error into the reason and detail.
        auto c = parsear_xml_string(text);
        return c ? std::nullopt : std::optional<SkipReason>(cfdi_refusal(text, c.error()));
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->written, 2u);
    // Only the last extension is taken off and put back, so the entry ending in ".xml.xml" keeps
    // both and does not collide with the other.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml",
                                                             "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml.xml"}));
    EXPECT_EQ(read_file(dir.path() / "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml"),
              read_file(testing::fixtures_dir() / "sat-peer" / "zip" / "cfdi.xml"));
    // Every other file is named, the folder entry is not.
    const auto left_out = skipped(*r);
    // Must hold before the four elements are indexed below.
    ASSERT_EQ(left_out.size(), 4u);
    EXPECT_EQ(left_out[0].first, "00000000-0000-0000-0000-000000000000.xml");
    EXPECT_EQ(left_out[0].second, "no es un XML válido");
    EXPECT_EQ(r->skipped.listed[0].detail, "Error parseando XML: Document is empty (line 1)");
    EXPECT_EQ(left_out[1].first, "__MACOSX/.aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.xml");
    EXPECT_EQ(left_out[2], std::make_pair(std::string("empty-file"), std::string(kNotXmlFile)));
    EXPECT_EQ(left_out[3], std::make_pair(std::string("other.txt"), std::string(kNotXmlFile)));
}

}  // namespace
}  // namespace dorvex
