// Reading list texts: the decoding of their bytes and the rules that turn lines into entries.
#include "support/lists/list_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../helpers/list_fixtures.h"
#include "../../test_support.h"

namespace dorvex {
namespace {

using testing::StoredRow;

struct Read {
    bool header = false;
    std::vector<StoredRow> entries;
    std::string error;
};

Read read(std::string_view text) {
    Read out;
    auto r = read_list_entries(text, [&](const ListEntry& e) {
        out.entries.push_back({std::string(e.rfc), std::string(e.situacion), std::string(e.fecha_pub)});
        return ok_status();
    });
    if (!r)
        out.error = r.error();
    else
        out.header = *r;
    return out;
}

TEST(ListText, DecodesUtf8AsItIsAndAnythingElseAsWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"MU\xC3\x91O800101AB1", "MUÑO800101AB1"},  // valid UTF-8 stays
        {"MU\xD1O800101AB1", "MUÑO800101AB1"},      // windows-1252 Ñ
        {"Situaci\xF3n", "Situación"},
        {"\x80 \x85 \x92 \x9F", "€ … ’ Ÿ"},
        // The five bytes windows-1252 leaves undefined stay, as the C1 controls of their value.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // One stray byte in otherwise UTF-8 text: the whole text is windows-1252.
        {"\xC3\x91 \xFF", "Ã‘ ÿ"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_list_bytes(c.bytes), c.text) << c.bytes;
}

TEST(ListText, Windows1252AgreesWithIconv) {
    // Every defined byte of the upper half, one per line, judged by the system's iconv.
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        bytes += static_cast<char>(b);
        bytes += '\n';
    }
    testing::TempDir dir;
    std::ofstream(dir.path() / "in", std::ios::binary) << bytes;
    std::string want = testing::run_command("iconv -f WINDOWS-1252 -t UTF-8 '" + (dir.path() / "in").string() + "'");
    EXPECT_EQ(decode_list_bytes(bytes), want);
}

TEST(ListText, HeaderCellsIgnoreCaseAndAccents) {
    EXPECT_EQ(fold_header_cell("Situación del contribuyente"), "SITUACION DEL CONTRIBUYENTE");
    EXPECT_EQ(fold_header_cell("SITUACIÓN"), "SITUACION");
    EXPECT_EQ(fold_header_cell("Situacio\xCC\x81n"), "SITUACION");  // O followed by a combining acute
    EXPECT_EQ(fold_header_cell("Número y fecha"), "NUMERO Y FECHA");
    EXPECT_EQ(fold_header_cell("año"), "ANO");
}

