/*
 * Writes CFDI records with their child lines to SQLite and reads them back. Storing new CFDIs and
 * rewriting stored ones share one path: a Writer is prepared for the call, and write_each gives
 * every CFDI its own savepoint inside transactions that are committed by elapsed time. Within a
 * savepoint the head row goes to cfdi first, then the child rows that carry its uuid. Reading
 * fetches the head row and, for a single CFDI, runs one query per child table. Values meet columns
 * by position alone, so each SQL text and the argument or field list used with it must change
 * together.
 */
#include "support/cfdi/cfdi_store.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/db/db.h"
#include "support/db/transaction.h"

namespace dorvex {

namespace {

// The verb is left off because Writer::prepare puts "INSERT OR IGNORE " or "INSERT " in front,
// depending on the mode. The 22 placeholders follow the argument order of insert_head, with uuid
// as ?1.
constexpr std::string_view kInsertCfdiColumns =
    "INTO cfdi (uuid, tipo, estatus, version, fecha, fecha_timbrado, rfc_emisor, nombre_emisor, rfc_receptor, "
    "nombre_receptor, uso_cfdi, subtotal, descuento, total, moneda, tipo_cambio, metodo_pago, forma_pago, "
    "condiciones_pago, lugar_expedicion, serie, folio) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22)";
// estatus is not among the columns set, so a rewrite leaves the stored estatus as it was. Because
// it is skipped, the numbering differs from the INSERT: version is ?3 here but ?4 there.
constexpr std::string_view kUpdateCfdi =
    "UPDATE cfdi SET tipo=?2, version=?3, fecha=?4, fecha_timbrado=?5, rfc_emisor=?6, nombre_emisor=?7, "
    "rfc_receptor=?8, nombre_receptor=?9, uso_cfdi=?10, subtotal=?11, descuento=?12, total=?13, moneda=?14, "
    "tipo_cambio=?15, metodo_pago=?16, forma_pago=?17, condiciones_pago=?18, lugar_expedicion=?19, serie=?20, "
    "folio=?21 WHERE uuid=?1";
// Only the presence of a row matters: run() answers true when this yields one and false when it
// yields none.
constexpr std::string_view kExists = "SELECT 1 FROM cfdi WHERE uuid = ?1";
constexpr std::string_view kInsertImpuesto =
    "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa, importe, base_impuesto, tipo_factor) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7)";
constexpr std::string_view kInsertConcepto =
    "INSERT INTO concepto_cfdi (uuid_cfdi, clave_prod_serv, descripcion, cantidad, clave_unidad, unidad, "
    "valor_unitario, importe, descuento) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";
// Also completed with its verb in Writer::prepare. Its 17 placeholders are the CFDI's uuid
// followed by the 16 payroll values in the order children() passes them.
constexpr std::string_view kInsertNominaColumns =
    "INTO nomina_cfdi (uuid_cfdi, version_nomina, tipo_nomina, fecha_pago, fecha_inicial_pago, fecha_final_pago, "
    "num_dias_pagados, total_percepciones, total_deducciones, total_otros_pagos, rfc_patron, curp_trabajador, "
    "num_seguridad_social, tipo_contrato, tipo_jornada, salario_base, salario_diario_integrado) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)";
constexpr std::string_view kInsertPercepcion =
    "INSERT INTO nomina_percepcion (uuid_cfdi, tipo_percepcion, concepto, importe_gravado, importe_exento, "
    "tipo_nomina) VALUES (?1,?2,?3,?4,?5,?6)";
constexpr std::string_view kInsertDeduccion =
    "INSERT INTO nomina_deduccion (uuid_cfdi, tipo_deduccion, concepto, importe, tipo_nomina) "
    "VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kInsertOtroPago =
    "INSERT INTO nomina_otro_pago (uuid_cfdi, tipo_otro_pago, concepto, importe, tipo_nomina) "
    "VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kInsertPago =
    "INSERT INTO pago_documento (uuid_cfdi_pago, uuid_doc, num_parcialidad, imp_saldo_ant, imp_pagado, "
    "imp_saldo_insoluto, moneda_dr, fecha_pago) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";
constexpr std::string_view kInsertRelacionado =
    "INSERT INTO cfdi_relacionado (uuid_cfdi, uuid_relacionado, tipo_relacion) VALUES (?1,?2,?3)";
constexpr std::string_view kInsertBaseConceptos =
    "INSERT INTO base_concepto_cfdi (uuid_cfdi, tipo_factor, tasa, base) VALUES (?1,?2,?3,?4)";
// These must cover each table that children() inserts into. A table left out here would keep its
// old lines on a rewrite and receive the new ones beside them. Note that pago_documento names its
// key uuid_cfdi_pago, unlike the rest.
constexpr std::string_view kDeleteChildren[] = {
    "DELETE FROM impuesto_cfdi WHERE uuid_cfdi = ?1",      "DELETE FROM concepto_cfdi WHERE uuid_cfdi = ?1",
    "DELETE FROM nomina_cfdi WHERE uuid_cfdi = ?1",        "DELETE FROM nomina_percepcion WHERE uuid_cfdi = ?1",
    "DELETE FROM nomina_deduccion WHERE uuid_cfdi = ?1",   "DELETE FROM pago_documento WHERE uuid_cfdi_pago = ?1",
    "DELETE FROM nomina_otro_pago WHERE uuid_cfdi = ?1",   "DELETE FROM cfdi_relacionado WHERE uuid_cfdi = ?1",
    "DELETE FROM base_concepto_cfdi WHERE uuid_cfdi = ?1",
};
// read_cfdi_row picks these columns by index, 0 for uuid up to 21 for condiciones_pago. The order
// is not that of the INSERT: lugar_expedicion is index 10 here, so the two lists cannot be
// exchanged. Callers append their own WHERE or ORDER BY.
constexpr std::string_view kSelectCfdiColumns =
    "SELECT uuid, version, tipo, estatus, serie, folio, fecha, fecha_timbrado, rfc_emisor, nombre_emisor, "
    "lugar_expedicion, rfc_receptor, nombre_receptor, uso_cfdi, subtotal, descuento, total, moneda, tipo_cambio, "
    "metodo_pago, forma_pago, condiciones_pago FROM cfdi";

// How long the CFDIs of one call are written before they are committed and a new transaction
// begins. Each commit may checkpoint the write-ahead log, which costs far more than a CFDI, so
// commits are few; a crash loses at most this much work, and never half a CFDI.
constexpr std::chrono::milliseconds kBatchTime{2000};

// Binding without copying: every bound text outlives the step that reads it.
int bind_one(sqlite3_stmt* st, int i, const std::string& v) {
    // The length is passed explicitly, so SQLite does not look for a terminating zero. An empty
    // string is bound as empty text, not as NULL.
    return sqlite3_bind_text64(st, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
}
// An absent value becomes SQL NULL, which keeps it distinct from a text that is present but empty.
int bind_one(sqlite3_stmt* st, int i, const std::optional<std::string>& v) {
    return v ? bind_one(st, i, *v) : sqlite3_bind_null(st, i);
}
int bind_one(sqlite3_stmt* st, int i, double v) { return sqlite3_bind_double(st, i, v); }
// Bound as 64 bits because the upper half of the uint32_t range does not fit a signed 32-bit
// integer: 4294967295 would turn into -1.
int bind_one(sqlite3_stmt* st, int i, uint32_t v) { return sqlite3_bind_int64(st, i, v); }

// Binds `values` as ?1, ?2, … and steps once. Answers whether a row came back.
template <class... V>
Result<bool> run(sqlite3* db, Statement& st, const V&... values) {
    // The Result tells whether the statement ran, the bool inside it whether a row came back. An
    // INSERT that succeeds therefore answers false, and callers that only care about success test
    // the Result itself.
    sqlite3_stmt* raw = st.raw();
    // SQLite refuses to bind to a statement that is still in the middle of a run, so it is reset
    // before the values are bound.
    sqlite3_reset(raw);
    // The fold below binds from left to right, the first value as ?1, and skips the remaining
    // values after the first failure so that rc keeps that failure's code. With no values, as for
    // the savepoint statements, it does nothing.
    int i = 0, rc = SQLITE_OK;
    ((rc = rc == SQLITE_OK ? bind_one(raw, ++i, values) : rc), ...);
    if (rc != SQLITE_OK) return fail(db_error(db));
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The text is fetched before the reset, since SQLite keeps error details only for the
        // latest call on the connection.
        std::string msg = db_error(db);
        sqlite3_reset(raw);
        return fail(msg);
    }
    bool row = rc == SQLITE_ROW;
    // Resetting at once ends the statement even when it returned a row, so a SELECT does not stay
    // active through the writes that follow. The bound pointers remain set after this, which is
    // harmless because each later run binds all of its values again before stepping.
    sqlite3_reset(raw);
    return row;
}

// KeepStored leaves a CFDI whose uuid is already in the table untouched, children included.
// Rewrite replaces its head values and all its child rows.
enum class Mode { KeepStored, Rewrite };

// The statements of one call, prepared once and reused for every CFDI.
struct Writer {
    sqlite3* db;
    Mode mode;
    // The three statements share the fixed name cfdi_record, so one savepoint is opened, and then
    // released or rolled back, for one CFDI at a time.
    Statement savepoint, release, rollback_to;
    Statement insert_cfdi, insert_impuesto, insert_concepto, insert_nomina, insert_percepcion, insert_deduccion,
        insert_otro_pago, insert_pago, insert_relacionado, insert_bases;
    // Only for Mode::Rewrite.
    std::optional<Statement> exists, update_cfdi;
    // One statement per entry of kDeleteChildren, empty in KeepStored mode.
    std::vector<Statement> delete_children;

