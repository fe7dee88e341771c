#include "support/db/schema.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/db/db.h"
#include "support/db/transaction.h"

namespace dorvex {

namespace {

constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;";

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS cfdi (
    uuid TEXT PRIMARY KEY,
    tipo TEXT NOT NULL,
    estatus TEXT NOT NULL DEFAULT 'Vigente',
    version TEXT,
    fecha TEXT,
    fecha_timbrado TEXT,
    rfc_emisor TEXT,
    nombre_emisor TEXT,
    rfc_receptor TEXT,
    nombre_receptor TEXT,
    uso_cfdi TEXT,
    subtotal REAL,
    descuento REAL DEFAULT 0,
    total REAL,
    moneda TEXT DEFAULT 'MXN',
    tipo_cambio REAL DEFAULT 1,
    metodo_pago TEXT,
    forma_pago TEXT,
    condiciones_pago TEXT,
    lugar_expedicion TEXT,
    serie TEXT,
    folio TEXT,
    xml_raw TEXT,
    xml_path TEXT,
    duplicado INTEGER DEFAULT 0,
    created_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS impuesto_cfdi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    tipo TEXT NOT NULL,
    traslado_retencion TEXT NOT NULL,
    tasa REAL,
    importe REAL,
    base_impuesto REAL
);
CREATE TABLE IF NOT EXISTS concepto_cfdi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    clave_prod_serv TEXT,
    descripcion TEXT,
    cantidad REAL,
    clave_unidad TEXT,
    unidad TEXT,
    valor_unitario REAL,
    importe REAL,
    descuento REAL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS nomina_cfdi (
    uuid_cfdi TEXT PRIMARY KEY REFERENCES cfdi(uuid),
    version_nomina TEXT,
    tipo_nomina TEXT,
    fecha_pago TEXT,
    fecha_inicial_pago TEXT,
    fecha_final_pago TEXT,
    num_dias_pagados REAL,
    total_percepciones REAL,
    total_deducciones REAL,
    total_otros_pagos REAL,
    rfc_patron TEXT,
    curp_trabajador TEXT,
    num_seguridad_social TEXT,
    tipo_contrato TEXT,
    tipo_jornada TEXT,
    salario_base REAL,
    salario_diario_integrado REAL
);
CREATE TABLE IF NOT EXISTS nomina_percepcion (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    tipo_percepcion TEXT,
    concepto TEXT,
    importe_gravado REAL DEFAULT 0,
    importe_exento REAL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS nomina_deduccion (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    tipo_deduccion TEXT,
    concepto TEXT,
    importe REAL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS lista_negra (
    rfc TEXT NOT NULL,
    tipo TEXT NOT NULL,
    situacion TEXT,
    fecha_pub TEXT,
    fecha_actualizacion TEXT DEFAULT (datetime('now')),
    PRIMARY KEY (rfc, tipo)
);
CREATE TABLE IF NOT EXISTS solicitud_descarga (
    id TEXT PRIMARY KEY,
    rfc TEXT NOT NULL,
    tipo TEXT NOT NULL,
    fecha_inicio TEXT NOT NULL,
    fecha_fin TEXT NOT NULL,
    estado TEXT DEFAULT 'Pendiente',
    total_paquetes INTEGER DEFAULT 0,
    paquetes_descargados INTEGER DEFAULT 0,
    xmls_procesados INTEGER DEFAULT 0,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS pago_documento (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi_pago TEXT NOT NULL REFERENCES cfdi(uuid),
    uuid_doc TEXT NOT NULL,
    num_parcialidad INTEGER DEFAULT 1,
    imp_saldo_ant REAL DEFAULT 0,
    imp_pagado REAL DEFAULT 0,
    imp_saldo_insoluto REAL DEFAULT 0,
    moneda_dr TEXT DEFAULT 'MXN',
    fecha_pago TEXT
);
CREATE INDEX IF NOT EXISTS idx_pago_doc ON pago_documento(uuid_doc);
CREATE TABLE IF NOT EXISTS configuracion (
    clave TEXT PRIMARY KEY,
    valor TEXT NOT NULL,
    updated_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_cfdi_rfc_emisor ON cfdi(rfc_emisor);
CREATE INDEX IF NOT EXISTS idx_cfdi_rfc_receptor ON cfdi(rfc_receptor);
CREATE INDEX IF NOT EXISTS idx_cfdi_fecha ON cfdi(fecha);
CREATE INDEX IF NOT EXISTS idx_cfdi_tipo ON cfdi(tipo);
CREATE INDEX IF NOT EXISTS idx_cfdi_estatus ON cfdi(estatus);
)SQL";

// The CFDIs each CFDI names under CfdiRelacionados (the invoice of a credit note, which decides
// the border region of its 8 % IVA). Created at every start, so a database made before it gains
// it; CFDIs stored before it have no rows until their folder is imported again.
constexpr const char* kRelatedCfdis = R"SQL(
CREATE TABLE IF NOT EXISTS cfdi_relacionado (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    uuid_relacionado TEXT NOT NULL,
    tipo_relacion TEXT
);
)SQL";

// The bases of each CFDI's concepts summed by the factor and rate of their transferred IVA, which
// tell the DIOT what a CFDI 3.3 leaves out of its document's taxes (exempt lines, every base).
// Created at every start, so a database made before it gains it; CFDIs stored before it have no
// rows until their folder is imported again, and are declared from their document's taxes.
constexpr const char* kConceptBases = R"SQL(
CREATE TABLE IF NOT EXISTS base_concepto_cfdi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    tipo_factor TEXT NOT NULL,
    tasa REAL NOT NULL,
    base REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_base_concepto_cfdi_uuid ON base_concepto_cfdi(uuid_cfdi);
)SQL";

// The child tables reached by their CFDI's uuid: the reports join them, the store deletes by it
// on re-import. Created at every start, so a database made before them gains them too.
constexpr const char* kChildIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS idx_impuesto_cfdi_uuid ON impuesto_cfdi(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_concepto_cfdi_uuid ON concepto_cfdi(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_nomina_percepcion_uuid ON nomina_percepcion(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_nomina_deduccion_uuid ON nomina_deduccion(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_pago_documento_pago ON pago_documento(uuid_cfdi_pago);
CREATE INDEX IF NOT EXISTS idx_cfdi_relacionado_uuid ON cfdi_relacionado(uuid_cfdi);
)SQL";

// The packages of each download request and how far each got, so that an interrupted download
// resumes where it stopped. No foreign key: saving a request again replaces its row whole, and
// the store deletes the old packages itself.
constexpr const char* kDownloadPackages = R"SQL(
CREATE TABLE IF NOT EXISTS paquete_descarga (
    id_solicitud TEXT NOT NULL,
    id_paquete TEXT NOT NULL,
    orden INTEGER NOT NULL DEFAULT 0,
    estado TEXT NOT NULL DEFAULT 'Pendiente',
    xmls INTEGER NOT NULL DEFAULT 0,
    motivo TEXT NOT NULL DEFAULT '',
    updated_at TEXT DEFAULT (datetime('now')),
    descargas INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (id_solicitud, id_paquete)
);
)SQL";

// The files each downloaded package holds in its request's folder, so that XMLs gone from there
// are found package by package, also in a folder other requests share. Kept while the request is
// unfinished; packages downloaded before it have none and are judged by the whole folder.
constexpr const char* kPackageFiles = R"SQL(
CREATE TABLE IF NOT EXISTS archivo_paquete (
    id_paquete TEXT NOT NULL,
    nombre TEXT NOT NULL,
    PRIMARY KEY (id_paquete, nombre)
) WITHOUT ROWID;
)SQL";

// A payroll's other payments (the employment subsidy among them), which add to what is paid.
// Created at every start, so a database made before them gains them too; the CFDIs stored
// before have none until they are imported again.
constexpr const char* kPayrollOtherPayments = R"SQL(
CREATE TABLE IF NOT EXISTS nomina_otro_pago (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid_cfdi TEXT NOT NULL REFERENCES cfdi(uuid),
    tipo_otro_pago TEXT,
    concepto TEXT,
    importe REAL DEFAULT 0,
    tipo_nomina TEXT
);
CREATE INDEX IF NOT EXISTS idx_nomina_otro_pago_uuid ON nomina_otro_pago(uuid_cfdi);
)SQL";

constexpr const char* kMigrationDestinoDir = "ALTER TABLE solicitud_descarga ADD COLUMN destino_dir TEXT DEFAULT '';";
// Why the SAT ended a request (its CodigoEstadoSolicitud), so a retry can offer what may succeed.
constexpr const char* kMigrationCodigo =
    "ALTER TABLE solicitud_descarga ADD COLUMN codigo_estado_solicitud TEXT DEFAULT '';";
// The tax line's factor tells a 0 % line from an exempt one; rows stored before it stay NULL.
constexpr const char* kMigrationTipoFactor = "ALTER TABLE impuesto_cfdi ADD COLUMN tipo_factor TEXT;";

// Each payroll line's complement type ("O", "E"); lines stored before it stay NULL and take
// their receipt's.
constexpr const char* kMigrationPercepcionTipo = "ALTER TABLE nomina_percepcion ADD COLUMN tipo_nomina TEXT;";
constexpr const char* kMigrationDeduccionTipo = "ALTER TABLE nomina_deduccion ADD COLUMN tipo_nomina TEXT;";

// How many times the SAT gave each package (it gives one twice at most), so that a package it
// gave twice and that failed both times is not asked for a third time.
constexpr const char* kMigrationDescargas =
    "ALTER TABLE paquete_descarga ADD COLUMN descargas INTEGER NOT NULL DEFAULT 0;";

// CFDI 3.0 and 3.2 payroll receipts: their type is written "egreso", and their payroll rows tell
// them from credit notes. Stored as credit notes before the reader knew ('Egreso'), or with the
// word as written ('egreso'). The type index keeps it to the credit notes.
constexpr const char* kPayroll32 =
    "tipo IN ('Egreso', 'egreso') AND version IN ('3.0', '3.2') AND uuid IN (SELECT uuid_cfdi FROM main.nomina_cfdi)";

// The requests the SAT no longer serves (?1 is the moment to measure from, 'now' at start-up):
// unfinished ones older than 72 hours, and those an earlier start closed as 'Error' although
// XMLs of theirs were still in the folder, not stored.
constexpr const char* kStaleRequests =
    "SELECT id FROM solicitud_descarga WHERE created_at < datetime(?1, '-72 hours') AND ("
    "estado NOT IN ('Terminada', 'Error', 'Parcial') OR (estado = 'Error' AND EXISTS (SELECT 1 FROM "
    "paquete_descarga p WHERE p.id_solicitud = solicitud_descarga.id AND p.estado = 'Descargado')))";

// Their packages not in the folder yet can no longer be had.
constexpr const char* kExpirePackages =
    "UPDATE paquete_descarga SET estado = 'Fallido', motivo = ?2 "
    "WHERE estado IN ('Pendiente', 'Fallido') AND id_solicitud IN (";

// Each request ends as what it holds: XMLs in the folder still to store keep it open (its resume
// stores them and downloads nothing); otherwise every package stored is 'Terminada', some stored
// 'Parcial', none 'Error'. A request whose packages were never named is 'Error', as always.
constexpr const char* kEndStaleRequests =
    "UPDATE solicitud_descarga SET estado = CASE "
    "WHEN EXISTS (SELECT 1 FROM paquete_descarga p WHERE p.id_solicitud = solicitud_descarga.id "
    "AND p.estado = 'Descargado') THEN 'Incompleta' "
    "WHEN NOT EXISTS (SELECT 1 FROM paquete_descarga p WHERE p.id_solicitud = solicitud_descarga.id) THEN 'Error' "
    "WHEN NOT EXISTS (SELECT 1 FROM paquete_descarga p WHERE p.id_solicitud = solicitud_descarga.id "
    "AND p.estado <> 'Guardado') THEN 'Terminada' "
    "WHEN EXISTS (SELECT 1 FROM paquete_descarga p WHERE p.id_solicitud = solicitud_descarga.id "
    "AND p.estado = 'Guardado') THEN 'Parcial' "
    "ELSE 'Error' END WHERE id IN (";

// The files of packages whose request has ended (or that belong to no request) are looked for no
// more.
constexpr const char* kForgetPackageFiles =
    "DELETE FROM archivo_paquete WHERE id_paquete NOT IN (SELECT p.id_paquete FROM paquete_descarga p "
    "JOIN solicitud_descarga s ON s.id = p.id_solicitud WHERE s.estado NOT IN ('Terminada', 'Error', 'Parcial'))";

// The tables and indexes, then the migrations; fails with the engine's message.
Status create_schema(sqlite3* db) {
    if (auto r = exec_batch(db, kSchema); !r) return r;
    if (auto r = exec_batch(db, kRelatedCfdis); !r) return r;
    if (auto r = exec_batch(db, kChildIndexes); !r) return r;
    if (auto r = exec_batch(db, kDownloadPackages); !r) return r;
    if (auto r = exec_batch(db, kPackageFiles); !r) return r;
    if (auto r = exec_batch(db, kPayrollOtherPayments); !r) return r;
    if (auto r = exec_batch(db, kConceptBases); !r) return r;
    // The migrations run at every start; adding a column fails harmlessly once it exists.
    (void)exec_batch(db, kMigrationDestinoDir);
    (void)exec_batch(db, kMigrationCodigo);
    (void)exec_batch(db, kMigrationTipoFactor);
    (void)exec_batch(db, kMigrationPercepcionTipo);
    (void)exec_batch(db, kMigrationDeduccionTipo);
    (void)exec_batch(db, kMigrationDescargas);
    (void)exec_batch(db, (std::string("UPDATE cfdi SET tipo = 'Nomina' WHERE ") + kPayroll32).c_str());
    return ok_status();
}

// `name` as an SQL identifier.
std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The names of the columns of table `table` in schema `schema` of `db`, each with its default
// (an SQL expression, NULL when it has none), in their order.
Result<std::vector<std::pair<std::string, std::string>>> columns(sqlite3* db, const std::string& table,
                                                                 const char* schema) {
    auto st = Statement::prepare(db, "SELECT name, coalesce(dflt_value, 'NULL') FROM pragma_table_info(?1, ?2)");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(table, schema); !b) return b.take_error();
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) return out;
        auto name = st->text(0);
        if (!name) return name.take_error();
        auto dflt = st->text(1);
        if (!dflt) return dflt.take_error();
        out.emplace_back(std::move(*name), std::move(*dflt));
    }
}

