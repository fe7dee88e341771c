// cfdi_bench: speed of reading a folder of CFDIs and of storing them, each against a baseline run
// side by side on the same files:
//   parsear_directorio  vs. a bare libxml2 reader loop over the same files that builds nothing;
//   guardar_cfdis       vs. inserting the same rows on the raw SQLite API (statements prepared once,
//                       texts bound without a copy) in one transaction.
// Also the peak memory of guardar_cfdis against the size of its JSON argument.
//
// usage: see kUsage below, or run cfdi_bench --help.
// Each store run happens in a child process of its own, so its peak memory is its own.
//
// Build (Release, no sanitizers) and run:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_SHELL=OFF -DDORVEX_BUILD_TESTS=OFF
//   cmake --build build/bench --target cfdi_bench && build/bench/bench/cfdi_bench
// The files go to a folder under the temporary directory, removed at the end of each N.
#include <dirent.h>
#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "startup.h"
#include "support/cfdi/cfdi_files.h"
#include "support/db/db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace dorvex;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string b64ish(size_t n, unsigned seed) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s(n, 'A');
    unsigned x = seed * 2654435761u + 12345u;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = a[(x >> 16) & 63];
    }
    if (n > 2) s[n - 1] = s[n - 2] = '=';
    return s;
}

// One realistic stamped CFDI 4.0: three concepts with their own taxes, two document-level
// taxes, the seal and certificate of a real voucher's size; every tenth a payroll receipt, every
// tenth another a payment receipt.
std::string synthetic_cfdi(unsigned i) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "%08X-%04X-4%03X-8%03X-%012X", i, i % 65536, i % 4096, (i * 7) % 4096, i * 31u);
    bool nomina = i % 10 == 3, pago = i % 10 == 7;
    const char* tipo = nomina ? "N" : pago ? "P" : "I";
    char day[32];
    std::snprintf(day, sizeof day, "2024-%02u-%02uT%02u:%02u:00", i % 12 + 1, i % 28 + 1, i % 24, i % 60);
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      << (nomina ? " xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\"" : "")
      << (pago ? " xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\"" : "")
      << " xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/4 http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd\""
      << " Version=\"4.0\" Serie=\"F\" Folio=\"" << i << "\" Fecha=\"" << day << "\" Sello=\"" << b64ish(344, i)
      << "\" FormaPago=\"03\" NoCertificado=\"00001000000504465028\" Certificado=\"" << b64ish(1800, i + 1)
      << "\" SubTotal=\"3450.00\" Descuento=\"50.00\" Moneda=\"MXN\" TipoCambio=\"1\" Total=\"3815.50\" "
         "TipoDeComprobante=\""
      << tipo << "\" Exportacion=\"01\" MetodoPago=\"PUE\" LugarExpedicion=\"06600\">\n"
      << "  <cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\" RegimenFiscal=\"601\"/>\n"
      << "  <cfdi:Receptor Rfc=\"XAXX010101" << (i % 900 + 100) << "\" Nombre=\"CLIENTE NUMERO " << i
      << " SA DE CV\" DomicilioFiscalReceptor=\"06600\" RegimenFiscalReceptor=\"601\" UsoCFDI=\"G03\"/>\n"
      << "  <cfdi:Conceptos>\n";
    const char* names[] = {"Servicio de consultoria fiscal", "Licencia de software anual", "Soporte tecnico mensual"};
    const char* amounts[] = {"1500.00", "1200.00", "750.00"};
    const char* ivas[] = {"240.00", "192.00", "112.00"};
    for (int k = 0; k < 3; ++k)
        x << "    <cfdi:Concepto ClaveProdServ=\"8011150" << k << "\" NoIdentificacion=\"SKU-" << k
          << "\" Cantidad=\"1\" ClaveUnidad=\"E48\" Unidad=\"Unidad de servicio\" Descripcion=\"" << names[k]
          << "\" ValorUnitario=\"" << amounts[k] << "\" Importe=\"" << amounts[k] << "\""
          << (k == 2 ? " Descuento=\"50.00\"" : "")
          << " ObjetoImp=\"02\">\n      <cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado Base=\"" << amounts[k]
          << "\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"" << ivas[k]
          << "\"/></cfdi:Traslados></cfdi:Impuestos>\n    </cfdi:Concepto>\n";
    x << "  </cfdi:Conceptos>\n"
      << "  <cfdi:Impuestos TotalImpuestosRetenidos="
         "\"178.50\" TotalImpuestosTrasladados=\"544.00\">\n"
      << "    <cfdi:Retenciones><cfdi:Retencion Impuesto=\"001\" Importe=\"178.50\"/></cfdi:Retenciones>\n"
      << "    <cfdi:Traslados><cfdi:Traslado Base=\"3400.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" "
         "TasaOCuota=\"0.160000\" "
         "Importe=\"544.00\"/></cfdi:Traslados>\n"
      << "  </cfdi:Impuestos>\n  <cfdi:Complemento>\n";
    if (nomina)
        x << "    <nomina12:Nomina Version=\"1.2\" TipoNomina=\"O\" FechaPago=\"2024-05-15\" "
             "FechaInicialPago=\"2024-05-01\" "
             "FechaFinalPago=\"2024-05-15\" NumDiasPagados=\"15\" TotalPercepciones=\"9000\" "
             "TotalDeducciones=\"1200\">\n"
             "      <nomina12:Emisor RegistroPatronal=\"B5510768108\"/>\n"
             "      <nomina12:Receptor Curp=\"XOJI740919MDFDMN01\" NumSeguridadSocial=\"10987654321\" "
             "TipoContrato=\"01\" "
             "TipoJornada=\"01\" SalarioBaseCotApor=\"600.50\" SalarioDiarioIntegrado=\"620.75\" TipoRegimen=\"02\" "
             "NumEmpleado=\""
          << i
          << "\" PeriodicidadPago=\"04\" ClaveEntFed=\"CMX\"/>\n"
             "      <nomina12:Percepciones TotalSueldos=\"9000\" TotalGravado=\"8500\" TotalExento=\"500\">"
             "<nomina12:Percepcion TipoPercepcion=\"001\" Clave=\"001\" Concepto=\"Sueldo\" ImporteGravado=\"8500\" "
             "ImporteExento=\"0\"/><nomina12:Percepcion TipoPercepcion=\"019\" Clave=\"019\" Concepto=\"Horas extra\" "
             "ImporteGravado=\"0\" ImporteExento=\"500\"/></nomina12:Percepciones>\n"
             "      <nomina12:Deducciones TotalImpuestosRetenidos=\"1200\"><nomina12:Deduccion TipoDeduccion=\"002\" "
             "Clave=\"002\" Concepto=\"ISR\" Importe=\"1200\"/></nomina12:Deducciones>\n"
             "    </nomina12:Nomina>\n";
    if (pago)
        x << "    <pago20:Pagos Version=\"2.0\"><pago20:Totales MontoTotalPagos=\"3815.50\"/>"
             "<pago20:Pago FechaPago=\""
          << day
          << "\" FormaDePagoP=\"03\" MonedaP=\"MXN\" TipoCambioP=\"1\" Monto=\"3815.50\">"
             "<pago20:DoctoRelacionado IdDocumento=\""
          << uuid
          << "\" MonedaDR=\"MXN\" EquivalenciaDR=\"1\" "
             "NumParcialidad=\"2\" ImpSaldoAnt=\"5000\" ImpPagado=\"3000\" ImpSaldoInsoluto=\"2000\" "
             "ObjetoImpDR=\"01\"/>"
             "<pago20:DoctoRelacionado IdDocumento=\""
          << uuid
          << "\" MonedaDR=\"MXN\" EquivalenciaDR=\"1\" "
             "NumParcialidad=\"1\" ImpSaldoAnt=\"815.50\" ImpPagado=\"815.50\" ImpSaldoInsoluto=\"0\" "
             "ObjetoImpDR=\"01\"/>"
             "</pago20:Pago></pago20:Pagos>\n";
    x << "    <tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" UUID=\""
      << uuid << "\" FechaTimbrado=\"" << day << "\" RfcProvCertif=\"SPR190613I52\" SelloCFD=\"" << b64ish(344, i + 2)
      << "\" NoCertificadoSAT=\"30001000000500003456\" SelloSAT=\"" << b64ish(344, i + 3) << "\"/>\n"
      << "  </cfdi:Complemento>\n</cfdi:Comprobante>\n";
    return x.str();
}

