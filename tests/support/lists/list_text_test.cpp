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
    uint64_t lines = 0;
    std::vector<StoredRow> entries;
    std::string error;
};

Read read(std::string_view text) {
    Read out;
    auto r = read_list_entries(text, [&](const ListEntry& e) {
        out.entries.push_back({std::string(e.rfc), std::string(e.situacion), std::string(e.fecha_pub)});
        return ok_status();
    });
    if (!r) {
        out.error = r.error();
    } else {
        out.header = r->header;
        out.lines = r->lines;
    }
    return out;
}

// `text` with a comma ending each of its records, as a spreadsheet writes an empty column further
// right: a record ends at a line feed outside a quoted cell, a cell being quoted when it starts
// with a quote.
std::string with_trailing_commas(std::string_view text) {
    std::string out;
    bool cell_start = true;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                out += text[i++];
            else if (c == '"')
                quoted = false;
        } else if (c == '"' && cell_start) {
            quoted = true;
        } else if (c == '\n') {
            out.insert(out.ends_with('\r') ? out.size() - 1 : out.size(), ",");
        }
        cell_start = !quoted && (c == ',' || c == '\n');
        out += c;
    }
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
        // Line by line: one stray byte makes its own line windows-1252, and no other.
        {"A\xC3\x91"
         "A0101011A1\r\nPE\xD1"
         "A\nMU\xC3\x91O\n",
         "AÑA0101011A1\r\nPEÑA\nMUÑO\n"},
        // Within such a line, UTF-8 of the characters windows-1252 also writes stays.
        {"\xC3\x91 \xFF", "Ñ ÿ"},
        {"A\xC3\x91"
         "A0101011A1,PE\xD1"
         "A,Definitivo\n",
         "AÑA0101011A1,PEÑA,Definitivo\n"},
        {"\xE2\x80\x9CJOS\xC3\x89\xE2\x80\x9D \xE2\x82\xAC \xFF", "“JOSÉ” € ÿ"},
        // Other UTF-8 in such a line is windows-1252 letters that happen to form it: É and ”
        // are not U+0254, Î and © not Ω.
        {"\x93JOS\xC9\x94 \xCE\xA9 \xFF", "“JOSÉ” Î© ÿ"},
        {"\xC3 \xC3\x91\xFF\xC3", "Ã Ñÿ\xC3\x83"},
        {"\xEF\xBB\xBFRFC,SITUACI\xD3N\n", "\xEF\xBB\xBFRFC,SITUACIÓN\n"},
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
        // The header line decides the delimiter.
        {"a pipe inside a comma list",
         "RFC,NOMBRE,SITUACION\nAAA010101AAA,\"A|B\",X|Y\n",
         true,
         {{"AAA010101AAA", "X|Y", ""}}},
        {"commas inside a pipe list",
         "Listado, 2024\nRFC|NOMBRE|SITUACION\nAAA010101AAA|X, S.A.|Definitivo\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}}},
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
        {"comma cells lose every outer quote",
         "RFC,SITUACION\n\"\"AAA010101AAA\"\",x\n\"\"\"BBB010101BBB\"\"\",\"\"y\"\"\n",
         true,
         {{"AAA010101AAA", "x", ""}, {"BBB010101BBB", "y", ""}}},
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
        // A header cell wrapped over lines, as a spreadsheet writes it, is one cell.
        {"a wrapped header cell",
         "RFC,\"RAZÓN\r\nSOCIAL\",TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n"
         "AAA010101AAA,\"X, SA\",Moral,Desvirtuado,01/02/2020\r\n",
         true,
         {{"AAA010101AAA", "Desvirtuado", "01/02/2020"}}},
        {"a wrapped last header cell",
         "RFC,SITUACION,\"FECHA DE\r\nPUBLICACION\"\r\nAAA010101AAA,Sentencia Favorable,2020\r\n",
         true,
         {{"AAA010101AAA", "Sentencia Favorable", "2020"}}},
        {"wrapped header cells of the 69-B layout",
         "Listado\r\nNo,RFC,\"Nombre del\r\nContribuyente\",\"Situación del\r\ncontribuyente\",Fecha\r\n"
         "1,AAA010101AAA,\"X\r\nSA\",Desvirtuado,2020\r\n",
         true,
         {{"AAA010101AAA", "Desvirtuado", "2020"}}},
        {"a title line's quote left open does not take in the header",
         "\"Listado de contribuyentes\nRFC,SITUACION\nAAA010101AAA,\"Definitivo\"\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}}},
        {"a header's quote left open over rows is read alone",
         "RFC,NOMBRE,\"SITUACION\nAAA010101AAA,\"X, Y\",Definitivo\n",
         true,
         {{"AAA010101AAA", "Definitivo", ""}}},
        {"a name over lines before the RFC",
         "NOMBRE,RFC,SITUACION\n\"LÓPEZ\nANA, SA\",LOAN800101AB1,Presunto\nMORA ANA,MOAN800101AB1,Definitivo\n",
         true,
         {{"LOAN800101AB1", "Presunto", ""}, {"MOAN800101AB1", "Definitivo", ""}}},
        // Only a row whose RFC cell has no RFC's form, while another cell has, is refused: the
        // SAT publishes some RFCs of no RFC's form, and a list may name a second RFC.
        {"an RFC of no RFC's form",
         "No,RFC,Nombre del Contribuyente,Situación del contribuyente\n1,MOTA790904G,MORA TONIO,Sentencia "
         "Favorable\n",
         true,
         {{"MOTA790904G", "Sentencia Favorable", ""}}},
        {"a row without RFC",
         "NOMBRE,RFC,SITUACION\n\"PÉREZ, JUAN\",,Definitivo\nMORA ANA,MOAN800101AB1,Definitivo\n",
         true,
         {{"MOAN800101AB1", "Definitivo", ""}}},
        {"a second RFC column, a cell over lines between",
         "RFC,NOMBRE,RFC ANTERIOR\nAAA010101AAA,X,BBB010101BBB\nCCC010101CCC,\"Y,\nZ\",DDD010101DDD\n",
         true,
         {{"AAA010101AAA", "", ""}, {"CCC010101CCC", "", ""}}},
        {"empty text", "", false, {}},
        {"header without data", "RFC,SITUACION\n", true, {}},
    };
    for (const auto& c : cases) {
        Read r = read(c.text);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.header, c.header) << c.name;
        EXPECT_EQ(r.entries, c.entries) << c.name;
    }
    EXPECT_EQ(read("").lines, 0u);
    EXPECT_EQ(read("RFC\rAAA010101AAA\r").lines, 1u);
    EXPECT_EQ(read("RFC\n\"a\nb\"\nc").lines, 4u);
    EXPECT_EQ(read("RFC,\"A\r\nB\"\r\nAAA010101AAA\r\n").lines, 3u);
}

