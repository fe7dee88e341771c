// The taxpayer-list commands on a real database: the SAT's own file layouts imported and
// downloaded, failures that keep the previous list, and the statistics, alerts and RFC check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "../helpers/list_fixtures.h"
#include "../helpers/list_server.h"
#include "../helpers/zip_builder.h"
#include "../test_support.h"

namespace dorvex {
namespace {

using testing::CoreFixture;
using testing::FakeListServer;
using testing::ListAnswer;
using testing::ScopedListsBase;
using testing::StoredRow;
using testing::TempDir;

// Paths under the list host. The fake server is given its answers by these paths, so they must
// match what the download command requests for the 69-B and 69-Firmes types.
constexpr const char* k69B = "/cifras_sat/Documents/Listado_Completo_69-B.csv";
constexpr const char* kFirmes = "/cifras_sat/Documents/Firmes.csv";

// Reads the stored list straight from the table, without going through the commands under test.
// The rows come sorted by RFC, so an expected list has to be in that order too. Only rows of the
// given type are read, which lets several lists share the table.
std::vector<StoredRow> rows_of(sqlite3* db, const std::string& tipo) {
    auto st = Statement::prepare(db, "SELECT rfc, situacion, fecha_pub FROM lista_negra WHERE tipo = ?1 ORDER BY rfc");
    EXPECT_TRUE(st->bind_all(tipo));
    std::vector<StoredRow> out;
    while (*st->step()) out.push_back({*st->text(0), *st->text(1), *st->text(2)});
    return out;
}

// Binary mode keeps CRLF line ends and bytes that are not UTF-8 exactly as given. The stream is a
// temporary, closed at the end of its statement, so the file is complete before its path is
// returned. Using a name again overwrites the earlier file.
std::string write_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
    auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

TEST(Listas, ImportsTheSatFilesExactly) {
    CoreFixture f;
    TempDir dir;
    auto a = f.call("importar_lista_negra",
                    {{"tipo", "69-Firmes"}, {"csvPath", write_file(dir, "Firmes.csv", testing::art69_fixture())}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, testing::kArt69Count);
    auto b = f.call("importar_lista_negra",
                    {{"tipo", "69-B"}, {"csvPath", write_file(dir, "69B.csv", testing::art69b_fixture())}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.value, testing::kArt69bCount);
    // Both lists are read after the second import, so this also shows that importing 69-B leaves
    // the 69-Firmes rows in place.
    EXPECT_EQ(rows_of(f.db(), "69-Firmes"), testing::art69_rows());
    EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows());
}

TEST(Listas, DownloadsPlainAndZippedLists) {
    CoreFixture f;
    FakeListServer server;
    // Declared after the server and so destroyed before it: the base address taken from the server
    // is in use only while the server exists.
    ScopedListsBase base(server.base_url());
    server.answer(k69B, {200, testing::art69b_fixture()});
    server.answer(kFirmes,
                  {200, testing::build_zip({{"Firmes.pdf", "%PDF"},
                                            {"Firmes.CSV", testing::art69_fixture(), testing::ZipMethod::Deflate}})});
    // The plain body and the ZIP go through the same command. In the archive the list comes
    // second, after a PDF, has its extension in upper case and is deflated, so taking the first
    // entry or matching only lower-case names would fail.
    auto a = f.call("descargar_lista_sat", {{"tipo", "69-B"}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, testing::kArt69bCount);
    auto b = f.call("descargar_lista_sat", {{"tipo", "69-Firmes"}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.value, testing::kArt69Count);
    // A download has to store the same rows as an import of the same fixture, whether or not the
    // body was zipped.
    EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows());
    EXPECT_EQ(rows_of(f.db(), "69-Firmes"), testing::art69_rows());
}

// Each damaged file imported, or downloaded, over a stored list: the answer, and the list after it,
// either kept exactly or replaced exactly.
TEST(Listas, DamagedFilesAreRefusedOrStoredExactly) {
    CoreFixture f;
    TempDir dir;
    FakeListServer server;
    ScopedListsBase base(server.base_url());
    // Makes one chosen RFC fail on insert with the text boom. In the case that uses it, a valid
    // row comes before it, so some work is already done when the failure strikes and has to be
    // undone. Being a TEMP trigger, it exists only on this connection.
    ASSERT_TRUE(exec_batch(f.db(),
                           "CREATE TEMP TRIGGER refuse BEFORE INSERT ON lista_negra "
                           "WHEN NEW.rfc = 'FAIL010101AAA' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // command must therefore check the kind of file before it reads, or the test would hang.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.csv").c_str(), 0600), 0);
    const std::string fresh = "RFC,SITUACION\r\nNEW010101AA1,Presunto\r\n";
    const std::string stray =
        "RFC,NOMBRE,SUPUESTO,FECHA\nAAA010101AA1,UNO SA,FIRMES,1\nBBB020202BB2,\"DOS SA,M,FIRMES,2\n"
        "CCC030303CC3,TRES SA,FIRMES,3\nDDD040404DD4,CUATRO SA,FIRMES,4\nEEE050505EE5,\"CINCO\" SA,FIRMES,5\n";
    // A user's own layout, the name before the RFC; the third row's quote never closes.
    const std::string open_name =
        "NOMBRE,RFC,SITUACION\r\n\"PÉREZ, JUAN\",PEJU800101AB1,Definitivo\r\n\"LÓPEZ ANA,LOAN800101AB1,Presunto\r\n"
        "\"GARCÍA, LUIS\",GALU800101AB1,Presunto\r\nMORA ANA,MOAN800101AB1,Definitivo\r\n"
        "\"RUIZ, EVA\",RUEV800101AB1,Sentencia Favorable\r\n";
    // The SAT's layouts with header cells wrapped over two lines, as a spreadsheet saves them.
    auto wrapped = [](std::string text, const std::vector<std::string>& cells) {
        // Only the first occurrence of each cell is changed, which is the header as long as no
        // earlier text matches. Nombre del Contribuyente becomes a quoted cell with a CRLF after
        // Nombre. A cell must be present in the text and contain a blank: otherwise find gives
        // npos and replace throws.
        for (const auto& cell : cells) {
            std::string wrap = "\"" + cell + "\"";
            wrap.replace(wrap.find(' '), 1, "\r\n");
            text.replace(text.find(cell), cell.size(), wrap);
        }
        return text;
    };
    // The fixed part of the answer to a web page. The cases append the start of the body as text,
    // so a page in windows-1252 must come out converted to UTF-8.
    const std::string web =
        "El SAT devolvió una página web en lugar del archivo CSV. La URL puede haber cambiado o el servidor no está "
        "disponible. Usa 'CSV local' para importar el archivo manualmente.\nPrimeras letras recibidas: ";
    // Says which commands a case goes through. Both runs it twice, as a local file and as a
    // download, and expects the same outcome from the two. FileOnly is for problems of the path
    // itself, Download for problems of the transfer, the archive or the type.
    enum Source { Both, FileOnly, Download };
    // One file or answer with its expected outcome. Either error is set and the stored list must
    // survive, or error is empty and rows is the new list. For example, the header-only file is
    // refused after 1 line read, while the quoted line break gives two rows from three data lines.
    // The fields after error have defaults, so most cases stop early; those that set a late one
    // fill the places before it with {} or "69-B", as position decides the field.
    struct Case {
        const char* name;
        Source source;
        std::string bytes;  // the file, or the body the host answers; for FileOnly, a name in `dir`
        std::string error;  // empty when the list is replaced
        std::vector<StoredRow> rows = {};
        ListAnswer answer = {};  // a download's own answer, when not a plain 200 with `bytes`
        std::string tipo = "69-B";
        bool busy = false;   // another connection holds the database meanwhile
        // Needed where the answer exceeds the rows found. The wrapped 69-Firmes layout gives
        // kArt69Count here, because the answer counts listings while the table is compared by its
        // distinct rows.
        uint64_t count = 0;  // the answer, when not the number of rows (an RFC listed twice)
    } cases[] = {
        {"a quote left open before an RFC line", Both, stray,
         "El archivo tiene un campo entre comillas sin cerrar (línea 3); corrige esa línea o descarga el archivo de "
         "nuevo."},
        {"a quote left open before the RFC column", Both, open_name,
         "El archivo tiene un campo entre comillas sin cerrar (línea 3); corrige esa línea o descarga el archivo de "
         "nuevo."},
        {"an opening quote taken away before the RFC column", Both,
         open_name.substr(0, open_name.find("\"LÓPEZ")) + "LÓPEZ, ANA\",LOAN800101AB1,Presunto\r\n",
         "El archivo tiene una fila con el RFC fuera de su columna (línea 3); corrige esa línea o descarga el archivo "
         "de nuevo."},
        {"wrapped header cells, the last one too",
         Both,
         wrapped(testing::art69_fixture(), {"RAZ\xD3N SOCIAL", "FECHAS DE PRIMERA PUBLICACION", "ENTIDAD FEDERATIVA"}),
         "",
         testing::art69_rows(),
         {},
         "69-B",
         false,
         testing::kArt69Count},
        {"a wrapped 69-B header cell", Both,
         wrapped(testing::art69b_fixture(), {"Nombre del Contribuyente", "Situaci\xF3n del contribuyente"}), "",
         testing::art69b_rows()},
        // Well-formed files the reader once refused, imported and downloaded.
        {"an RFC cell of no RFC's form, a name that starts with an RFC, an inch mark",
         Both,
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION,ENTIDAD FEDERATIVA\r\n"
         "GOPE700101,GOPE700101AB1,Física,FIRMES,01/01/2020,JALISCO\r\n"
         "GOPF700101,\"TTQ741114HYH, CONSULTORES SC\",Física,FIRMES,02/01/2020,JALISCO\r\n"
         "L?QH881102SSK,OPA720612EJQ,Moral,FIRMES,03/01/2020,JALISCO\r\n"
         "XYZ010101AB1,TUBOS Y CONEXIONES 3/4\",Moral,FIRMES,04/01/2020,JALISCO\r\n",
         "",
         {{"GOPE700101", "FIRMES", "01/01/2020"},
          {"GOPF700101", "FIRMES", "02/01/2020"},
          {"L?QH881102SSK", "FIRMES", "03/01/2020"},
          {"XYZ010101AB1", "FIRMES", "04/01/2020"}}},
        {"a name over two lines that starts with an RFC and a comma",
         Both,
         "No,RFC,Nombre del Contribuyente,Situación del contribuyente\r\n"
         "1,XYZ010101XY1,\"ABC010101ABC, CONSULTORES\r\nY ASOCIADOS SC\",Definitivo\r\n",
         "",
         {{"XYZ010101XY1", "Definitivo", ""}}},
        {"an opening quote taken away after the RFC", Both,
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n"
         "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2020\r\n"
         "BBB010101BB1,SERVICIOS, S. DE R.L. DE C.V.\",Moral,FIRMES,02/01/2020\r\n",
         "El archivo tiene un campo con comillas de cierre sin las de apertura (línea 3); corrige esa línea o descarga "
         "el archivo de nuevo."},
        {"quotes inside a quoted name not doubled", Both,
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n"
         "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2020\r\n"
         "ABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", S.A.\",Moral,FIRMES,02/01/2020\r\n",
         "El archivo tiene un campo entre comillas con comillas internas sin duplicar (línea 3); corrige esa línea o "
         "descarga el archivo de nuevo."},
        // Every row ending in a comma, as a spreadsheet writes an empty column further right.
        {"quotes inside a quoted name not doubled, rows ending in a comma", Both,
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n"
         "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2020,\r\n"
         "ABC010101AB1,\"DISTRIBUIDORA \"LA ESPERANZA\", S.A.\",Moral,FIRMES,02/01/2020,\r\n",
         "El archivo tiene un campo entre comillas con comillas internas sin duplicar (línea 3); corrige esa línea o "
         "descarga el archivo de nuevo."},
        {"quotes inside a quoted name doubled, rows ending in a comma",
         Both,
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION\r\n"
         "AAA010101AA1,UNO SA,Moral,FIRMES,01/01/2020,\r\n"
         "ABC010101AB1,\"DISTRIBUIDORA \"\"LA ESPERANZA\"\", S.A.\",Moral,FIRMES,02/01/2020,\r\n",
         "",
         {{"AAA010101AA1", "FIRMES", "01/01/2020"}, {"ABC010101AB1", "FIRMES", "02/01/2020"}}},
        {"an inch mark in the last cell, a row over lines with one column more",
         Both,
         "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION,ENTIDAD FEDERATIVA\r\n"
         "ABC010101AB1,UNO,Moral,NO LOCALIZADOS,01/01/2020,ZONA 3/4\"\r\n"
         "PEJU800101AB1,\"PÉREZ GÓMEZ\r\nJUAN\",Física,NO LOCALIZADOS,02/01/2020,JALISCO,PEJU800101AB1\r\n",
         "",
         {{"ABC010101AB1", "NO LOCALIZADOS", "01/01/2020"}, {"PEJU800101AB1", "NO LOCALIZADOS", "02/01/2020"}}},
        {"a line mixing encodings",
         Both,
         "RFC,NOMBRE,SITUACION\nA\xC3\x91"
         "A0101011A1,PE\xD1"
         "A,Definitivo\n",
         "",
         {{"AÑA0101011A1", "Definitivo", ""}}},
        {"a quoted line break",
         Both,
         "RFC,NOMBRE,SITUACION\r\nAAA010101AA1,\"UNO\r\nS.A.\",Definitivo\r\n"
         "BBB020202BB2,DOS,Presunto\r\n",
         "",
         {{"AAA010101AA1", "Definitivo", ""}, {"BBB020202BB2", "Presunto", ""}}},
        {"lone CR line ends", Both, "RFC,SITUACION\rAAA010101AA1,x\rBBB020202BB2,y\r",
         "El archivo no contiene ningún RFC válido (1 línea leída); revisa que sea una lista del SAT."},
        {"RFCs with hyphens", Both, "RFC,SITUACION\nAAA-010101-AA1,x\nBBB-020202-BB2,y\n",
         "El archivo no contiene ningún RFC válido (3 líneas leídas); revisa que sea una lista del SAT."},
        {"a header only", Both, "RFC,SITUACION\r\n",
         "El archivo no contiene ningún RFC válido (1 línea leída); revisa que sea una lista del SAT."},
        {"one windows-1252 byte in a UTF-8 file",
         Both,
         "RFC,NOMBRE,SITUACION\nA\xC3\x91"
         "A0101011A1,A\xC3\x91O,Definitivo\nBBB020202BB2,PE\xD1"
         "A,Presunto\n",
         "",
         {{"AÑA0101011A1", "Definitivo", ""}, {"BBB020202BB2", "Presunto", ""}}},
        {"a pipe inside a quoted name",
         Both,
         "RFC,NOMBRE,SITUACION\nAAA010101AA1,\"UNO | DOS\",Definitivo\n",
         "",
         {{"AAA010101AA1", "Definitivo", ""}}},
        {"a cell in two pairs of quotes",
         Both,
         "RFC,SITUACION\n\"\"AAA010101AA1\"\",\"\"Definitivo\"\"\n",
         "",
         {{"AAA010101AA1", "Definitivo", ""}}},
        {"a line of delimiters", Both, "RFC" + std::string(100000, ','),
         "El archivo tiene una fila con más de 1024 columnas (línea 1); revisa que sea una lista del SAT."},
        {"a row over 1 MiB", Both, fresh + "AAA010101AA1," + std::string(1 << 20, 'x') + "\r\n",
         "El archivo tiene una fila de más de 1 MiB (línea 3); revisa que sea una lista del SAT."},
        {"a text without header", Both, "Listado\r\nNEW010101AA1,Presunto\r\n",
         "No se encontró la columna RFC en el archivo"},
        {"an empty file", Both, "", "No se encontró la columna RFC en el archivo"},
        {"an insert refused half-way", Both, fresh + "FAIL010101AAA,x\r\nNEW010101AA2,y\r\n",
         "No se pudo guardar la lista en la base de datos; la lista anterior se conserva, intenta de nuevo en unos "
         "momentos (boom)"},
        {"a busy database",
         Both,
         fresh,
         "No se pudo guardar la lista en la base de datos; la lista anterior se conserva, intenta de nuevo en unos "
         "momentos (database is locked)",
         {},
         {},
         "69-B",
         true},
        {"a missing file", FileOnly, "missing.csv",
         "No se pudo leer el archivo: el archivo no existe; elige otro archivo (No such file or directory)"},
        {"a FIFO", FileOnly, "fifo.csv",
         "No se pudo leer el archivo: no es un archivo regular; elige un archivo CSV o TXT"},
        {"a windows-1252 web page", Download, "<html><body>P\xE1gina en mantenimiento</body></html>",
         web + "<html><body>Página en mantenimiento</body></html>"},
        {"a web page", Download, "<html>Aviso</html>", web + "<html>Aviso</html>"},
        {"a damaged ZIP", Download, "PK not an archive",
         "El archivo ZIP del SAT está dañado o incompleto; descárgalo de nuevo o usa 'CSV local' (Unrecognized "
         "archive format)"},
        {"a zipped list with a quote left open", Download, testing::build_zip({{"lista.csv", stray}}),
         "El archivo tiene un campo entre comillas sin cerrar (línea 3); corrige esa línea o descarga el archivo de "
         "nuevo."},
        {"a cut connection",
         Download,
         "",
         "La descarga del SAT se interrumpió antes de terminar; intenta de nuevo más tarde (transfer closed with " +
             std::to_string(fresh.size() + 1) + " bytes remaining to read)",
         {},
         {200, fresh, ListAnswer::Mode::Cut}},
        {"an over-size body",
         Download,
         "",
         "El archivo del SAT excede el tamaño máximo de 512 MiB",
         {},
         {200, fresh, ListAnswer::Mode::Answer, {}, 600ull * 1024 * 1024}},
        {"a 404", Download, "", "El SAT respondió con error: HTTP 404 Not Found", {}, {404, ""}},
        {"a type in the wrong case", Download, fresh, "Tipo de lista no reconocido: 69-b", {}, {}, "69-b"},
    };
    // The cases share one database, folder and server, so each round has to restore what it
    // changes before the next one starts.
    for (const auto& c : cases) {
        for (bool download : {false, true}) {
            if ((c.source == FileOnly && download) || (c.source == Download && !download)) continue;
            const std::string name = std::string(c.name) + (download ? " (downloaded)" : " (imported)");
            // Stores the known 69-B list again before each attempt. A successful case replaces it,
            // and without this the next refusal would be compared with the wrong previous list.
            auto stored =
                f.call("importar_lista_negra",
                       {{"tipo", "69-B"}, {"csvPath", write_file(dir, "69B.csv", testing::art69b_fixture())}});
            ASSERT_TRUE(stored.ok) << stored.error;
            // For FileOnly the bytes are a file name and nothing is written, which is what leaves
            // missing.csv absent and fifo.csv a FIFO. Other cases write their bytes to one reused
            // file, even when only the download is run.
            std::string path =
                c.source == FileOnly ? (dir.path() / c.bytes).string() : write_file(dir, "l.csv", c.bytes);
            // An empty body with status 200 means the case gave no answer of its own, so its bytes
            // are served instead. The 404 also has an empty body, but its status keeps it from
            // being replaced. The cut and over-size answers carry a body and are used as they are.
            server.answer(k69B, c.answer.body.empty() && c.answer.status == 200 ? ListAnswer{200, c.bytes} : c.answer);

            sqlite3* other = nullptr;
            if (c.busy) {
                // A second connection to the same database file. BEGIN IMMEDIATE takes the write
                // lock at once, without writing anything, so the command under test cannot start
                // its own write.
                ASSERT_EQ(sqlite3_open((f.data_dir() / "dorvex.db").c_str(), &other), SQLITE_OK);
                ASSERT_TRUE(exec_batch(other, "BEGIN IMMEDIATE"));
                // Without waiting, the command gets the locked error immediately instead of after
                // the normal timeout.
                sqlite3_busy_timeout(f.db(), 0);
            }
            auto r = download ? f.call("descargar_lista_sat", {{"tipo", c.tipo}})
                              : f.call("importar_lista_negra", {{"tipo", c.tipo}, {"csvPath", path}});
            // Closing the connection rolls back its open transaction and frees the lock. This has
            // to happen before the next round stores its list, and the 5000 ms wait is put back
            // for the same reason.
            if (other) {
                sqlite3_close(other);
                sqlite3_busy_timeout(f.db(), 5000);
            }
            if (c.error.empty()) {
                ASSERT_TRUE(r.ok) << name << ": " << r.error;
                // A count of 0 means the number of expected rows. No successful case expects zero
                // rows, so the two meanings do not collide.
                EXPECT_EQ(r.value, c.count ? c.count : c.rows.size()) << name;
                EXPECT_EQ(rows_of(f.db(), "69-B"), c.rows) << name;
            } else {
                ASSERT_FALSE(r.ok) << name;
                EXPECT_EQ(r.error, c.error) << name;
                // The rows are read from 69-B even when the case asks for another type, as with
                // 69-b: the refusal must leave the stored list untouched there too.
                EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows()) << name;
            }
        }
    }
}

// A user's own list, the name before the RFC, as a spreadsheet saves it (names with commas quoted,
// some wrapped over lines), with one or two quotes damaged at a time: a quote left open, an
// opening quote taken away or doubled. Each import over a stored list either stores every row
// exactly or is refused naming a line of a damaged row, the stored list kept. Some damage reads
// the same, such as a quoted RFC losing a quote; most is refused.
TEST(Listas, SeededQuoteDamageIsRefusedOrStoredExactly) {
    CoreFixture f;
    TempDir dir;
    // Keeps the cells as they appear in the file, quotes included, next to what a correct import
    // stores. Damage is done to the cells only, so the expected row stays the same.
    struct Row {
        std::vector<std::string> cells;  // as written
        StoredRow stored;
    };
    // Seven rows of three cells, with quotes around names, an RFC and a situation, and two names
    // that run over lines. The layout has no date column, so the stored date is empty in each.
    const std::vector<Row> rows = {
        {{"\"PÉREZ, JUAN\"", "PEJU800101AB1", "Definitivo"}, {"PEJU800101AB1", "Definitivo", ""}},
        {{"LÓPEZ ANA", "\"LOAN800101AB1\"", "Presunto"}, {"LOAN800101AB1", "Presunto", ""}},
        {{"\"GARCÍA, LUIS\"", "GALU800101AB1", "Presunto"}, {"GALU800101AB1", "Presunto", ""}},
        {{"\"SOTO LUIS\r\nALBERTO, SA DE CV\"", "SOLU800101AB1", "Desvirtuado"}, {"SOLU800101AB1", "Desvirtuado", ""}},
        {{"MORA ANA", "MOAN800101AB1", "\"Definitivo\""}, {"MOAN800101AB1", "Definitivo", ""}},
        {{"\"DISTRIBUIDORA\r\nNORTE, COMERCIALES\r\nSA\"", "DNO800101AB1", "Presunto"},
         {"DNO800101AB1", "Presunto", ""}},
        {{"\"RUIZ, EVA\"", "RUEV800101AB1", "Sentencia Favorable"}, {"RUEV800101AB1", "Sentencia Favorable", ""}},
    };
    std::vector<StoredRow> want;
    for (const auto& r : rows) want.push_back(r.stored);
    // Sorted to match rows_of, which reads by RFC, since the rows above are in file order.
    std::sort(want.begin(), want.end());
    // A quote left open (put before a cell, or a quoted cell's closing quote taken away), or a
    // quoted cell's opening quote taken away or doubled.
    auto damage = [](const std::string& cell, unsigned kind) -> std::string {
        // An unquoted cell ends here whatever the kind: it gains an opening quote that nothing
        // closes. A quoted cell loses its closing quote when kind % 3 is 0.
        if (!cell.starts_with('"') || kind % 3 == 0)
            return cell.starts_with('"') ? cell.substr(0, cell.size() - 1) : '"' + cell;
        // Reached by quoted cells only. From the cell "A, B" with its quotes, remainder 1 gives A,
        // B" and remainder 2 gives ""A, B".
        return kind % 3 == 1 ? cell.substr(1) : '"' + cell;
    };
    const std::string kept = write_file(dir, "69B.csv", testing::art69b_fixture());
    unsigned refused = 0;
    // Seed 0 damages nothing.
    for (unsigned seed = 0; seed <= 300; ++seed) {
        // The standard fixes the output of mt19937, so a seed printed in a failure damages the
        // same cells again. The raw numbers are used with % because the standard distributions may
        // differ between libraries.
        std::mt19937 rng(seed);
        std::vector<std::vector<std::string>> cells;
        // Each round starts from undamaged copies, so damage does not build up from one seed to
        // the next.
        for (const auto& r : rows) cells.push_back(r.cells);
        std::vector<size_t> hurt;
        // No cell has the index 99, as they run from 0 to 20, so the first pick cannot be taken
        // for a repeat.
        size_t last = 99;
        // Seed 0 does no damage, an odd seed damages two cells and any other even seed one: seed 1
        // gives 1 + 1 = 2, seed 2 gives 1 + 0 = 1.
        for (unsigned n = seed ? 1 + seed % 2 : 0; n > 0; --n) {
            // Two damages in one cell can leave no trace: a cell over lines without its quotes
            // reads as rows of their own.
            size_t at = rng() % (3 * rows.size());
            // A repeated pick moves on to the next cell, wrapping from 20 to 0, so the two damaged
            // cells differ. They may still be in the same row.
            if (at == last) at = (at + 1) % (3 * rows.size());
            last = at;
            // The index runs through the cells row by row: 7 is row 2, cell 1, the RFC of the
            // third row.
            cells[at / 3][at % 3] = damage(cells[at / 3][at % 3], rng());
            hurt.push_back(at / 3);
        }
        // The text, and the lines of each row.
        std::string text = "NOMBRE,RFC,SITUACION\r\n";
        std::vector<std::pair<uint64_t, uint64_t>> lines;
        uint64_t line = 2;
        for (const auto& row : cells) {
            const std::string written = row[0] + "," + row[1] + "," + row[2];
            // Counts the line breaks inside the row itself; its final CRLF is added later and
            // accounted for by the + 1 below. A name over three lines has 2 breaks, so its row
            // spans from line to line + 2.
            const uint64_t breaks = static_cast<uint64_t>(std::count(written.begin(), written.end(), '\n'));
            lines.push_back({line, line + breaks});
            line += breaks + 1;
            text += written + "\r\n";
        }
        // Puts the known list back first, so that a refusal in this round can be told from rows
        // stored in an earlier one.
        ASSERT_TRUE(f.call("importar_lista_negra", {{"tipo", "69-B"}, {"csvPath", kept}}).ok);
        auto r = f.call("importar_lista_negra", {{"tipo", "69-B"}, {"csvPath", write_file(dir, "propia.csv", text)}});
        // The undamaged file of seed 0 must be accepted. For other seeds the condition holds
        // either way, and the outcome is judged below.
        ASSERT_TRUE(r.ok || seed) << r.error;
        if (r.ok) {
            // If damage is accepted, the result must be the complete original list. Losing a row
            // or joining two of them is a failure even though the command reported success.
            EXPECT_EQ(r.value, rows.size()) << "seed " << seed << "\n" << text;
            EXPECT_EQ(rows_of(f.db(), "69-B"), want) << "seed " << seed << "\n" << text;
            continue;
        }
        ++refused;
        EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows()) << "seed " << seed;
        // The message has to name a line; without one the number cannot be compared with the
        // damaged rows.
        const size_t at = r.error.find("(línea ");
        ASSERT_NE(at, std::string::npos) << r.error;
        // The text searched for has 7 characters but 8 bytes, because the í takes two in UTF-8, so
        // + 8 lands on the first digit. stoull stops by itself at the closing parenthesis.
        const uint64_t named = std::stoull(r.error.substr(at + 8));
        EXPECT_TRUE(std::any_of(hurt.begin(), hurt.end(),
                                [&](size_t h) { return named >= lines[h].first && named <= lines[h].second; }))
            << "seed " << seed << ": " << r.error << "\n"
            << text;
        EXPECT_TRUE(r.error.ends_with("; corrige esa línea o descarga el archivo de nuevo.")) << r.error;
    }
    // Guards the test itself: if no seed were refused, the checks on the line number and on the
    // kept list would not have run.
    EXPECT_GT(refused, 0u);
}

TEST(Listas, ALineOfDelimitersIsRefusedInLittleMemory) {
    CoreFixture f;
    TempDir dir;
    FakeListServer server;
    ScopedListsBase base(server.base_url());
    // Stores the list that must still be there after both refusals for each delimiter.
    ASSERT_TRUE(f.call("importar_lista_negra",
                       {{"tipo", "69-B"}, {"csvPath", write_file(dir, "69B.csv", testing::art69b_fixture())}})
                    .ok);
    // 16 MiB, far above the 1 MiB allowed for a row. Large enough for a copy of the line to stand
    // out in the peak memory.
    constexpr size_t kLine = 16 << 20;
    // The size limit has to be the one that answers. The shorter line of 100000 commas in the
    // damaged-file cases stays under 1 MiB and is refused for its columns instead; here cutting
    // the line into cells first would cost the memory being measured.
    const std::string refusal =
        "El archivo tiene una fila de más de 1 MiB (línea 1); revisa que sea una lista del SAT.";
    // Both delimiters are tried, since a file may be separated by commas or by pipes and each has
    // to meet the limit in the same way.
    for (char delimiter : {',', '|'}) {
        const std::string line = "RFC" + std::string(kLine, delimiter);
        const std::string path = write_file(dir, "linea.csv", line);
        // Served zipped, as a few hundred kilobytes reach it from the list host.
        server.answer(k69B, {200, testing::build_zip({{"lista.csv", line, testing::ZipMethod::Deflate}})});
        // The sanitizer keeps freed blocks aside up to a fixed amount: fill that once first.
        f.call("importar_lista_negra", {{"tipo", "69-B"}, {"csvPath", path}});
        // The peak only rises, so it is reset after the warm-up call; otherwise that call's memory
        // would already be in the starting value and hide the growth.
        testing::reset_peak_rss();
        long before = testing::peak_rss_kib();
        auto imported = f.call("importar_lista_negra", {{"tipo", "69-B"}, {"csvPath", path}});
        auto downloaded = f.call("descargar_lista_sat", {{"tipo", "69-B"}});
        // Covers the import and the download together, because the peak is read once after both.
        // Whichever needs more memory decides the result.
        long grown = testing::peak_rss_kib() - before;
        // The peak is in KiB, hence the factor 1024. A growth of 65536 KiB is 67108864 bytes, or
        // 4.0 times the line.
        std::printf("'%c': peak grew %.1f times the line\n", delimiter, grown * 1024.0 / kLine);
        EXPECT_EQ(imported.error, refusal);
        EXPECT_EQ(downloaded.error, refusal);
        // A string per cell took about 70 times the line. What stays is the file read (1 time) and
        // the unzipped entry grown by doubling (up to 4), when the sanitizer reuses no freed block.
        EXPECT_LT(grown * 1024.0, 8.0 * kLine) << delimiter;
        EXPECT_EQ(rows_of(f.db(), "69-B"), testing::art69b_rows());
    }
}

// Adds an invoice directly to the table. The names are made from the RFCs, so an expected record
// can be written without a lookup, and the type and total are the same for each one. Only the
// status has a default, Vigente.
void add_cfdi(sqlite3* db, const std::string& uuid, const std::string& fecha, const std::string& emisor,
              const std::string& receptor, const std::string& estatus = "Vigente") {
    ASSERT_TRUE(execute(db,
                        "INSERT INTO cfdi (uuid, tipo, estatus, fecha, rfc_emisor, nombre_emisor, rfc_receptor, "
                        "nombre_receptor, total) VALUES (?1, 'Ingreso', ?2, ?3, ?4, 'Emisor ' || ?4, ?5, "
                        "'Receptor ' || ?5, 100.5)",
                        uuid, estatus, fecha, emisor, receptor));
}

TEST(Listas, AlertsStatisticsAndTheRfcCheck) {
    CoreFixture f;
    // With nothing imported both queries succeed with an empty array, not null.
    auto empty_stats = f.call("obtener_stats_listas");
    ASSERT_TRUE(empty_stats.ok);
    EXPECT_EQ(empty_stats.value, Json::array());
    EXPECT_EQ(f.call("obtener_alertas_cfdis", {{"rfc", "TAX010101AAA"}}).value, Json::array());

    TempDir dir;
    // Imports a list from text through the real command, reusing one file name. Each call replaces
    // only the list of its own type, so the three lists below add up. The ASSERT leaves the lambda
    // only, not the test.
    auto import = [&](const std::string& tipo, const std::string& text) {
        auto r = f.call("importar_lista_negra", {{"tipo", tipo}, {"csvPath", write_file(dir, "l.csv", text)}});
        ASSERT_TRUE(r.ok) << r.error;
    };
    import("69-B",
           "RFC,SITUACION\nEMI010101AAA,Definitivo\nREC010101AAA,Presunto\nSEN010101AAA,Sentencia Favorable\n"
           "DES010101AAA,Desvirtuado\n");
    import("69-Firmes", "RFC,SUPUESTO\nEMI010101AAA,FIRMES\nREC010101AAA,Desvirtuado\nDES010101AAA,FIRMES\n");
    import("69-NoLocalizados", "RFC|SUPUESTO\nOTR010101AAA|NO LOCALIZADO\nSEN010101AAA|NO LOCALIZADO\n");

    const std::string me = "TAX010101AAA";
    add_cfdi(f.db(), "U1", "2024-01-10T10:00:00", "EMI010101AAA", me);              // issuer on two lists
    add_cfdi(f.db(), "U2", "2024-03-05T09:00:00", "EMI010101AAA", "REC010101AAA");  // both sides, not mine
    add_cfdi(f.db(), "U3", "2024-02-01T08:00:00", me, "REC010101AAA");              // receiver listed
    add_cfdi(f.db(), "U4", "2024-04-01T08:00:00", me, "CLEAN01010AA");              // nobody listed
    add_cfdi(f.db(), "U5", "2024-05-01T08:00:00", "EMI010101AAA", me, "Cancelado");
    add_cfdi(f.db(), "U6", "2024-06-01T08:00:00", "emi010101aaa", me);  // lower case never matches
    // Cleared on the 69-B list but current on another.
    add_cfdi(f.db(), "U7", "2023-12-01T08:00:00", "SEN010101AAA", me);
    add_cfdi(f.db(), "U8", "2023-11-01T08:00:00", me, "DES010101AAA");

    auto alerts = f.call("obtener_alertas_cfdis", {{"rfc", me}});
    ASSERT_TRUE(alerts.ok) << alerts.error;
    // Four of the eight remain: U3, U1, U7 and U8, by date from February 2024 back to November
    // 2023. U2 belongs to other parties, U4 has nobody listed, U5 is cancelled and U6 has its
    // issuer in lower case.
    ASSERT_EQ(alerts.value.size(), 4u) << dump_json(alerts.value);
    // Newest first; the issuer's types in any order.
    const Json& u3 = alerts.value[0];
    const Json& u1 = alerts.value[1];
    // The joined type text may come in either order, so it is copied from the answer here and
    // checked on its own further down. The rest is fixed, including empty strings and an empty
    // array for the side that is not listed.
    Json want_u3 = {
        {"uuid", "U3"},
        {"fecha", "2024-02-01T08:00:00"},
        {"tipo_cfdi", "Ingreso"},
        {"rfc_emisor", me},
        {"nombre_emisor", "Emisor " + me},
        {"rfc_receptor", "REC010101AAA"},
        {"nombre_receptor", "Receptor REC010101AAA"},
        {"total", 100.5},
        {"alerta_emisor", ""},
        {"alerta_receptor", u3["alerta_receptor"]},
        {"sit_emisor", ""},
        {"sit_receptor", "Presunto"},
        {"listas_emisor", Json::array()},
        {"listas_receptor",
         {{{"tipo", "69-B"}, {"situacion", "Presunto"}}, {{"tipo", "69-Firmes"}, {"situacion", "Desvirtuado"}}}}};
    EXPECT_EQ(dump_json(u3), dump_json(want_u3));
    // Accepts both orders of the joined types but nothing else, so a type that is repeated or left
    // out still fails.
    auto types = [](const Json& v) {
        std::string s = v.get<std::string>();
        return s == "69-B,69-Firmes" || s == "69-Firmes,69-B";
    };
    EXPECT_TRUE(types(u3["alerta_receptor"])) << u3["alerta_receptor"];
    EXPECT_EQ(u1["uuid"], "U1");
    EXPECT_TRUE(types(u1["alerta_emisor"])) << u1["alerta_emisor"];
    EXPECT_EQ(u1["sit_emisor"], "FIRMES");  // the greatest text among Definitivo and FIRMES
    EXPECT_EQ(u1["alerta_receptor"], "");
    EXPECT_EQ(u1["sit_receptor"], "");
    // Each listing with its own situation: the greatest situation text alone would hide that
    // a party cleared on the 69-B list is currently not locatable, or firm on the 69 list.
    struct Listings {
        // Position in the alerts, newest first: 1 is U1, 2 is U7 and 3 is U8.
        size_t at;
        const char* side;
        Json listas;
    } listings[] = {
        {2,
         "listas_emisor",
         {{{"tipo", "69-B"}, {"situacion", "Sentencia Favorable"}},
          {{"tipo", "69-NoLocalizados"}, {"situacion", "NO LOCALIZADO"}}}},
        {3,
         "listas_receptor",
         {{{"tipo", "69-B"}, {"situacion", "Desvirtuado"}}, {{"tipo", "69-Firmes"}, {"situacion", "FIRMES"}}}},
        {1,
         "listas_emisor",
         {{{"tipo", "69-B"}, {"situacion", "Definitivo"}}, {{"tipo", "69-Firmes"}, {"situacion", "FIRMES"}}}},
        {1, "listas_receptor", Json::array()},
    };
    // Unlike the joined text, these arrays have a fixed order, by type, so they are compared
    // exactly. For U7 both entries must appear, the favourable ruling and the current NO
    // LOCALIZADO.
    for (const auto& l : listings) EXPECT_EQ(alerts.value[l.at][l.side], l.listas) << l.at << " " << l.side;
    // Sentencia Favorable sorts after NO LOCALIZADO, so this single text shows only the cleared
    // listing. The other one can be seen only in listas_emisor.
    EXPECT_EQ(alerts.value[2]["sit_emisor"], "Sentencia Favorable");

    // Both parties listed twice each: still one alert for the CFDI.
    auto theirs = f.call("obtener_alertas_cfdis", {{"rfc", "REC010101AAA"}});
    ASSERT_TRUE(theirs.ok);
    // U2 and U3 have this RFC as receiver. In U2 each side is on two lists, so a plain join would
    // give 2 x 2 = 4 rows for it; they must be folded into one.
    ASSERT_EQ(theirs.value.size(), 2u);
    EXPECT_EQ(theirs.value[0]["uuid"], "U2");
    EXPECT_TRUE(types(theirs.value[0]["alerta_emisor"]));
    EXPECT_TRUE(types(theirs.value[0]["alerta_receptor"]));
    // The greater text of Presunto and Desvirtuado, by the same rule that gave FIRMES for the
    // issuer of U1.
    EXPECT_EQ(theirs.value[0]["sit_receptor"], "Presunto");

    auto stats = f.call("obtener_stats_listas");
    ASSERT_TRUE(stats.ok);
    // One entry for each imported type, in order of the type's name. The totals count the rows of
    // that list: 4 in 69-B and 2 in 69-NoLocalizados.
    ASSERT_EQ(stats.value.size(), 3u);
    std::vector<std::string> keys;
    // Walks the entry to get its keys in the order they are kept, so the check covers their order
    // as well as their names.
    for (auto it = stats.value[0].begin(); it != stats.value[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"tipo", "total", "fecha_actualizacion"}));
    EXPECT_EQ(stats.value[0]["tipo"], "69-B");
    EXPECT_EQ(stats.value[0]["total"], 4);
    EXPECT_EQ(stats.value[1]["tipo"], "69-Firmes");
    EXPECT_EQ(stats.value[2]["tipo"], "69-NoLocalizados");
    EXPECT_EQ(stats.value[2]["total"], 2);
    EXPECT_EQ(stats.value[0]["fecha_actualizacion"].get<std::string>().size(), 19u);

