#include "support/lists/lists_store.h"

#include <map>
#include <tuple>

#include "support/db/db.h"
#include "support/db/transaction.h"
#include "support/lists/list_text.h"

namespace dorvex {

namespace {

Error store_error(sqlite3* db, const Error& e) {
    // A store that can only read says so itself: trying again would not help.
    if (write_refused(db)) return e;
    return fail(
        "No se pudo guardar la lista en la base de datos; la lista anterior se conserva, intenta de nuevo en "
        "unos momentos (" +
        e.text + ")");
}

Error no_entry_error(uint64_t lines) {
    return fail("El archivo no contiene ningún RFC válido (" + std::to_string(lines) +
                (lines == 1 ? " línea leída" : " líneas leídas") + "); revisa que sea una lista del SAT.");
}

// Fills each alert's listings, looking each listed party up once.
Status add_listings(sqlite3* db, std::vector<AlertaCfdi>& alerts) {
    if (alerts.empty()) return ok_status();
    auto st = Statement::prepare(db, "SELECT tipo, situacion FROM lista_negra WHERE rfc = ?1 ORDER BY tipo");
    if (!st) return st.take_error();
    std::map<std::string, std::vector<Listado>, std::less<>> seen;
    auto listings = [&](const std::string& rfc) -> Result<std::vector<Listado>> {
        if (auto it = seen.find(rfc); it != seen.end()) return it->second;
        st->reset();
        if (auto b = st->bind_all(rfc); !b) return b.take_error();
        std::vector<Listado> found;
        for (;;) {
            auto row = st->step();
            if (!row) return row.take_error();
            if (!*row) break;
            auto tipo = st->text(0);
            if (!tipo) return tipo.take_error();
            auto situacion = st->opt_text(1);
            if (!situacion) return situacion.take_error();
            found.push_back({std::move(*tipo), situacion->value_or("")});
        }
        seen.emplace(rfc, found);
        return found;
    };
    for (auto& a : alerts) {
        for (auto [listed, rfc, into] : {std::tuple{!a.alerta_emisor.empty(), &a.rfc_emisor, &a.listas_emisor},
                                         std::tuple{!a.alerta_receptor.empty(), &a.rfc_receptor, &a.listas_receptor}}) {
            if (!listed) continue;
            auto l = listings(*rfc);
            if (!l) return l.take_error();
            *into = std::move(*l);
        }
    }
    return ok_status();
}

}  // namespace

Result<uint64_t> replace_list(sqlite3* db, std::string_view tipo, std::string_view text) {
    // One transaction: a failure part-way leaves the previous list whole, and the rows cost one
    // disk sync in all instead of one each.
    Transaction txn(db);
    if (auto b = txn.begin(TxnKind::Immediate); !b) return store_error(db, b.take_error());
    if (auto d = execute(db, "DELETE FROM lista_negra WHERE tipo = ?1", tipo); !d)
        return store_error(db, d.take_error());
    auto insert = Statement::prepare(
        db, "INSERT OR REPLACE INTO lista_negra (rfc, tipo, situacion, fecha_pub) VALUES (?1,?2,?3,?4)");
    if (!insert) return store_error(db, insert.take_error());
    uint64_t count = 0;
    auto reading = read_list_entries(text, [&](const ListEntry& e) -> Status {
        insert->reset();
        Status r = insert->bind_all(e.rfc, tipo, e.situacion, e.fecha_pub);
        if (r) r = insert->run();
        if (!r) return store_error(db, r.take_error());
        ++count;
        return ok_status();
    });
    if (!reading) return reading.take_error();
    if (!reading->header) return fail(kNoRfcColumn);
    // A list that reads as empty is a wrong or damaged file, never an empty list.
    if (count == 0) return no_entry_error(reading->lines);
    if (auto c = txn.commit(); !c) return store_error(db, c.take_error());
    return count;
}

Result<std::vector<ListaNegraStat>> list_stats(sqlite3* db) {
    auto st = Statement::prepare(db,
                                 "SELECT tipo, COUNT(*) AS total, MAX(fecha_actualizacion) AS fecha\n"
                                 "FROM lista_negra\n"
                                 "GROUP BY tipo\n"
                                 "ORDER BY tipo");
    if (!st) return st.take_error();
    std::vector<ListaNegraStat> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) break;
        ListaNegraStat s;
        auto tipo = st->text(0);
        if (!tipo) return tipo.take_error();
        auto total = st->u32(1);
        if (!total) return total.take_error();
        auto fecha = st->text(2);
        if (!fecha) return fecha.take_error();
        out.push_back(ListaNegraStat{std::move(*tipo), *total, std::move(*fecha)});
    }
    return out;
}