TEST(ListText, RfcShapes) {
    for (const char* yes : {"AAA010101AA1", "ÑAÑA010101AA1", "ñaña010101aa1", "A&A991231ZZ9", "AAAA010101AAA"})
        EXPECT_TRUE(is_rfc_shaped(yes)) << yes;
    for (const char* no : {"", "AA010101AA1", "AAAAA010101AA1", "AAA01010AA1", "AAA010101AA", "AAA010101AA12",
                           "AAA-010101-AA1", "AAA010101AA1 X", "AÉA010101AA1"})
        EXPECT_FALSE(is_rfc_shaped(no)) << no;
}

// Well-formed CSV is stored row for row as RFC 4180 reads it, with an unquoted cell's quote kept as
// a character: an RFC cell of no RFC's form beside a cell with one, a quoted name that starts with
// an RFC and a comma, on one line or over two, and an inch mark.
TEST(ListText, StoresWellFormedFilesRowForRow) {
    const std::string firmes = "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n";
    const std::string firmes6 = "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION,ENTIDAD\r\n";
    const std::string gope = "GOPE700101,GOPE700101AB1,Física,FIRMES,01/01/2020\r\n";
    const std::string tubos = "XYZ010101AB1,TUBOS Y CONEXIONES 3/4\",Moral,FIRMES,02/01/2020\r\n";
    const StoredRow gope_row{"GOPE700101", "FIRMES", "01/01/2020"};
    const StoredRow tubos_row{"XYZ010101AB1", "FIRMES", "02/01/2020"};
    const std::string b69 =
        "No,RFC,Nombre del Contribuyente,Situación del contribuyente,Número y fecha de oficio global de presunción "
        "SAT,Publicación página SAT presuntos\r\n";
    const std::string doubled =
        "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2019\r\n"
        "ABC010101AB1,\"DISTRIBUIDORA \"\"LA ESPERANZA\"\", S.A.\",Moral,FIRMES,01/01/2020\r\n";
    const std::vector<StoredRow> doubled_rows{{"AAA010101AA1", "FIRMES", "01/01/2019"},
                                              {"ABC010101AB1", "FIRMES", "01/01/2020"}};
    const std::string doubled_69b =
        "1,ABC010101AB1,\"DISTRIBUIDORA \"\"LA ESPERANZA\"\", S.A.\",Definitivo,500-39-2016,01/06/2016\r\n";
    const std::vector<StoredRow> doubled_69b_rows{{"ABC010101AB1", "Definitivo", "500-39-2016"}};
    struct Case {
        const char* name;
        std::string text;
        std::vector<StoredRow> entries;
    } cases[] = {
        {"an individual's 10-character RFC beside a name of RFC form", firmes + gope, {gope_row}},
        {"a lossy RFC beside a name of RFC form",
         firmes + "L?QH881102SSK,OPA720612EJQ,Moral,FIRMES,03/01/2020\r\nL\xEF\xBF\xBDQH881102SSK,OPA720612EJQ,Moral,"
                  "FIRMES,04/01/2020\r\n",
         {{"L?QH881102SSK", "FIRMES", "03/01/2020"}, {"L\xEF\xBF\xBDQH881102SSK", "FIRMES", "04/01/2020"}}},
        {"a quoted name that starts with an RFC and a comma",
         firmes + "GOPE700101,\"TTQ741114HYH, CONSULTORES SC\",Física,FIRMES,01/01/2020\r\n",
         {gope_row}},
        {"a quoted name over two lines that starts with an RFC and a comma",
         "No,RFC,Nombre del Contribuyente,Situación del contribuyente,Fecha\r\n"
         "1,XYZ010101XY1,\"ABC010101ABC, CONSULTORES\r\nY ASOCIADOS SC\",Definitivo,2020\r\n"
         "2,MOAN800101AB1,MORA ANA,Presunto,2021\r\n",
         {{"XYZ010101XY1", "Definitivo", "2020"}, {"MOAN800101AB1", "Presunto", "2021"}}},
        {"an inch mark", firmes + tubos, {tubos_row}},
        {"an inch mark after a 10-character RFC", firmes + gope + tubos, {gope_row, tubos_row}},
        {"an inch mark, six columns", firmes6 + gope + tubos, {gope_row, tubos_row}},
        {"an inch mark after a name over lines",
         firmes + "AAA010101AA1,\"UNO\r\nSA\",Moral,FIRMES,05/01/2020\r\n" + tubos,
         {{"AAA010101AA1", "FIRMES", "05/01/2020"}, tubos_row}},
        {"an inch mark in a name before the RFC",
         "NOMBRE,RFC,SITUACION\r\nMORA ANA,MOAN800101AB1,Definitivo\r\nTUBO 3/4\",TUBO800101AB1,Presunto\r\n",
         {{"MOAN800101AB1", "Definitivo", ""}, {"TUBO800101AB1", "Presunto", ""}}},
        {"an inch mark in the last cell",
         firmes6 + "ABC010101AB1,UNO,Moral,NO LOCALIZADOS,01/01/2020,ZONA 3/4\"\r\n",
         {{"ABC010101AB1", "NO LOCALIZADOS", "01/01/2020"}}},
        {"a row without RFC whose name ends in an inch mark",
         firmes + gope + ",TUBOS 3/4\",Moral,FIRMES,02/01/2020\r\n" + tubos,
         {gope_row, tubos_row}},
        {"a row over lines with one column more than its header",
         "NOMBRE,RFC,SITUACION\r\n\"PÉREZ GÓMEZ\r\nJUAN\",PEJU800101AB1,Definitivo,PEJU800101AB1\r\n",
         {{"PEJU800101AB1", "Definitivo", ""}}},
        {"a nickname in quotes before notes over two lines",
         "NOMBRE,RFC,SITUACION,NOTAS\r\nJOSÉ \"LA PALOMA\",NLX9808070WP,FIRMES,\"revisar\r\nfacturas 2024\"\r\n",
         {{"NLX9808070WP", "FIRMES", ""}}},
        {"a 69-B row with an inch mark in its name and its oficio over two lines",
         "No,RFC,Nombre del Contribuyente,Situación del contribuyente,Número y fecha de oficio global de presunción "
         "SAT,Publicación página SAT presuntos\r\n1,AAA010101AA1,TUBOS 3/4\",Definitivo,\"500-39-2016-12345 de "
         "fecha\r\n25 de mayo de 2016\",01/06/2016\r\n2,BBB020202BB2,DOS,Presunto,500-05-2019-1,01/06/2016\r\n",
         {{"AAA010101AA1", "Definitivo", "500-39-2016-12345 de fecha\r\n25 de mayo de 2016"},
          {"BBB020202BB2", "Presunto", "500-05-2019-1"}}},
        // Pipe-separated, a name of RFC form beside an RFC cell of none: the row is no entry.
        {"a pipe list with a name of RFC form in a row of the header's width",
         "RFC|NOMBRE|SITUACION\r\nAAA010101AA1|UNO|Presunto\r\nX|OPA720612EJQ|Presunto\r\n",
         {{"AAA010101AA1", "Presunto", ""}}},
        {"quotes inside a quoted name doubled", firmes + doubled, doubled_rows},
        {"quotes inside a quoted name doubled, 69-B", b69 + doubled_69b, doubled_69b_rows},
        // A comma ending every row but the header, as a spreadsheet writes an empty column further
        // right of its data.
        {"quotes inside a quoted name doubled, rows ending in a comma", firmes + with_trailing_commas(doubled),
         doubled_rows},
        {"quotes inside a quoted name doubled, 69-B, rows ending in a comma", b69 + with_trailing_commas(doubled_69b),
         doubled_69b_rows},
        {"an inch mark, rows ending in a comma", firmes + with_trailing_commas(gope + tubos), {gope_row, tubos_row}},
    };
    for (const auto& c : cases) {
        Read r = read(c.text);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.entries, c.entries) << c.name;
        // The same with a comma ending every line, the header's too.
        if (c.text.find('|') == std::string::npos) {
            Read comma = read(with_trailing_commas(c.text));
            EXPECT_EQ(comma.error, "") << c.name << ", every line ending in a comma";
            EXPECT_EQ(comma.entries, c.entries) << c.name << ", every line ending in a comma";
        }
    }
}