    // Prepares everything up front, so a statement that does not fit the database's tables fails
    // the call before any transaction begins or any row is written.
    static Result<Writer> prepare(sqlite3* db, Mode mode) {
        auto p = [db](std::string_view sql) { return Statement::prepare(db, sql); };
        // With OR IGNORE a uuid that is already stored is skipped without an error, and
        // insert_head sees that from the change count. The plain INSERT of Rewrite mode reports
        // the conflict as a failure instead.
        std::string insert_cfdi =
            std::string(mode == Mode::KeepStored ? "INSERT OR IGNORE " : "INSERT ") + std::string(kInsertCfdiColumns);
        std::string insert_nomina =
            std::string(mode == Mode::KeepStored ? "INSERT OR IGNORE " : "INSERT ") + std::string(kInsertNominaColumns);
        // The order here is the order of Writer's Statement members, from savepoint to
        // insert_bases, because the aggregate below is filled by position. All of these have the
        // same type, so a swapped pair would compile and run the wrong SQL.
        Result<Statement> parts[] = {p("SAVEPOINT cfdi_record"),
                                     p("RELEASE cfdi_record"),
                                     p("ROLLBACK TO cfdi_record"),
                                     p(insert_cfdi),
                                     p(kInsertImpuesto),
                                     p(kInsertConcepto),
                                     p(insert_nomina),
                                     p(kInsertPercepcion),
                                     p(kInsertDeduccion),
                                     p(kInsertOtroPago),
                                     p(kInsertPago),
                                     p(kInsertRelacionado),
                                     p(kInsertBaseConceptos)};
        // The first failure in list order is answered. This check has to come before the moves
        // below, which dereference each part.
        for (auto& part : parts)
            if (!part) return part.take_error();
        Writer w{db,
                 mode,
                 std::move(*parts[0]),
                 std::move(*parts[1]),
                 std::move(*parts[2]),
                 std::move(*parts[3]),
                 std::move(*parts[4]),
                 std::move(*parts[5]),
                 std::move(*parts[6]),
                 std::move(*parts[7]),
                 std::move(*parts[8]),
                 std::move(*parts[9]),
                 std::move(*parts[10]),
                 std::move(*parts[11]),
                 std::move(*parts[12]),
                 std::nullopt,
                 std::nullopt,
                 {}};
        // write() dereferences exists and update_cfdi only in this mode, so in KeepStored mode
        // they can stay empty.
        if (mode == Mode::Rewrite) {
            auto ex = p(kExists);
            if (!ex) return ex.take_error();
            w.exists = std::move(*ex);
            auto up = p(kUpdateCfdi);
            if (!up) return up.take_error();
            w.update_cfdi = std::move(*up);
            for (auto sql : kDeleteChildren) {
                auto d = p(sql);
                if (!d) return d.take_error();
                w.delete_children.push_back(std::move(*d));
            }
        }
        return w;
    }