Result<std::vector<AlertaCfdi>> list_alerts(sqlite3* db, std::string_view rfc) {
    auto st = Statement::prepare(
        db,
        "SELECT\n"
        "    c.uuid, c.fecha, c.tipo,\n"
        "    c.rfc_emisor, c.nombre_emisor,\n"
        "    c.rfc_receptor, c.nombre_receptor,\n"
        "    c.total,\n"
        "    COALESCE(GROUP_CONCAT(DISTINCT CASE WHEN ln_em.rfc IS NOT NULL THEN ln_em.tipo END), '') AS "
        "alerta_emisor,\n"
        "    COALESCE(GROUP_CONCAT(DISTINCT CASE WHEN ln_re.rfc IS NOT NULL THEN ln_re.tipo END), '') AS "
        "alerta_receptor,\n"
        "    COALESCE(MAX(CASE WHEN ln_em.rfc IS NOT NULL THEN ln_em.situacion END), '') AS sit_emisor,\n"
        "    COALESCE(MAX(CASE WHEN ln_re.rfc IS NOT NULL THEN ln_re.situacion END), '') AS sit_receptor\n"
        "FROM cfdi c\n"
        "LEFT JOIN lista_negra ln_em ON c.rfc_emisor  = ln_em.rfc\n"
        "LEFT JOIN lista_negra ln_re ON c.rfc_receptor = ln_re.rfc\n"
        "WHERE (c.rfc_emisor = ?1 OR c.rfc_receptor = ?1)\n"
        "  AND c.estatus = 'Vigente'\n"
        "  AND (ln_em.rfc IS NOT NULL OR ln_re.rfc IS NOT NULL)\n"
        "GROUP BY c.uuid\n"
        "ORDER BY c.fecha DESC");
    if (!st) return st.take_error();
    if (auto b = st->bind_all(rfc); !b) return b.take_error();
    std::vector<AlertaCfdi> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) break;
        AlertaCfdi a;
        std::string* texts[] = {&a.uuid,          &a.fecha,        &a.tipo_cfdi,      &a.rfc_emisor,
                                &a.nombre_emisor, &a.rfc_receptor, &a.nombre_receptor};
        for (int col = 0; col < 7; ++col) {
            auto v = st->text(col);
            if (!v) return v.take_error();
            *texts[col] = std::move(*v);
        }
        auto total = st->real(7);
        if (!total) return total.take_error();
        a.total = *total;
        std::string* flags[] = {&a.alerta_emisor, &a.alerta_receptor, &a.sit_emisor, &a.sit_receptor};
        for (int col = 8; col < 12; ++col) {
            auto v = st->text(col);
            if (!v) return v.take_error();
            *flags[col - 8] = std::move(*v);
        }
        out.push_back(std::move(a));
    }
    if (auto l = add_listings(db, out); !l) return l.take_error();
    return out;
}

Result<std::vector<ListaHit>> find_rfcs(sqlite3* db, const std::vector<std::string>& rfcs) {
    std::vector<ListaHit> out;
    if (rfcs.empty()) return out;
    // Only generated placeholders enter the text; the RFCs are bound.
    std::string placeholders;
    for (size_t i = 1; i <= rfcs.size(); ++i) {
        if (i > 1) placeholders += ',';
        placeholders += '?' + std::to_string(i);
    }
    auto st = Statement::prepare(
        db, "SELECT rfc, tipo, situacion FROM lista_negra WHERE rfc IN (" + placeholders + ") ORDER BY rfc, tipo");
    if (!st) return st.take_error();
    for (size_t i = 0; i < rfcs.size(); ++i)
        if (auto b = st->bind(static_cast<int>(i + 1), rfcs[i]); !b) return b.take_error();
    for (;;) {
        auto row = st->step();
        if (!row) return row.take_error();
        if (!*row) break;
        ListaHit h;
        std::string* texts[] = {&h.rfc, &h.tipo, &h.situacion};
        for (int col = 0; col < 3; ++col) {
            auto v = st->text(col);
            if (!v) return v.take_error();
            *texts[col] = std::move(*v);
        }
        out.push_back(std::move(h));
    }
    return out;
}

}  // namespace dorvex