void generate(const fs::path& dir, unsigned n) {
    fs::create_directories(dir);
    for (unsigned i = 0; i < n; ++i) {
        std::ofstream out(dir / ("cfdi-" + std::to_string(i) + ".xml"), std::ios::binary);
        out << synthetic_cfdi(i);
    }
}

std::string slurp(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// The baseline of reading: list the folder, read each file, and pull every node through the
// same reader with the same options, building nothing.
size_t bare_reader_loop(const fs::path& dir) {
    size_t nodes = 0;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (!name.ends_with(".xml")) continue;
        std::string text = slurp((dir / e->d_name).string());
        xmlTextReaderPtr r = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                                    XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC);
        while (xmlTextReaderRead(r) == 1) ++nodes;
        xmlFreeTextReader(r);
    }
    ::closedir(d);
    return nodes;
}

struct Core {
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandDispatcher> dispatcher;
    explicit Core(const fs::path& data_dir) {
        auto st = setup_step(data_dir);
        if (!st) {
            std::fprintf(stderr, "setup failed: %s\n", st.error().c_str());
            std::exit(1);
        }
        state = std::move(*st);
        AppHandle app{data_dir, [](const fs::path&) { return ok_status(); }};
        dispatcher = std::make_unique<CommandDispatcher>(*state, app);
    }
    // Calls a synchronous command the way the page does; answers the reply's JSON text.
    std::string call(const std::string& name, std::string_view body) {
        std::string out;
        bool ok = false;
        dispatcher->handle(name, body, [&](bool r, std::string json) {
            ok = r;
            out = std::move(json);
        });
        if (!ok) {
            std::fprintf(stderr, "%s failed: %.300s\n", name.c_str(), out.c_str());
            std::exit(1);
        }
        return out;
    }
};