    // Pairs a request with its whole answer. Results come by RFC and then by type, not in the
    // order asked, and an RFC asked for twice is answered once. The last request finds nothing:
    // case and a leading blank count, and a text with quotes is compared as a plain value.
    struct Check {
        Json rfcs;
        Json answer;
    } checks[] = {
        {Json::array(), Json::array()},
        {{"EMI010101AAA"}, {{"EMI010101AAA", "69-B", "Definitivo"}, {"EMI010101AAA", "69-Firmes", "FIRMES"}}},
        {{"OTR010101AAA", "EMI010101AAA", "OTR010101AAA"},
         {{"EMI010101AAA", "69-B", "Definitivo"},
          {"EMI010101AAA", "69-Firmes", "FIRMES"},
          {"OTR010101AAA", "69-NoLocalizados", "NO LOCALIZADO"}}},
        {{"emi010101aaa", " EMI010101AAA", "X' OR '1'='1"}, Json::array()},
    };
    for (const auto& c : checks) {
        auto r = f.call("verificar_rfcs", {{"rfcs", c.rfcs}});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value, c.answer) << c.rfcs;
    }
    // More RFCs than the engine takes parameters.
    sqlite3_limit(f.db(), SQLITE_LIMIT_VARIABLE_NUMBER, 3);
    // Four RFCs against a limit of three parameters: the engine's own message must come back as
    // the error. The limit stays on this connection, so this check comes last; an earlier place
    // would restrict the calls after it.
    auto many = f.call("verificar_rfcs", {{"rfcs", {"A", "B", "C", "D"}}});
    ASSERT_FALSE(many.ok);
    EXPECT_EQ(many.error, "variable number must be between ?1 and ?3");
}

TEST(Listas, AnEmptyRfcCheckNeedsNoLock) {
    CoreFixture f;
    // The flag is set before the first call, so the empty check succeeds only if it returns
    // without taking the lock.
    f.state().m_poisoned = true;
    auto none = f.call("verificar_rfcs", {{"rfcs", Json::array()}});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, Json::array());
    // The same command with one RFC has to report the lock, which shows that the empty list alone
    // makes the difference.
    for (const char* cmd :
         {"verificar_rfcs", "obtener_stats_listas", "obtener_alertas_cfdis", "importar_lista_negra"}) {
        TempDir dir;
        // One set of arguments serves all four commands: each finds its own keys in it, and the
        // extra ones cause no error. The file is valid, so the import has no other reason to fail.
        auto r = f.call(cmd, {{"rfcs", {"A"}},
                              {"rfc", "A"},
                              {"tipo", "69-B"},
                              {"csvPath", write_file(dir, "l.csv", "RFC\nAAA010101AAA\n")}});
        EXPECT_EQ(r.error, "poisoned lock: another task failed inside") << cmd;
    }
}

}  // namespace
}  // namespace dorvex