    // Inserts the child rows of one CFDI and stops at the first failure. Rows already inserted by
    // then are not removed here; that is left to the savepoint write_each holds around the call.
    // It only ever adds rows, so the caller must make sure that none are stored for this uuid yet.
    Status children(const Cfdi& c) {
        for (const auto& t : c.impuestos)
            if (auto r = run(db, insert_impuesto, c.uuid, t.tipo, t.traslado_retencion, t.tasa, t.importe,
                             t.base_impuesto, t.tipo_factor);
                !r)
                return r.take_error();
        for (const auto& k : c.conceptos)
            if (auto r = run(db, insert_concepto, c.uuid, k.clave_prod_serv, k.descripcion, k.cantidad, k.clave_unidad,
                             k.unidad, k.valor_unitario, k.importe, k.descuento);
                !r)
                return r.take_error();
        // The payroll lines hang on the payroll record, so without one nothing is written to any
        // of the four nomina tables. The lines carry the CFDI's uuid, not a key of the nomina_cfdi
        // row.
        if (c.nomina) {
            const NominaCfdi& n = *c.nomina;
            if (auto r =
                    run(db, insert_nomina, c.uuid, n.version_nomina, n.tipo_nomina, n.fecha_pago, n.fecha_inicial_pago,
                        n.fecha_final_pago, n.num_dias_pagados, n.total_percepciones, n.total_deducciones,
                        n.total_otros_pagos, n.rfc_patron, n.curp_trabajador, n.num_seguridad_social, n.tipo_contrato,
                        n.tipo_jornada, n.salario_base, n.salario_diario_integrado);
                !r)
                return r.take_error();
            for (const auto& pe : n.percepciones)
                if (auto r = run(db, insert_percepcion, c.uuid, pe.tipo_percepcion, pe.concepto, pe.importe_gravado,
                                 pe.importe_exento, pe.tipo_nomina);
                    !r)
                    return r.take_error();
            for (const auto& de : n.deducciones)
                if (auto r =
                        run(db, insert_deduccion, c.uuid, de.tipo_deduccion, de.concepto, de.importe, de.tipo_nomina);
                    !r)
                    return r.take_error();
            for (const auto& op : n.otros_pagos)
                if (auto r =
                        run(db, insert_otro_pago, c.uuid, op.tipo_otro_pago, op.concepto, op.importe, op.tipo_nomina);
                    !r)
                    return r.take_error();
        }
        for (const auto& pg : c.pagos)
            if (auto r = run(db, insert_pago, c.uuid, pg.uuid_doc, pg.num_parcialidad, pg.imp_saldo_ant, pg.imp_pagado,
                             pg.imp_saldo_insoluto, pg.moneda_dr, pg.fecha_pago);
                !r)
                return r.take_error();
        for (const auto& rel : c.relacionados)
            if (auto r = run(db, insert_relacionado, c.uuid, rel.uuid, rel.tipo_relacion); !r) return r.take_error();
        for (const auto& b : c.bases_conceptos)
            if (auto r = run(db, insert_bases, c.uuid, b.tipo_factor, b.tasa, b.base); !r) return r.take_error();
        return ok_status();
    }

