#include "support/db/schema.h"

#include "support/db/db.h"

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

// The child tables reached by their CFDI's uuid: the reports join them, the store deletes by it
// on re-import. Created at every start, so a database made before them gains them too.
constexpr const char* kChildIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS idx_impuesto_cfdi_uuid ON impuesto_cfdi(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_concepto_cfdi_uuid ON concepto_cfdi(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_nomina_percepcion_uuid ON nomina_percepcion(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_nomina_deduccion_uuid ON nomina_deduccion(uuid_cfdi);
CREATE INDEX IF NOT EXISTS idx_pago_documento_pago ON pago_documento(uuid_cfdi_pago);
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
    PRIMARY KEY (id_solicitud, id_paquete)
);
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

// ?1 is the moment to measure from ('now' at start-up).
constexpr const char* kMigrationStaleRequests =
    "UPDATE solicitud_descarga SET estado = 'Error'\n"
    "    WHERE estado NOT IN ('Terminada', 'Error')\n"
    "    AND created_at < datetime(?1, '-72 hours');";

}  // namespace

Status apply_schema(sqlite3* db) {
    if (auto r = exec_batch(db, kPragmas); !r) return r;
    if (auto r = exec_batch(db, kSchema); !r) return r;
    if (auto r = exec_batch(db, kChildIndexes); !r) return r;
    if (auto r = exec_batch(db, kDownloadPackages); !r) return r;
    if (auto r = exec_batch(db, kPayrollOtherPayments); !r) return r;
    // The migrations run at every start; adding a column fails harmlessly once it exists.
    (void)exec_batch(db, kMigrationDestinoDir);
    (void)exec_batch(db, kMigrationCodigo);
    (void)exec_batch(db, kMigrationTipoFactor);
    (void)exec_batch(db, kMigrationPercepcionTipo);
    (void)exec_batch(db, kMigrationDeduccionTipo);
    (void)end_stale_requests(db, "now");
    return ok_status();
}

Status end_stale_requests(sqlite3* db, std::string_view now) {
    auto r = execute(db, kMigrationStaleRequests, now);
    if (!r) return r.take_error();
    return ok_status();
}

}  // namespace dorvex