long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Child: guardar_cfdis through the dispatcher with the JSON argument in `body_path`.
// Prints "seconds peak_extra_bytes body_bytes stored".
int store_child(const std::string& body_path, const fs::path& data_dir) {
    std::string body = slurp(body_path);
    Core core(data_dir);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    long base_kb = status_kb("VmRSS:");
    auto t0 = Clock::now();
    std::string count = core.call("guardar_cfdis", body);
    double s = seconds_since(t0);
    long peak_kb = status_kb("VmHWM:");
    std::printf("%f %ld %zu %s\n", s, (peak_kb - base_kb) * 1024, body.size(), count.c_str());
    return 0;
}

// Binds one value of a row on the raw API; texts are bound without a copy (SQLITE_STATIC), as
// they outlive the step.
void bind_raw(sqlite3_stmt* st, int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}
void bind_raw(sqlite3_stmt* st, int i, const std::optional<std::string>& v) {
    if (v)
        bind_raw(st, i, *v);
    else
        sqlite3_bind_null(st, i);
}
void bind_raw(sqlite3_stmt* st, int i, double v) { sqlite3_bind_double(st, i, v); }
void bind_raw(sqlite3_stmt* st, int i, uint32_t v) { sqlite3_bind_int64(st, i, v); }

// Child: the same rows as guardar_cfdis writes, from records parsed beforehand, inserted on the
// raw SQLite API with statements prepared once, in one transaction. Prints "seconds".
int insert_child(const fs::path& folder, const fs::path& data_dir) {
    auto cfdis = parse_cfdi_folder(folder.string());
    if (!cfdis) return 1;
    Core core(data_dir);
    sqlite3* db = core.state->m_db.get();
    auto p = [db](const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::exit(1);
        return st;
    };
    auto t0 = Clock::now();
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* cfdi =
        p("INSERT INTO cfdi (uuid, tipo, estatus, version, fecha, fecha_timbrado, rfc_emisor, "
          "nombre_emisor, rfc_receptor, nombre_receptor, uso_cfdi, subtotal, descuento, total, moneda, "
          "tipo_cambio, metodo_pago, forma_pago, condiciones_pago, lugar_expedicion, serie, folio) "
          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22)");
    sqlite3_stmt* imp =
        p("INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa, importe, "
          "base_impuesto) VALUES (?1,?2,?3,?4,?5,?6)");
    sqlite3_stmt* con =
        p("INSERT INTO concepto_cfdi (uuid_cfdi, clave_prod_serv, descripcion, cantidad, clave_unidad, "
          "unidad, valor_unitario, importe, descuento) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    sqlite3_stmt* nom =
        p("INSERT INTO nomina_cfdi (uuid_cfdi, version_nomina, tipo_nomina, fecha_pago, "
          "fecha_inicial_pago, fecha_final_pago, num_dias_pagados, total_percepciones, "
          "total_deducciones, total_otros_pagos, rfc_patron, curp_trabajador, num_seguridad_social, "
          "tipo_contrato, tipo_jornada, salario_base, salario_diario_integrado) VALUES "
          "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)");
    sqlite3_stmt* per =
        p("INSERT INTO nomina_percepcion (uuid_cfdi, tipo_percepcion, concepto, importe_gravado, "
          "importe_exento) VALUES (?1,?2,?3,?4,?5)");
    sqlite3_stmt* ded =
        p("INSERT INTO nomina_deduccion (uuid_cfdi, tipo_deduccion, concepto, importe) "
          "VALUES (?1,?2,?3,?4)");
    sqlite3_stmt* pag =
        p("INSERT INTO pago_documento (uuid_cfdi_pago, uuid_doc, num_parcialidad, imp_saldo_ant, "
          "imp_pagado, imp_saldo_insoluto, moneda_dr, fecha_pago) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
    auto go = [](sqlite3_stmt* st, const auto&... v) {
        int i = 0;
        (bind_raw(st, ++i, v), ...);
        if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
        sqlite3_reset(st);
    };
    for (const Cfdi& c : *cfdis) {
        go(cfdi, c.uuid, c.tipo, c.estatus, c.version, c.fecha, c.fecha_timbrado, c.rfc_emisor, c.nombre_emisor,
           c.rfc_receptor, c.nombre_receptor, c.uso_cfdi, c.subtotal, c.descuento, c.total, c.moneda, c.tipo_cambio,
           c.metodo_pago, c.forma_pago, c.condiciones_pago, c.lugar_expedicion, c.serie, c.folio);
        for (const auto& t : c.impuestos)
            go(imp, c.uuid, t.tipo, t.traslado_retencion, t.tasa, t.importe, t.base_impuesto);
        for (const auto& k : c.conceptos)
            go(con, c.uuid, k.clave_prod_serv, k.descripcion, k.cantidad, k.clave_unidad, k.unidad, k.valor_unitario,
               k.importe, k.descuento);
        if (c.nomina) {
            const auto& n = *c.nomina;
            go(nom, c.uuid, n.version_nomina, n.tipo_nomina, n.fecha_pago, n.fecha_inicial_pago, n.fecha_final_pago,
               n.num_dias_pagados, n.total_percepciones, n.total_deducciones, n.total_otros_pagos, n.rfc_patron,
               n.curp_trabajador, n.num_seguridad_social, n.tipo_contrato, n.tipo_jornada, n.salario_base,
               n.salario_diario_integrado);
            for (const auto& x : n.percepciones)
                go(per, c.uuid, x.tipo_percepcion, x.concepto, x.importe_gravado, x.importe_exento);
            for (const auto& x : n.deducciones) go(ded, c.uuid, x.tipo_deduccion, x.concepto, x.importe);
        }
        for (const auto& x : c.pagos)
            go(pag, c.uuid, x.uuid_doc, x.num_parcialidad, x.imp_saldo_ant, x.imp_pagado, x.imp_saldo_insoluto,
               x.moneda_dr, x.fecha_pago);
    }
    for (sqlite3_stmt* st : {cfdi, imp, con, nom, per, ded, pag}) sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    std::printf("%f\n", seconds_since(t0));
    return 0;
}

std::string run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed\n", args[1].c_str());
        std::exit(1);
    }
    return text;
}