    // Inserts the cfdi row and answers whether a row was really added.
    Result<bool> insert_head(const Cfdi& c) {
        auto r = run(db, insert_cfdi, c.uuid, c.tipo, c.estatus, c.version, c.fecha, c.fecha_timbrado, c.rfc_emisor,
                     c.nombre_emisor, c.rfc_receptor, c.nombre_receptor, c.uso_cfdi, c.subtotal, c.descuento, c.total,
                     c.moneda, c.tipo_cambio, c.metodo_pago, c.forma_pago, c.condiciones_pago, c.lugar_expedicion,
                     c.serie, c.folio);
        if (!r) return r.take_error();
        // The count belongs to the INSERT just completed, so it must be read before another
        // statement changes rows. It is 0 when OR IGNORE skipped the row and 1 when it was added.
        return sqlite3_changes(db) > 0;
    }

    // KeepStored: true when the CFDI was new and is now stored. Rewrite: true when it was
    // stored before and has been rewritten.
    Result<bool> write(const Cfdi& c) {
        if (mode == Mode::KeepStored) {
            auto inserted = insert_head(c);
            // A skipped head ends the work here with false; going on would add a second set of
            // child rows to the stored CFDI. The same holds when a uuid occurs twice in one call:
            // the first is stored, the second answers false.
            if (!inserted || !*inserted) return inserted;
            if (auto r = children(c); !r) return r.take_error();
            return true;
        }
        // A failed check counts as not stored; the INSERT then tells what is wrong.
        auto found = run(db, *exists, c.uuid);
        bool stored = found && *found;
        // The head is updated in place rather than deleted and inserted again, which is what lets
        // the columns missing from kUpdateCfdi keep their stored values.
        if (stored) {
            if (auto r = run(db, *update_cfdi, c.uuid, c.tipo, c.version, c.fecha, c.fecha_timbrado, c.rfc_emisor,
                             c.nombre_emisor, c.rfc_receptor, c.nombre_receptor, c.uso_cfdi, c.subtotal, c.descuento,
                             c.total, c.moneda, c.tipo_cambio, c.metodo_pago, c.forma_pago, c.condiciones_pago,
                             c.lugar_expedicion, c.serie, c.folio);
                !r)
                return r.take_error();
        } else if (auto r = insert_head(c); !r) {
            return r.take_error();
        }
        // The old lines go before the new ones come, since children() only adds. This also runs
        // for a CFDI that was not stored, so child rows left under its uuid without a head do not
        // mix with the new ones.
        for (auto& d : delete_children)
            if (auto r = run(db, d, c.uuid); !r) return r.take_error();
        if (auto r = children(c); !r) return r.take_error();
        return stored;
    }