TEST(ListText, RefusesQuotesLeftOpenAndOversizeRows) {
    const std::string cells_1024 = "RFC" + std::string(1023, ',');
    const std::string quote = "El archivo tiene un campo entre comillas sin cerrar (línea ";
    const std::string advice = "); corrige esa línea o descarga el archivo de nuevo.";
    const std::string column = "El archivo tiene una fila con el RFC fuera de su columna (línea ";
    const std::string unopened = "El archivo tiene un campo con comillas de cierre sin las de apertura (línea ";
    const std::string inner = "El archivo tiene un campo entre comillas con comillas internas sin duplicar (línea ";
    const std::string firmes = "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n";
    const std::string b69 =
        "No,RFC,Nombre del Contribuyente,Situación del contribuyente,Número y fecha de oficio global de presunción "
        "SAT,Publicación página SAT presuntos\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        size_t entries = 0;
    } cases[] = {
        {"a quote open to the end", "RFC,NOMBRE\nAAA010101AAA,ok\nBBB010101BBB,\"never closed\nmore text\n",
         quote + "3" + advice},
        // The line where the quote opened is named, not where its record began.
        {"a quote that would take in an RFC line",
         "RFC,NOMBRE,SUPUESTO\nAAA010101AA1,\"UNO\nSA\",FIRMES\nBBB020202BB2,DOS,\"FIRMES\nccc030303cc3,TRES,FIRMES\n",
         quote + "4" + advice},
        {"an RFC line in the RFC column", "No,RFC,NOMBRE\n1,AAA010101AA1,\"UNO\n2,\"BBB020202BB2\",DOS\n",
         quote + "2" + advice},
        {"line breaks before other text are kept",
         "No,RFC,NOMBRE\n1,AAA010101AA1,\"UNO\n2 SA, 3\"\n2,BBB020202BB2,DOS\n", "", 2},
        // The name before the RFC: the line read alone holds the RFC its quote would take in.
        {"a quote left open before the RFC column",
         "NOMBRE,RFC,SITUACION\n\"PÉREZ, JUAN\",PEJU800101AB1,Definitivo\n\"LÓPEZ ANA,LOAN800101AB1,Presunto\n"
         "\"GARCÍA, LUIS\",GALU800101AB1,Presunto\nMORA ANA,MOAN800101AB1,Definitivo\n",
         quote + "3" + advice},
        {"a quote left open over a line without RFC",
         "NOMBRE,RFC,SITUACION\nMORA ANA,MOAN800101AB1,Definitivo\n\"LÓPEZ ANA,LOAN800101AB1,Presunto\nTotal: 2\"\n",
         quote + "3" + advice},
        // Closed by the next quoted cell of its line: the row would lose its RFC.
        {"a quote put before a cell and closed on its line",
         "RFC,NOMBRE,SITUACION\nAAA010101AA1,UNO,Definitivo\n\"BBB020202BB2,\"DOS, SA\",Presunto\n",
         quote + "3" + advice},
        {"text after a closing quote in a row that keeps its RFC",
         "RFC,NOMBRE,SITUACION\nAAA010101AA1,\"UNO\" SA,Definitivo\n", "", 1},
        {"a line taken in holding another RFC than the record's",
         "RFC,NOMBRE,SITUACION\nAAA010101AA1,UNO,\"x\ny\",Definitivo\nBBB020202BB2,\"DOS\nSA\",Presunto\n"
         "ccc,\"TRES\nCCC030303CC3,TRES\",Presunto\n",
         quote + "6" + advice},
        // A quote taken away or doubled, or a delimiter in a name, moves the RFC to another cell.
        {"an opening quote taken away before the RFC column",
         "NOMBRE,RFC,SITUACION\nMORA ANA,MOAN800101AB1,Definitivo\nPÉREZ, JUAN\",PEJU800101AB1,Definitivo\n",
         column + "3" + advice},
        {"an opening quote doubled", "NOMBRE,RFC,SITUACION\n\"\"PÉREZ, JUAN\",PEJU800101AB1,Definitivo\n",
         column + "2" + advice},
        {"a comma in a name not quoted", "NOMBRE,RFC,SITUACION\nPÉREZ, JUAN,PEJU800101AB1,Definitivo\n",
         column + "2" + advice},
        {"a pipe in a name", "NOMBRE|RFC|SITUACION\nPÉREZ|JUAN|PEJU800101AB1|Definitivo\n", column + "2" + advice},
        // Quotes that close on their line in the wrong place hide an RFC the line holds.
        {"a quote moved past the RFC", "NOMBRE,RFC,SITUACION\n\"GARCÍA, LUIS,GALU800101AB1,\"Presunto\n",
         quote + "2" + advice},
        {"a quote moved, a situation taken for the RFC",
         "NOMBRE,RFC,SITUACION\n\"MORA ANA,\"MOAN800101AB1,\"Definitivo\"\n", quote + "2" + advice},
        {"two quotes taken in by an earlier cell", "NOMBRE,RFC,SITUACION\nMORA ANA,\"MOAN800101AB1,\"\"Definitivo\"\n",
         quote + "2" + advice},
        // A quote left open beside another row's cell over lines.
        {"a quote left open closed by a later cell's opening quote",
         "NOMBRE,RFC,SITUACION\nMORA ANA,MOAN800101AB1,\"Definitivo\n\"DISTRIBUIDORA\nNORTE, COMERCIALES\nSA\","
         "DNO800101AB1,Presunto\n",
         quote + "2" + advice},
        {"a quote left open taking in a row whose opening quote was taken away",
         "NOMBRE,RFC,SITUACION\n\"GARCÍA, LUIS\",GALU800101AB1,\"Presunto\nSOTO LUIS\nALBERTO, SA DE CV\","
         "SOLU800101AB1,Desvirtuado\n",
         quote + "2" + advice},
        {"a quote left open taking in a row whose opening quote was doubled",
         "NOMBRE,RFC,SITUACION\n\"GARCÍA, LUIS,GALU800101AB1,Presunto\n\"\"SOTO LUIS\nALBERTO, SA DE CV\","
         "SOLU800101AB1,Desvirtuado\n",
         quote + "2" + advice},
        // A cell over lines without its opening quote: its lines are rows, one stored under a
        // piece of the name.
        {"an opening quote taken away from a cell over lines",
         "NOMBRE,RFC,SITUACION\nDISTRIBUIDORA\nNORTE, COMERCIALES\nSA\",DNO800101AB1,Presunto\n",
         "El archivo tiene un campo con comillas de cierre sin las de apertura (línea 4" + advice},
        {"an opening quote taken away from a cell over lines after the RFC",
         "No,RFC,NOMBRE,SITUACION\n1,AAA010101AAA,ANA, B\nMORA, CONSTRUCTORA\",Definitivo\n",
         "El archivo tiene un campo con comillas de cierre sin las de apertura (línea 3" + advice},
        // A record over lines that takes in another row's RFC in the RFC column loses that row.
        {"a name over lines that takes in another row",
         "NOMBRE,RFC,SITUACION\n\"EMPRESA UNO\nEMPRESA DOS,XXX010101XX1\",YYY020202YY2,XXX010101XX1\n",
         quote + "2" + advice},
        // An opening quote taken away from a name with a comma: the situation and the date would
        // be read from the cells after theirs.
        {"an opening quote taken away after the RFC",
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n"
         "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2020\r\nBBB010101BB1,SERVICIOS, S. DE R.L. DE C.V.\",Moral,FIRMES,"
         "02/01/2020\r\n",
         unopened + "3" + advice},
        {"an opening quote taken away after the RFC, six columns",
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION,ENTIDAD\r\n"
         "GOPE700101,GOPE700101AB1,Física,FIRMES,01/01/2020,JALISCO\r\n"
         "BBB010101BB1,SERVICIOS, S. DE R.L. DE C.V.\",Moral,FIRMES,02/01/2020\r\n",
         unopened + "3" + advice},
        {"an opening quote taken away from a name over lines after the RFC",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AA1,UNO\nSA\",FIRMES,01/01/2020\nBBB020202BB2,DOS,FIRMES,02/01/2020\n",
         unopened + "3" + advice},
        {"an opening quote doubled after the RFC",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AA1,\"\"UNO, SA\",FIRMES,01/01/2020\n", unopened + "2" + advice},
        // A quote left open that closes cleanly later: at the start of a cell, before another
        // row's cell with a quote, or at a row of RFCs of no RFC's form.
        {"a quote left open closed at the start of a cell",
         "RFC,NOMBRE,SUPUESTO,FECHA\nAAA010101AA1,\"UNO, SA,3,\"Sentencia, firme\",02/02/2020\n", quote + "2" + advice},
        {"a quote left open closed before a cell with a quote",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AA1,UNO,Definitivo,\"02/02/2020\n,\",DOS\",Presunto,07/02/2020\n",
         quote + "2" + advice},
        {"a quote left open over rows of 10-character RFCs",
         "No,RFC,NOMBRE\n1,\"GOPE700101,UNO\n2,MOTA790904,DOS\n3,LOAN800101,\",TRES\"\n", quote + "2" + advice},
        {"a closing quote taken away from a name over lines with a comma",
         "NOMBRE,RFC,SITUACION\n\"UNO\nX,AAA,BBB020202BB2,Presunto\n\",,\n", quote + "2" + advice},
        {"a quote put before the first cell, closed by a name's",
         "No,RFC,NOMBRE,SITUACION,FECHA\n\"1,AAA010101AA1,\",,&\",Definitivo,02/02/2020\n", quote + "2" + advice},
        {"an opening quote doubled in a name over lines that closes before a comma",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AA1,\"\"UNO,SA\n\",,\n\",X\n", unopened + "3" + advice},
        {"an opening quote taken away from a name that ends with a comma",
         "NOMBRE,RFC,SITUACION\nACME,\",AAA010101AA1,Presunto\n\",BBB020202BB2,Definitivo\n", unopened + "2" + advice},
        // Rows of the header's width, but the reading as written leaves the situation and the date
        // that the other reading fills empty.
        {"a closing quote without its opening one after a row with empty cells",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AA1,\"UNO\",,\n,SA\",Presunto,04/02/2020\n", unopened + "3" + advice},
        {"an opening quote lost four lines before its closing one",
         "RFC,NOMBRE,SITUACION,FECHA\nAAA010101AA1,UNO,Presunto,01/01/2020\nBBB020202BB2,GRUPO, COMERCIAL\nDEL "
         "NORTE\nSA DE CV\",Presunto,02/02/2020\nCCC030303CC3,TRES,Presunto,03/03/2020\n",
         unopened + "5" + advice},
        // A cell over lines that opens on the second line of its record and closes before more text.
        {"a quote left open on a record's second line closed before more text",
         "NOMBRE,RFC,SITUACION\n\"DISTRIBUIDORA\nNORTE\",DNO800101AB1,\"Presunto\n\"NORTE, DE "
         "CV\nNORTE\",MOAN800101AB1,"
         "Definitivo\n",
         quote + "3" + advice},
        // Quotes inside a quoted name not doubled: the name closes early and its rest moves the
        // situation and the date a column on.
        {"quotes inside a quoted name not doubled",
         firmes + "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2019\r\nABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", "
                  "S.A.\",Moral,FIRMES,01/01/2020\r\n",
         inner + "3" + advice},
        {"quotes inside a quoted name not doubled, 69-B",
         b69 + "1,ABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", S.A.\",Definitivo,500-39-2016,01/06/2016\r\n",
         inner + "2" + advice},
        {"a quote put inside a word of a quoted name",
         firmes + "ABC010101AB1,\"DISTRI\"BUIDORA, S.A.\",Moral,FIRMES,01/01/2020\r\n", inner + "2" + advice},
        {"a quote put before the comma of a quoted name",
         b69 + "1,ABC010101AB1,\"DISTRIBUIDORA\", S.A.\",Definitivo,500-39-2016,01/06/2016\r\n", inner + "2" + advice},
        {"a doubled quote made triple", firmes + "ABC010101AB1,\"EL \"\"\"SOL\"\", S.A.\",Moral,FIRMES,01/01/2020\r\n",
         inner + "2" + advice},
        {"a doubled quote lost", firmes + "ABC010101AB1,\"EL \"SOL\"\", S.A.\",Moral,FIRMES,01/01/2020\r\n",
         inner + "2" + advice},
        // The same with a comma ending every row (an empty column further right), the header's or
        // not: the blank cells past the header's width change nothing.
        {"quotes inside a quoted name not doubled, each row ending in a comma",
         firmes + "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2019,\r\nABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", "
                  "S.A.\",Moral,FIRMES,01/01/2020,\r\n",
         inner + "3" + advice},
        {"quotes inside a quoted name not doubled, 69-B, each row ending in a comma",
         b69 + "1,ABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", S.A.\",Definitivo,500-39-2016,01/06/2016,\r\n",
         inner + "2" + advice},
        {"quotes inside a quoted name not doubled, each line ending in a comma",
         with_trailing_commas(firmes) +
             "ABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", S.A.\",Moral,FIRMES,01/01/2020,\r\n",
         inner + "2" + advice},
        {"a name over lines ending a line in a doubled inch mark and one quote more",
         firmes + "ABC010101AB1,\"TUBO 3/4\"\"\"\r\nYPHH230407\r\nSA\",Moral,FIRMES,01/01/2020\r\n",
         inner + "2" + advice},
        {"1024 cells", cells_1024 + "\nAAA010101AAA" + std::string(1023, ',') + "\n", "", 1},
        {"1025 cells in the header", cells_1024 + ",",
         "El archivo tiene una fila con más de 1024 columnas (línea 1); revisa que sea una lista del SAT."},
        {"1025 pipe cells", "RFC|X\n" + std::string(1024, '|'),
         "El archivo tiene una fila con más de 1024 columnas (línea 2); revisa que sea una lista del SAT."},
        {"1025 cells in a quoted record", "RFC,X\nAAA010101AAA,\"a\nb\"" + std::string(1023, ','),
         "El archivo tiene una fila con más de 1024 columnas (línea 2); revisa que sea una lista del SAT."},
        {"a row of 1 MiB", "RFC,X\nAAA010101AAA," + std::string(kMaxListRowBytes - 13, 'x'), "", 1},
        {"a row over 1 MiB", "RFC,X\nAAA010101AAA," + std::string(kMaxListRowBytes - 12, 'x'),
         "El archivo tiene una fila de más de 1 MiB (línea 2); revisa que sea una lista del SAT."},
        {"a quoted row over 1 MiB",
         "RFC,X\nAAA010101AAA,\"" + std::string(kMaxListRowBytes / 2, '\n') + std::string(kMaxListRowBytes / 2, 'x') +
             "\"",
         "El archivo tiene una fila de más de 1 MiB (línea 2); revisa que sea una lista del SAT."},
    };
    for (const auto& c : cases) {
        Read r = read(c.text);
        EXPECT_EQ(r.error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(r.entries.size(), c.entries) << c.name;
        }
    }
}

