// lists_bench: speed of importing a large Art. 69 list through importar_lista_negra against a
// baseline run side by side on the same rows: a bare prepared INSERT of the rows, already split
// in memory, in one transaction on the raw SQLite API, into a fresh database of the same schema.
// The import reads the windows-1252 CSV file, decodes it, splits it as CSV and replaces the list
// in its one transaction; the baseline does nothing but the inserts.
//
// usage: lists_bench [ROWS ...]   (default: 300000)
//
// Build (Release, no sanitizers) and run:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_SHELL=OFF -DDORVEX_BUILD_TESTS=OFF
//   cmake --build build/bench --target lists_bench && build/bench/bench/lists_bench
// The files go to a folder under the temporary directory, removed at the end of each run.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "startup.h"

namespace {

namespace fs = std::filesystem;
using namespace dorvex;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Row {
    std::string rfc, situacion, fecha;
};

// Row i of a synthetic Art. 69 list: 12- and 13-character RFCs (some with "Ñ" and "&"), a quoted
// name with a comma, the SAT's six columns.
Row row(unsigned i, std::string& name) {
    static const char* kSupuestos[] = {"FIRMES", "EXIGIBLES", "NO LOCALIZADOS", "CANCELADOS", "SENTENCIAS"};
    char rfc[32], fecha[16];
    unsigned x = i * 2654435761u;
    bool fisica = i % 3 == 0;
    std::snprintf(rfc, sizeof rfc, "%c%c%c%s%02u%02u%02u%c%u%c", 'A' + x % 26, 'A' + (x >> 5) % 26,
                  'A' + (x >> 10) % 26, fisica ? (i % 7 == 0 ? "\xD1" : "Z") : "", 50 + i % 50, 1 + i % 12, 1 + i % 28,
                  'A' + (x >> 15) % 26, i % 10, i % 11 == 0 ? '&' : 'A' + (x >> 20) % 26);
    std::snprintf(fecha, sizeof fecha, "%02u/%02u/20%02u", 1 + i % 28, 1 + i % 12, 10 + i % 15);
    name = "CONTRIBUYENTE NUMERO " + std::to_string(i) + (fisica ? "" : ", S.A. DE C.V.");
    return Row{rfc, kSupuestos[i % 5], fecha};
}

// Writes the list file (windows-1252, CRLF) and answers the rows as they must be stored (UTF-8).
std::vector<Row> generate(const fs::path& file, unsigned n) {
    std::ofstream out(file, std::ios::binary);
    out << "RFC,RAZ\xD3N SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION,ENTIDAD FEDERATIVA\r\n";
    std::vector<Row> rows;
    rows.reserve(n);
    std::string name;
    for (unsigned i = 0; i < n; ++i) {
        Row r = row(i, name);
        out << r.rfc << ",\"" << name << "\"," << (r.rfc.size() == 13 ? "F\xEDsica" : "Moral") << ',' << r.situacion
            << ',' << r.fecha << ",CIUDAD DE M\xC9XICO\r\n";
        // The stored RFC is UTF-8: the one windows-1252 "Ñ" becomes two bytes.
        std::string utf8;
        for (unsigned char c : r.rfc) {
            if (c == 0xD1)
                utf8 += "\xC3\x91";
            else
                utf8 += static_cast<char>(c);
        }
        r.rfc = utf8;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::unique_ptr<AppState> open_store(const fs::path& dir) {
    auto st = setup_step(dir);
    if (!st) {
        std::fprintf(stderr, "setup failed: %s\n", st.error().c_str());
        std::exit(1);
    }
    return std::move(*st);
}

double import_once(const fs::path& dir, const fs::path& file, unsigned n) {
    auto state = open_store(dir);
    CommandDispatcher dispatcher(*state, AppHandle{dir, nullptr});
    Json args = {{"tipo", "69-Firmes"}, {"csvPath", file.string()}};
    std::string body = dump_json(args), reply;
    bool ok = false;
    auto t0 = Clock::now();
    dispatcher.handle("importar_lista_negra", body, [&](bool r, std::string json) {
        ok = r;
        reply = std::move(json);
    });
    double s = seconds_since(t0);
    if (!ok || reply != std::to_string(n)) {
        std::fprintf(stderr, "import failed: %.300s\n", reply.c_str());
        std::exit(1);
    }
    return s;
}

double bare_once(const fs::path& dir, const std::vector<Row>& rows) {
    auto state = open_store(dir);
    sqlite3* db = state->m_db.get();
    auto t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO lista_negra (rfc, tipo, situacion, fecha_pub) VALUES (?1,?2,?3,?4)",
                       -1, &st, nullptr);
    for (const Row& r : rows) {
        sqlite3_bind_text(st, 1, r.rfc.data(), static_cast<int>(r.rfc.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "69-Firmes", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.situacion.data(), static_cast<int>(r.situacion.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.fecha.data(), static_cast<int>(r.fecha.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::exit(1);
    return seconds_since(t0);
}

// Both runs must leave the same rows.
void check_same(const fs::path& a, const fs::path& b) {
    auto sa = open_store(a), sb = open_store(b);
    auto digest = [](sqlite3* db) {
        std::string all;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rfc, situacion, fecha_pub FROM lista_negra ORDER BY rfc", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < 3; ++c)
                all += reinterpret_cast<const char*>(sqlite3_column_text(st, c)) + std::string("|");
        sqlite3_finalize(st);
        return all;
    };
    if (digest(sa->m_db.get()) != digest(sb->m_db.get())) {
        std::fprintf(stderr, "the import and the baseline stored different rows\n");
        std::exit(1);
    }
}

void run(unsigned n) {
    fs::path root = fs::temp_directory_path() / ("lists-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    fs::create_directories(root);
    fs::path file = root / "Firmes.csv";
    std::vector<Row> rows = generate(file, n);
    std::printf("\nN = %u rows  (file %.1f MB)\n", n, static_cast<double>(fs::file_size(file)) / 1e6);

    // Three rounds, alternating, each in a fresh database; the best run of each is kept.
    double import = 1e9, bare = 1e9;
    for (int round = 0; round < 3; ++round) {
        fs::path a = root / ("import-" + std::to_string(round)), b = root / ("bare-" + std::to_string(round));
        import = std::min(import, import_once(a, file, n));
        bare = std::min(bare, bare_once(b, rows));
        if (round == 0) check_same(a, b);
    }
    std::printf("  importar_lista_negra      %8.3f s   %9.0f rows/s\n", import, n / import);
    std::printf("  bare prepared insert      %8.3f s   %9.0f rows/s\n", bare, n / bare);
    std::printf("  speed ratio (bare / import) %.2fx  (import runs at %.0f%% of the bare insert's speed)\n",
                bare / import, 100.0 * bare / import);
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {300000};
    for (unsigned n : sizes) run(n);
    return 0;
}