    // Writes every CFDI that `each` hands to its callback, one at a time, each inside its own
    // savepoint; `counted` gets each CFDI's answer of write(). On a failure the failing CFDI is
    // undone, the ones before it are committed, and the failure's text is answered; a failure
    // of `each` itself ends the writing the same way, with its own text.
    template <class Each, class Count>
    Status write_each(Each each, Count counted) {
        // A savepoint keeps the pages it may have to restore in a statement journal, which
        // SQLite moves to a temporary file once it outgrows 64 KiB and then keeps as a file
        // until the transaction ends: every later CFDI would pay file writes. Held in memory it
        // stays a few pages per CFDI. Set once; the connection keeps no temporary tables.
        auto temp_store = query_one(db, "PRAGMA temp_store", [](Statement& s) { return s.i64(0); });
        if (!temp_store || *temp_store != 2)
            if (auto r = exec_batch(db, "PRAGMA temp_store = MEMORY"); !r) return r;
        Transaction txn(db);
        if (auto r = txn.begin(); !r) return r;
        // Undoes the failing CFDI, keeps the ones before it, and answers the failure's text.
        auto abort = [&](Error e, bool in_savepoint) -> Status {
            // After some errors, such as a full disk, SQLite may roll back the whole transaction
            // by itself. Autocommit is then on again, and there is no savepoint left to undo and
            // nothing to commit, so only the error is passed on.
            if (!sqlite3_get_autocommit(db)) {
                // ROLLBACK TO undoes the changes but leaves the savepoint open, so a RELEASE has
                // to follow it. The flag is false when no savepoint is open, because these
                // statements would then name one that does not exist.
                if (in_savepoint) {
                    (void)run(db, rollback_to);
                    (void)run(db, release);
                }
                (void)txn.commit();
            }
            return e;
        };
        // Measured with the steady clock, so a change of the system time neither stretches nor
        // cuts short a batch.
        auto batch_start = std::chrono::steady_clock::now();
        size_t i = 0;
        std::optional<Status> failed;  // the writing's own failure, already undone
        Status fed = each([&](const Cfdi& c) -> Status {
            // The clock is read only before every 64th CFDI, when i is 63, 127, 191 and so on. A
            // batch can thus run past kBatchTime by up to 63 CFDIs: if the limit passes just after
            // the check at 63, the commit waits until 127. No savepoint is open at this point, so
            // the commit falls between two CFDIs.
            if (i % 64 == 63 && std::chrono::steady_clock::now() - batch_start > kBatchTime) {
                Status r = txn.commit();
                // A new transaction is begun only if the commit succeeded; otherwise r still holds
                // the commit's failure, which ends the writing.
                if (r) r = txn.begin();
                if (!r) return *(failed = r);
                batch_start = std::chrono::steady_clock::now();
            }
            ++i;
            // The savepoint did not open, so there is nothing of this CFDI to undo, and only the
            // earlier ones are committed.
            if (auto r = run(db, savepoint); !r) return *(failed = abort(r.take_error(), false));
            auto written = write(c);
            if (!written) return *(failed = abort(written.take_error(), true));
            // If the release fails, the savepoint is still there, so this CFDI is rolled back like
            // one whose write failed.
            if (auto r = run(db, release); !r) return *(failed = abort(r.take_error(), true));
            // Called only after the release, so a CFDI that was undone is never counted.
            counted(*written);
            return ok_status();
        });
        // Checked before `fed` because a failure recorded here has already been dealt with. Since
        // `each` normally hands the same failure back, looking at `fed` first would run abort a
        // second time.
        if (failed) return *failed;
        // The source itself failed, between two CFDIs and with no savepoint open. What it
        // delivered before is committed, then its error is answered.
        if (!fed) return abort(fed.take_error(), false);
        return txn.commit();
    }

    template <class List, class Count>
    Status write_all(const List& cfdis, Count counted) {
        // Turns a container into a source for write_each. The loop stops at the first refused CFDI
        // and hands that status back, so the ones after it are not attempted.
        return write_each(
            [&](const auto& write_one) -> Status {
                for (const Cfdi& c : cfdis)
                    if (Status r = write_one(c); !r) return r;
                return ok_status();
            },
            counted);
    }
};

// Builds a Cfdi from the current row of a kSelectCfdiColumns query. Only the head fields are
// filled; the child lists and the payroll keep their defaults.
Result<Cfdi> read_cfdi_row(const Statement& st) {
    Cfdi c;
    auto text = [&](int col, std::string& out) -> Status {
        auto v = st.text(col);
        if (!v) return v.take_error();
        out = std::move(*v);
        return ok_status();
    };
    auto opt = [&](int col, std::optional<std::string>& out) -> Status {
        auto v = st.opt_text(col);
        if (!v) return v.take_error();
        out = std::move(*v);
        return ok_status();
    };
    auto num = [&](int col, double& out) -> Status {
        auto v = st.real(col);
        if (!v) return v.take_error();
        out = *v;
        return ok_status();
    };
    // The indexes are positions in kSelectCfdiColumns. Elements of a braced list are evaluated in
    // order, and all 22 columns are read before any status is looked at; the loop below then
    // answers the failure with the lowest index.
    Status steps[] = {text(0, c.uuid),
                      text(1, c.version),
                      text(2, c.tipo),
                      text(3, c.estatus),
                      opt(4, c.serie),
                      opt(5, c.folio),
                      text(6, c.fecha),
                      text(7, c.fecha_timbrado),
                      text(8, c.rfc_emisor),
                      text(9, c.nombre_emisor),
                      text(10, c.lugar_expedicion),
                      text(11, c.rfc_receptor),
                      text(12, c.nombre_receptor),
                      text(13, c.uso_cfdi),
                      num(14, c.subtotal),
                      num(15, c.descuento),
                      num(16, c.total),
                      text(17, c.moneda),
                      num(18, c.tipo_cambio),
                      opt(19, c.metodo_pago),
                      opt(20, c.forma_pago),
                      opt(21, c.condiciones_pago)};
    for (auto& s : steps)
        if (!s) return s.take_error();
    return c;
}

// Runs `sql` bound to `uuid` and reads every row with `read` into `out`.
template <class T, class Read>
Status read_children(sqlite3* db, std::string_view sql, const std::string& uuid, std::vector<T>& out, Read read) {
    // Rows are appended to `out` without clearing it. If a later row fails, the ones before it
    // stay in `out`, so the caller has to drop its record on an error, as cfdi_detail does by
    // returning.
    auto st = Statement::prepare(db, sql);
    if (!st) return st.take_error();
    if (auto b = st->bind(1, uuid); !b) return b;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) return ok_status();
        auto item = read(*st);
        if (!item) return item.take_error();
        out.push_back(std::move(*item));
    }
}