// A column the store holds read through an expression, as the migrations would leave it.
struct ReadAs {
    std::string column;
    std::string expression;
};

// The view that stands in for a table, empty when none is needed; `lacks` when the store lacks
// some of the table.
struct StandIn {
    std::string view;
    bool lacks = false;
};

// The stand-in for table `table` of this version (as `current` holds it), or nothing when `db`'s
// store holds it whole and `read_as` is absent. A view either way, so that a write to it is
// refused like any other.
Result<StandIn> stand_in(sqlite3* db, sqlite3* current, const std::string& table,
                         const std::optional<ReadAs>& read_as) {
    auto have = columns(db, table, "main");
    if (!have) return have.take_error();
    auto want = columns(current, table, "main");
    if (!want) return want.take_error();
    std::string added;
    for (const auto& column : *want) {
        const auto& [name, dflt] = column;
        if (std::none_of(have->begin(), have->end(), [&](const auto& c) { return c.first == column.first; }))
            added += std::string(added.empty() && have->empty() ? "" : ", ") + (have->empty() ? "NULL" : dflt) +
                     " AS " + quoted(name);
    }
    if (added.empty() && !read_as) return StandIn{};
    // Some statements read the rowid.
    if (have->empty())
        return StandIn{"CREATE TEMP VIEW " + quoted(table) + " AS SELECT " + added + ", NULL AS rowid WHERE 0", true};
    std::string kept = "*";
    if (read_as) {
        kept.clear();
        for (const auto& column : *have)
            kept += (kept.empty() ? "" : ", ") + (column.first == read_as->column
                                                      ? read_as->expression + " AS " + quoted(column.first)
                                                      : quoted(column.first));
    }
    // Put last, as the migration puts them.
    return StandIn{"CREATE TEMP VIEW " + quoted(table) + " AS SELECT " + kept + added + ", rowid AS rowid FROM main." +
                       quoted(table),
                   !added.empty()};
}