TEST(ListText, ReadsEntriesByTheHeaderRules) {
    struct Case {
        const char* name;
        std::string text;
        bool header;
        std::vector<StoredRow> entries;
    } cases[] = {
        {"pipe list",
         "RFC|SITUACION|FECHA\nAAA010101AAA|Definitivo|2020-01-01\n",
         true,
         {{"AAA010101AAA", "Definitivo", "2020-01-01"}}},
        // One "|" anywhere makes the whole text pipe-separated: the comma header is one cell.
        {"a pipe inside a comma list", "RFC,SITUACION\nAAA010101AAA,X|Y\n", false, {}},
        {"header in lower case and between blanks", "x, rfc \n1,AAA010101AAA\n", true, {{"AAA010101AAA", "", ""}}},
        {"RFC followed by words is no header", "RFC CONTRIBUYENTE,SITUACION\nAAA010101AAA,X\n", false, {}},
        {"title lines before the header",
         "LISTADO\nActualizado, 2024\nRFC,SUPUESTO\nAAA010101AAA,FIRMES\n",
         true,
         {{"AAA010101AAA", "FIRMES", ""}}},
        {"accented situation header",
         "RFC,SITUACIÓN\nAAA010101AAA,Definitivo\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}}},
        {"last situation and first date",
         "FECHA A,RFC,SITUACION 1,FECHA B,SUPUESTO\nf1,AAA010101AAA,s1,f2,s2\n",
         true,
         {{"AAA010101AAA", "s2", "f1"}}},
        {"one cell for both columns", "RFC,FECHA SITUACION\nAAA010101AAA,X\n", true, {{"AAA010101AAA", "X", "X"}}},
        {"quoted comma keeps the columns",
         "RFC,NOMBRE,SITUACION\nAAA010101AAA,\"X, S.A.\",Definitivo\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}}},
        {"quoted line break and doubled quotes",
         "RFC,NOMBRE,SITUACION\nAAA010101AAA,\"EL \"\"SOL\"\"\r\nS.A.\",Definitivo\r\nBBB010101BBB,Y,Presunto\r\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}, {"BBB010101BBB", "Presunto", ""}}},
        {"quoted cells are unquoted",
         "\"RFC\",\"SITUACION\"\n\"AAA010101AAA\",\" Definitivo \"\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}}},
        {"pipe cells lose every outer quote",
         "RFC|SITUACION\n\"\"AAA010101AAA\"\"|\"X\"\n",
         true,
         {{"AAA010101AAA", "X", ""}}},
        {"RFC lengths in characters",
         "RFC\nAAA01010A\nAAA010101A\nAAA010101AA\nAAA010101AAA\nAAAA010101AAA\nAAAA010101AAAA\nÑAÑA010101AA1\n"
         "ÑAÑA010101AA12\n",
         true,
         {{"AAA010101A", "", ""},
          {"AAA010101AA", "", ""},
          {"AAA010101AAA", "", ""},
          {"AAAA010101AAA", "", ""},
          {"ÑAÑA010101AA1", "", ""}}},
        {"lower case RFCs are upper-cased", "RFC\nmuño800101ab1\n", true, {{"MUÑO800101AB1", "", ""}}},
        {"repeated RFC twice",
         "RFC,SITUACION\nAAA010101AAA,1\nAAA010101AAA,2\n",
         true,
         {{"AAA010101AAA", "1", ""}, {"AAA010101AAA", "2", ""}}},
        {"a footer of RFC length is an entry",
         "RFC\nAAA010101AAA\nFIN DE LISTA\n",
         true,
         {{"AAA010101AAA", "", ""}, {"FIN DE LISTA", "", ""}}},
        {"byte-order marks",
         "\xEF\xBB\xBF\xEF\xBB\xBFRFC\n\xEF\xBB\xBF\nAAA010101AAA\n",
         true,
         {{"AAA010101AAA", "", ""}}},
        {"CRLF and a lone CR",
         "RFC,SITUACION\r\nAAA010101AAA,a\rBBB010101BBB,b\r\n",
         true,
         {{"AAA010101AAA", "a\rBBB010101BBB", ""}}},
        {"blank lines and trimmed cells",
         "RFC,SITUACION\n\n   \n \xC2\xA0"
         "AAA010101AAA\xC2\xA0 , x \n",
         true,
         {{"AAA010101AAA", "x", ""}}},
        {"short lines give empty cells",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AAA,N\n",
         true,
         {{"AAA010101AAA", "", ""}}},
        {"no final line feed", "RFC,SITUACION\nAAA010101AAA,x", true, {{"AAA010101AAA", "x", ""}}},
        {"empty text", "", false, {}},
        {"header without data", "RFC,SITUACION\n", true, {}},
    };
    for (const auto& c : cases) {
        Read r = read(c.text);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.header, c.header) << c.name;
        EXPECT_EQ(r.entries, c.entries) << c.name;
    }
}

TEST(ListText, AQuoteLeftOpenIsAnErrorNamingItsLine) {
    Read r = read("RFC,NOMBRE\nAAA010101AAA,ok\nBBB010101BBB,\"never closed\nCCC010101CCC,x\n");
    EXPECT_EQ(r.error, "El archivo tiene un campo entre comillas sin cerrar (línea 3)");
}

TEST(ListText, TheEntryCallbackFailureStopsTheReading) {
    int seen = 0;
    auto r = read_list_entries("RFC\nAAA010101AAA\nBBB010101BBB\n", [&](const ListEntry&) -> Status {
        ++seen;
        return fail("boom");
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "boom");
    EXPECT_EQ(seen, 1);
}

TEST(ListText, ReadsTheSatLayouts) {
    Read a = read(decode_list_bytes(testing::art69_fixture()));
    EXPECT_TRUE(a.header);
    EXPECT_EQ(a.entries.size(), testing::kArt69Count);
    EXPECT_EQ(a.entries[1], (StoredRow{"MUÑO800101AB1", "FIRMES", "01/02/2020"}));
    Read b = read(decode_list_bytes(testing::art69b_fixture()));
    EXPECT_TRUE(b.header);
    ASSERT_EQ(b.entries.size(), testing::kArt69bCount);
    EXPECT_EQ(b.entries[2], (StoredRow{"CCC120101AB3", "Desvirtuado", "500-05-2017-7 de fecha 3 de marzo de 2017"}));
}

}  // namespace
}  // namespace dorvex