// Reads the columns of one child row in order into the fields given.
struct RowReader {
    // Each call reads the column at `col` and moves on by one; the type of the field picks the
    // overload and with it the way the column is read. After a failure nothing more is read, so
    // `status` keeps the first error and the remaining fields keep their defaults.
    const Statement& st;
    int col = 0;
    Status status = ok_status();
    RowReader& operator()(std::string& out) {
        if (status.ok()) {
            auto v = st.text(col);
            if (v)
                out = std::move(*v);
            else
                status = v.take_error();
        }
        ++col;
        return *this;
    }
    RowReader& operator()(std::optional<std::string>& out) {
        if (status.ok()) {
            auto v = st.opt_text(col);
            if (v)
                out = std::move(*v);
            else
                status = v.take_error();
        }
        ++col;
        return *this;
    }
    RowReader& operator()(double& out) {
        if (status.ok()) {
            auto v = st.real(col);
            if (v)
                out = *v;
            else
                status = v.take_error();
        }
        ++col;
        return *this;
    }
    RowReader& operator()(uint32_t& out) {
        if (status.ok()) {
            auto v = st.u32(col);
            if (v)
                out = *v;
            else
                status = v.take_error();
        }
        ++col;
        return *this;
    }
};

// Fills `item` from the current row, the first member pointer taking column 0, the next column 1.
// The comma fold guarantees that order, so the pointers must be listed exactly as the SELECT lists
// its columns. For a struct with three pointers, columns 0, 1 and 2 are read.
template <class T, class... F>
Result<T> row_into(const Statement& st, T item, F T::*... fields) {
    RowReader r{st};
    (r(item.*fields), ...);
    if (!r.status) return r.status.take_error();
    return item;
}

template <class List>
Result<uint64_t> store_new(sqlite3* db, const List& cfdis) {
    // An empty list is answered before any statement is prepared or transaction begun.
    if (cfdis.empty()) return uint64_t{0};
    auto w = Writer::prepare(db, Mode::KeepStored);
    if (!w) return w.take_error();
    uint64_t count = 0;
    // Counts only the CFDIs that were new: of three with one already stored, the answer is 2. On a
    // failure the count is lost and only the error is answered, although the CFDIs before the
    // failing one remain stored.
    if (auto r = w->write_all(cfdis, [&](bool inserted) { count += inserted ? 1 : 0; }); !r) return r.take_error();
    return count;
}

}  // namespace

Result<uint64_t> store_new_cfdis(sqlite3* db, const std::vector<Cfdi>& cfdis) { return store_new(db, cfdis); }
// A source cannot be asked whether it is empty, so the statements are prepared and a transaction
// is opened even if it then delivers nothing.
Result<uint64_t> store_new_cfdis(sqlite3* db, const CfdiSource& each) {
    auto w = Writer::prepare(db, Mode::KeepStored);
    if (!w) return w.take_error();
    uint64_t count = 0;
    if (auto r = w->write_each(each, [&](bool inserted) { count += inserted ? 1 : 0; }); !r) return r.take_error();
    return count;
}
Result<uint64_t> store_new_cfdis(sqlite3* db, const std::deque<Cfdi>& cfdis) { return store_new(db, cfdis); }

namespace {

// Rewriting a folder reads the same index pages again and again; with SQLite's own cache of
// 2 MiB, 100,000 CFDIs are rewritten 1.6 times slower, rereading them from the file. The
// larger cache lasts while the rewrite does, so the memory is given back after it.
class RewriteCache {
public:
    explicit RewriteCache(sqlite3* db) : m_db(db) {
        auto size = query_one(db, "PRAGMA cache_size", [](Statement& s) { return s.i64(0); });
        // Without the old size there is nothing to go back to, so the cache is left alone and the
        // destructor does nothing.
        if (!size) return;
        // Remembered before the change so that the destructor can restore it. SQLite reads a
        // negative cache_size as KiB, so -65536 asks for 64 MiB. If setting it fails, the rewrite
        // merely runs with the former cache.
        m_before = *size;
        (void)exec_batch(db, "PRAGMA cache_size = -65536");
    }
    ~RewriteCache() {
        // The old value is written back with its sign, as the sign decides whether SQLite takes it
        // as pages or as KiB.
        if (m_before) (void)exec_batch(m_db, ("PRAGMA cache_size = " + std::to_string(*m_before)).c_str());
    }
    // A copy would restore the size a second time, possibly while the other object still relies on
    // the larger cache.
    RewriteCache(const RewriteCache&) = delete;
    RewriteCache& operator=(const RewriteCache&) = delete;

private:
    sqlite3* m_db;
    std::optional<int64_t> m_before;
};

}  // namespace