// The type the payroll migration would give, where the store holds a CFDI it changes; a store
// that holds none reads its own column.
std::optional<ReadAs> payroll_type(sqlite3* db) {
    auto found = query_one(db, std::string("SELECT 1 FROM main.cfdi WHERE ") + kPayroll32 + " LIMIT 1",
                           [](Statement& s) { return s.i64(0); });
    if (!found) return std::nullopt;
    return ReadAs{"tipo", std::string("CASE WHEN ") + kPayroll32 + " THEN 'Nomina' ELSE tipo END"};
}

}  // namespace

Status apply_schema(sqlite3* db) {
    if (auto r = exec_batch(db, kPragmas); !r) return r;
    if (auto r = create_schema(db); !r) return r;
    (void)end_stale_requests(db, "now");
    return ok_status();
}

Status add_stand_ins(sqlite3* db) {
    auto current = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!current) return current.take_error();
    if (auto r = create_schema(current->get()); !r) return r;
    // Nothing of the stand-ins touches a disk.
    if (auto r = exec_batch(db, "PRAGMA temp_store=MEMORY;"); !r) return r;
    auto tables = Statement::prepare(current->get(),
                                     "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                                     "'sqlite_%' ORDER BY name");
    if (!tables) return tables.take_error();
    bool older = false;
    Status failed = ok_status();
    for (;;) {
        auto row = tables->step();
        if (!row) return row.take_error();
        if (!*row) break;
        auto name = tables->text(0);
        if (!name) return name.take_error();
        auto made = stand_in(db, current->get(), *name, *name == "cfdi" ? payroll_type(db) : std::nullopt);
        if (made && made->view.empty()) continue;
        if (!made || made->lacks) older = true;
        if (auto r = made ? exec_batch(db, made->view.c_str()) : Status(made.take_error()); !r && failed) failed = r;
    }
    if (older) set_schema_refusal(db, kOlderStore);
    return failed;
}

Status end_stale_requests(sqlite3* db, std::string_view now) {
    Transaction txn(db);
    if (auto b = txn.begin(TxnKind::Immediate); !b) return b;
    const std::string stale = std::string(kStaleRequests) + ")";
    if (auto r = execute(db, kExpirePackages + stale, now, kPaqueteVencido); !r) return r.take_error();
    if (auto r = execute(db, kEndStaleRequests + stale, now); !r) return r.take_error();
    if (auto r = execute(db, kForgetPackageFiles); !r) return r.take_error();
    return txn.commit();
}

}  // namespace dorvex