// The folder of the N being measured; removed at exit too, so a failed run leaves nothing behind.
fs::path g_work_root;
void remove_work_root() {
    std::error_code ec;
    if (!g_work_root.empty()) fs::remove_all(g_work_root, ec);
}

void run(const std::string& self, unsigned n) {
    fs::path root = fs::temp_directory_path() / ("cfdi-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    g_work_root = root;
    fs::path folder = root / "xml";
    auto t0 = Clock::now();
    generate(folder, n);
    std::printf("\nN = %u  (generated in %.1f s)\n", n, seconds_since(t0));

    // Reading: each measured three times, alternating, best run kept; the files are in the page
    // cache after the first round.
    double bare = 1e9, parse_only = 1e9, command = 1e9;
    std::string reply;
    Core reader(root / "reader");
    for (int round = 0; round < 3; ++round) {
        t0 = Clock::now();
        size_t nodes = bare_reader_loop(folder);
        bare = std::min(bare, seconds_since(t0));
        t0 = Clock::now();
        auto cfdis = parse_cfdi_folder(folder.string());
        parse_only = std::min(parse_only, seconds_since(t0));
        if (!cfdis || cfdis->size() != n || nodes == 0) {
            std::fprintf(stderr, "parse failed\n");
            std::exit(1);
        }
        std::string body = "{\"dirPath\":" + dump_json(Json(folder.string())) + "}";
        t0 = Clock::now();
        reply = reader.call("parsear_directorio", body);
        command = std::min(command, seconds_since(t0));
    }
    std::printf("  bare libxml2 reader loop        %8.3f s  %9.0f CFDI/s\n", bare, n / bare);
    std::printf("  folder parse (records only)     %8.3f s  %9.0f CFDI/s  ratio to bare %.2f\n", parse_only,
                n / parse_only, bare / parse_only);
    std::printf("  parsear_directorio (dispatcher) %8.3f s  %9.0f CFDI/s  ratio to bare %.2f  (target >= 0.50)\n",
                command, n / command, bare / command);

    // Storing: the JSON the page sends back is the reply it got, under the key "cfdis".
    fs::path body_path = root / "guardar.json";
    {
        std::ofstream out(body_path, std::ios::binary);
        out << "{\"cfdis\":" << reply << "}";
    }
    reply.clear();
    reply.shrink_to_fit();
    // Storing: three rounds, alternating, each into a fresh database; best time kept.
    double insert = 1e9, store_s = 1e9;
    long peak = 0;
    size_t body_bytes = 0;
    std::string count;
    for (int round = 0; round < 3; ++round) {
        std::string tag = std::to_string(round);
        insert = std::min(
            insert,
            std::atof(
                run_child({self, "--insert-child", folder.string(), (root / ("db-insert" + tag)).string()}).c_str()));
        std::istringstream store(
            run_child({self, "--store-child", body_path.string(), (root / ("db-store" + tag)).string()}));
        double s = 0;
        long p = 0;
        store >> s >> p >> body_bytes >> count;
        store_s = std::min(store_s, s);
        peak = std::max(peak, p);
        std::error_code ec;
        fs::remove_all(root / ("db-insert" + tag), ec);
        fs::remove_all(root / ("db-store" + tag), ec);
    }
    std::printf("  one-transaction insert          %8.3f s  %9.0f CFDI/s\n", insert, n / insert);
    std::printf(
        "  guardar_cfdis (dispatcher)      %8.3f s  %9.0f CFDI/s  ratio to insert %.2f  (target >= 0.50)  stored %s\n",
        store_s, n / store_s, insert / store_s, count.c_str());
    std::printf("  guardar_cfdis peak memory (max) %8.1f MB  JSON argument %.1f MB  ratio %.2f  (target < 2.00)\n",
                peak / 1048576.0, body_bytes / 1048576.0, static_cast<double>(peak) / static_cast<double>(body_bytes));
    remove_work_root();
    g_work_root.clear();
}

const char* kUsage =
    "usage: cfdi_bench [N ...]          measure with N synthetic CFDIs each (default: 10000 100000)\n"
    "       cfdi_bench --generate DIR N  only write N synthetic CFDIs into DIR\n"
    "       cfdi_bench --help            show this text\n"
    "Build it in Release without sanitizers; each N uses a folder under the temporary directory,\n"
    "removed when that N is done.\n";

// A whole positive count, or 0 for anything else.
unsigned parse_count(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || n == 0 || n > 10'000'000) return 0;
    return static_cast<unsigned>(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--store-child") return store_child(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--insert-child") return insert_child(argv[2], argv[3]);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--generate") {
        unsigned n = parse_count(argv[3]);
        if (n == 0) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        generate(argv[2], n);
        return 0;
    }
    std::vector<unsigned> counts;
    for (int i = 1; i < argc; ++i) {
        unsigned n = parse_count(argv[i]);
        if (n == 0) {
            std::fprintf(stderr, "cfdi_bench: not a count: %s\n%s", argv[i], kUsage);
            return 2;
        }
        counts.push_back(n);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (counts.empty()) counts = {10000, 100000};
    std::string self = fs::canonical("/proc/self/exe").string();
    std::atexit(remove_work_root);
    for (unsigned n : counts) run(self, n);
    return 0;
}