Result<std::pair<uint64_t, uint64_t>> reimport_cfdis(sqlite3* db, const std::vector<Cfdi>& cfdis) {
    if (cfdis.empty()) return std::pair<uint64_t, uint64_t>{0, 0};
    // The lambda converts to a CfdiSource, so this calls the overload below and not itself.
    return reimport_cfdis(db, [&](const std::function<Status(const Cfdi&)>& each) -> Status {
        for (const Cfdi& c : cfdis)
            if (Status r = each(c); !r) return r;
        return ok_status();
    });
}

// The pair holds the CFDIs newly stored first and those rewritten second. A uuid that comes twice
// in one call and was not stored before adds one to each, and the later record's values remain.
Result<std::pair<uint64_t, uint64_t>> reimport_cfdis(sqlite3* db, const CfdiSource& each) {
    std::pair<uint64_t, uint64_t> counts{0, 0};
    // Declared before the Writer so that it is destroyed after it: the old cache size returns only
    // once the transaction has ended and the statements are gone.
    RewriteCache cache(db);
    auto w = Writer::prepare(db, Mode::Rewrite);
    if (!w) return w.take_error();
    auto r = w->write_each(each, [&](bool was_stored) { ++(was_stored ? counts.second : counts.first); });
    if (!r) return r.take_error();
    return counts;
}

// Lists head rows only, with child lists and payroll left at their defaults; cfdi_detail fills
// those for one CFDI. A row that cannot be read fails the whole list rather than being left out.
Result<std::vector<Cfdi>> list_cfdis(sqlite3* db) {
    auto st = Statement::prepare(db, std::string(kSelectCfdiColumns) + " ORDER BY fecha DESC");
    if (!st) return st.take_error();
    std::vector<Cfdi> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) return out;
        auto c = read_cfdi_row(*st);
        if (!c) return c.take_error();
        out.push_back(std::move(*c));
    }
}