// A list with its names before the RFC, some quoted with a comma: a quote left open in any row
// (put before a cell, or a closing quote taken away) is refused naming that row's line, however
// the lines after it read.
TEST(ListText, EveryQuoteLeftOpenIsRefusedNamingItsLine) {
    const std::vector<std::vector<std::string>> rows = {
        {"\"PÉREZ, JUAN\"", "PEJU800101AB1", "Definitivo"},        {"LÓPEZ ANA", "LOAN800101AB1", "Presunto"},
        {"\"GARCÍA, LUIS\"", "GALU800101AB1", "Presunto"},         {"MORA ANA", "MOAN800101AB1", "Definitivo"},
        {"\"RUIZ, EVA\"", "RUEV800101AB1", "Sentencia Favorable"},
    };
    auto list = [&](size_t hurt_row, size_t hurt_cell) {
        std::string text = "NOMBRE,RFC,SITUACION\r\n";
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < 3; ++c) {
                std::string cell = rows[r][c];
                if (r == hurt_row && c == hurt_cell)
                    cell = cell.starts_with('"') ? cell.substr(0, cell.size() - 1) : '"' + cell;
                text += (c ? "," : "") + cell;
            }
            text += "\r\n";
        }
        return text;
    };
    EXPECT_EQ(read(list(99, 0)).entries.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < 3; ++c) {
            Read got = read(list(r, c));
            EXPECT_EQ(got.error, "El archivo tiene un campo entre comillas sin cerrar (línea " + std::to_string(r + 2) +
                                     "); corrige esa línea o descarga el archivo de nuevo.")
                << "row " << r << ", cell " << c;
        }
    }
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