Result<Cfdi> cfdi_detail(sqlite3* db, const std::string& uuid) {
    auto head = query_one(db, std::string(kSelectCfdiColumns) + " WHERE uuid = ?1", read_cfdi_row, uuid);
    // Every failure of the head query gets this prefix, with the underlying text after it.
    if (!head) return fail("CFDI no encontrado: " + head.error());
    Cfdi c = std::move(*head);

    // COALESCE turns a NULL tipo_factor into an empty text, because row_into reads it into a field
    // that has no absent state here. The same is done below for other columns that may be NULL.
    auto st =
        read_children(db,
                      "SELECT tipo, traslado_retencion, tasa, importe, base_impuesto, COALESCE(tipo_factor, '') "
                      "FROM impuesto_cfdi "
                      "WHERE uuid_cfdi = ?1",
                      uuid, c.impuestos, [](const Statement& s) {
                          return row_into(s, ImpuestoCfdi{}, &ImpuestoCfdi::tipo, &ImpuestoCfdi::traslado_retencion,
                                          &ImpuestoCfdi::tasa, &ImpuestoCfdi::importe, &ImpuestoCfdi::base_impuesto,
                                          &ImpuestoCfdi::tipo_factor);
                      });
    if (!st) return st.take_error();
    st = read_children(db,
                       "SELECT clave_prod_serv, descripcion, cantidad, clave_unidad, unidad, valor_unitario, importe, "
                       "descuento FROM concepto_cfdi WHERE uuid_cfdi = ?1",
                       uuid, c.conceptos, [](const Statement& s) {
                           return row_into(
                               s, ConceptoCfdi{}, &ConceptoCfdi::clave_prod_serv, &ConceptoCfdi::descripcion,
                               &ConceptoCfdi::cantidad, &ConceptoCfdi::clave_unidad, &ConceptoCfdi::unidad,
                               &ConceptoCfdi::valor_unitario, &ConceptoCfdi::importe, &ConceptoCfdi::descuento);
                       });
    if (!st) return st.take_error();

    // A payroll row that is missing or cannot be read leaves the CFDI without payroll.
    auto nomina = query_one(
        db,
        "SELECT version_nomina, tipo_nomina, fecha_pago, fecha_inicial_pago, fecha_final_pago, num_dias_pagados, "
        "total_percepciones, total_deducciones, total_otros_pagos, rfc_patron, curp_trabajador, num_seguridad_social, "
        "tipo_contrato, tipo_jornada, salario_base, salario_diario_integrado FROM nomina_cfdi WHERE uuid_cfdi = ?1",
        [](const Statement& s) {
            return row_into(s, NominaCfdi{}, &NominaCfdi::version_nomina, &NominaCfdi::tipo_nomina,
                            &NominaCfdi::fecha_pago, &NominaCfdi::fecha_inicial_pago, &NominaCfdi::fecha_final_pago,
                            &NominaCfdi::num_dias_pagados, &NominaCfdi::total_percepciones,
                            &NominaCfdi::total_deducciones, &NominaCfdi::total_otros_pagos, &NominaCfdi::rfc_patron,
                            &NominaCfdi::curp_trabajador, &NominaCfdi::num_seguridad_social, &NominaCfdi::tipo_contrato,
                            &NominaCfdi::tipo_jornada, &NominaCfdi::salario_base,
                            &NominaCfdi::salario_diario_integrado);
        },
        uuid);
    // The payroll lines are looked up only once their head has been read. Unlike the head, a line
    // that cannot be read fails the whole detail.
    if (nomina) {
        NominaCfdi n = std::move(*nomina);
        // Lines stored before each kept its complement's type have none.
        st = read_children(db,
                           "SELECT tipo_percepcion, concepto, importe_gravado, importe_exento, "
                           "COALESCE(tipo_nomina, '') FROM nomina_percepcion WHERE uuid_cfdi = ?1",
                           uuid, n.percepciones, [](const Statement& s) {
                               return row_into(s, NominaPercepcion{}, &NominaPercepcion::tipo_percepcion,
                                               &NominaPercepcion::concepto, &NominaPercepcion::importe_gravado,
                                               &NominaPercepcion::importe_exento, &NominaPercepcion::tipo_nomina);
                           });
        if (!st) return st.take_error();
        st = read_children(db,
                           "SELECT tipo_deduccion, concepto, importe, COALESCE(tipo_nomina, '') FROM nomina_deduccion "
                           "WHERE uuid_cfdi = ?1",
                           uuid, n.deducciones, [](const Statement& s) {
                               return row_into(s, NominaDeduccion{}, &NominaDeduccion::tipo_deduccion,
                                               &NominaDeduccion::concepto, &NominaDeduccion::importe,
                                               &NominaDeduccion::tipo_nomina);
                           });
        if (!st) return st.take_error();
        // Sorted by id, as the related CFDIs and the concept bases are below. The other child
        // queries ask for no order, so callers cannot count on one there.
        st = read_children(db,
                           "SELECT tipo_otro_pago, concepto, importe, tipo_nomina FROM nomina_otro_pago "
                           "WHERE uuid_cfdi = ?1 ORDER BY id",
                           uuid, n.otros_pagos, [](const Statement& s) {
                               return row_into(s, NominaOtroPago{}, &NominaOtroPago::tipo_otro_pago,
                                               &NominaOtroPago::concepto, &NominaOtroPago::importe,
                                               &NominaOtroPago::tipo_nomina);
                           });
        if (!st) return st.take_error();
        // Attached only after all three line lists were read into `n`.
        c.nomina = std::move(n);
    }

    st = read_children(db,
                       "SELECT uuid_doc, num_parcialidad, imp_saldo_ant, imp_pagado, imp_saldo_insoluto, moneda_dr, "
                       "fecha_pago FROM pago_documento WHERE uuid_cfdi_pago = ?1",
                       uuid, c.pagos, [](const Statement& s) {
                           return row_into(s, PagoDocRelacionado{}, &PagoDocRelacionado::uuid_doc,
                                           &PagoDocRelacionado::num_parcialidad, &PagoDocRelacionado::imp_saldo_ant,
                                           &PagoDocRelacionado::imp_pagado, &PagoDocRelacionado::imp_saldo_insoluto,
                                           &PagoDocRelacionado::moneda_dr, &PagoDocRelacionado::fecha_pago);
                       });
    if (!st) return st.take_error();
    st = read_children(
        db,
        "SELECT COALESCE(tipo_relacion, ''), uuid_relacionado FROM cfdi_relacionado WHERE uuid_cfdi = ?1 "
        "ORDER BY id",
        uuid, c.relacionados, [](const Statement& s) {
            // The relation type comes first here because the SELECT names it first; the INSERT has
            // the two columns the other way round.
            return row_into(s, CfdiRelacionado{}, &CfdiRelacionado::tipo_relacion, &CfdiRelacionado::uuid);
        });
    if (!st) return st.take_error();
    st = read_children(db, "SELECT tipo_factor, tasa, base FROM base_concepto_cfdi WHERE uuid_cfdi = ?1 ORDER BY id",
                       uuid, c.bases_conceptos, [](const Statement& s) {
                           return row_into(s, BaseConceptos{}, &BaseConceptos::tipo_factor, &BaseConceptos::tasa,
                                           &BaseConceptos::base);
                       });
    if (!st) return st.take_error();
    return c;
}

}  // namespace dorvex
