// The report store's statements against the statements as first written, kept word for word as
// the oracle: both are read by the same row readers over a randomised store full of awkward
// cases (several tax lines per CFDI, self-invoices, NULL, empty, malformed and zoned dates, other
// statuses, payroll-only months, payroll rows without their complement), and must answer the same.
// The first statements added every amount as stated; the store therefore holds what they got
// right: amounts in pesos (a foreign currency only at a rate of 1), no credit notes, and no
// negative amounts (a CFDI states none). Pesos conversion and credit notes have their own cases.
// So do the DIOT's sections, compared here through what the first reader made of them: the
// store's transferred IVA lines have a rate of at least 7 %, some IVA and a base (no 0 % or
// exempt line, none that leaves its base to be worked out), a CFDI with such lines holds nothing
// beyond their bases (no part outside the tax), and payment receipts are current (a cancelled
// one pays nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../../test_support.h"
#include "original_statements.h"
#include "support/db/transaction.h"
#include "support/reports/conciliacion.h"
#include "support/reports/diot.h"
#include "support/reports/exportar.h"
#include "support/reports/iva.h"
#include "support/reports/nomina.h"

namespace dorvex::reports {
namespace {

const std::vector<std::string> kRfcs = {"AAA010101AAA", "BBB010101BBB", "CCC010101CCC", "XAXX010101000", "",
                                        "ZZZ010101ZZZ"};

// Fills the store: `n` CFDIs among the RFCs above, amounts in quarters so that sums are exact
// whatever order the engine adds them in.
void fill_random_store(sqlite3* db, unsigned seed, int n) {
    std::mt19937 rng(seed);
    auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    auto quarters = [&](int max) { return std::uniform_int_distribution<int>(0, max * 4)(rng) / 4.0; };
    const std::vector<std::string> tipos = {"Ingreso",  "Ingreso", "Ingreso", "Ingreso",
                                            "Traslado", "Nomina",  "Pago",    "I"};
    const std::vector<std::string> estatus = {"Vigente", "Vigente",   "Vigente", "Vigente",
                                              "Vigente", "Cancelado", "vigente"};
    const std::vector<std::string> odd_dates = {
        "", "not-a-date", "2024-12-31T23:30:00-01:00", "2023-02-30T10:00:00", "2024-06-15", "24-06-15T10:00:00"};
    const std::vector<std::string> impuestos = {"IVA", "IVA", "IVA", "ISR", "IEPS", "002"};
    const std::vector<double> tasas = {0.16, 0.15, 0.1499999, 0.08, 0.07, 0.0699999, 0.01, 0, 0.106667};
    Transaction txn(db);
    ASSERT_TRUE(txn.begin().ok());
    for (int i = 0; i < n; ++i) {
        const std::string uuid = "U" + std::to_string(i);
        std::string tipo = pick(tipos);
        std::string emisor = pick(kRfcs);
        // A self-invoice now and then.
        std::string receptor = chance(8) ? emisor : pick(kRfcs);
        // Payroll-only months: March of each year holds nothing but payroll.
        int year = 2023 + static_cast<int>(rng() % 2), month = 1 + static_cast<int>(rng() % 12);
        if (month == 3) tipo = "Nomina";
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:00", year, month, 1 + static_cast<int>(rng() % 28),
                      static_cast<int>(rng() % 24), static_cast<int>(rng() % 60));
        std::optional<std::string> fecha = chance(6)   ? std::optional<std::string>(pick(odd_dates))
                                           : chance(2) ? std::nullopt
                                                       : std::optional<std::string>(date);
        // A NULL date cannot be read by the feeds: it belongs to one taxpayer only, so the other
        // taxpayers' feeds still compare rows rather than the same failure.
        if (!fecha) emisor = receptor = "ZZZ010101ZZZ";
        // Supplier names vary within one RFC, so the greatest name decides; no two RFCs share one.
        const std::string nombre = (chance(50) ? "Zeta " : "alfa ") + emisor;
        std::string est = pick(estatus);
        if (tipo == "Pago") est = "Vigente";
        ASSERT_TRUE(execute(db,
                            "INSERT INTO cfdi (uuid, tipo, estatus, fecha, rfc_emisor, nombre_emisor, rfc_receptor, "
                            "nombre_receptor, subtotal, total, moneda, tipo_cambio, serie, folio, metodo_pago) "
                            "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)",
                            uuid, tipo, est, fecha, emisor, nombre, receptor, "R " + receptor, quarters(2000),
                            quarters(2400), chance(10) ? "USD" : "MXN", 1.0,
                            chance(30) ? std::optional<std::string>() : std::optional<std::string>("A"),
                            chance(30) ? std::optional<std::string>() : std::optional<std::string>(std::to_string(i)),
                            chance(50) ? "PPD" : "PUE")
                        .ok());
        int taxes = static_cast<int>(rng() % 5);
        for (int t = 0; t < taxes; ++t) {
            const std::string impuesto = pick(impuestos);
            const std::string tr = chance(70) ? "Traslado" : "Retencion";
            double tasa = pick(tasas), importe = quarters(300), base = quarters(2000);
            if (impuesto == "IVA" && tr == "Traslado") {
                if (tasa < 0.07) tasa = 0.16;
                if (importe == 0) importe = 0.25;
                if (base == 0) base = 0.25;
            }
            ASSERT_TRUE(execute(db,
                                "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa, importe, "
                                "base_impuesto) VALUES (?1,?2,?3,?4,?5,?6)",
                                uuid, impuesto, tr, tasa, importe, base)
                            .ok());
        }
        ASSERT_TRUE(execute(db,
                            "UPDATE cfdi SET subtotal = MIN(subtotal, (SELECT SUM(base_impuesto) FROM impuesto_cfdi "
                            "WHERE uuid_cfdi = ?1 AND tipo = 'IVA' AND traslado_retencion = 'Traslado')) "
                            "WHERE uuid = ?1 AND EXISTS (SELECT 1 FROM impuesto_cfdi WHERE uuid_cfdi = ?1 "
                            "AND tipo = 'IVA' AND traslado_retencion = 'Traslado')",
                            uuid)
                        .ok());
        int conceptos = static_cast<int>(rng() % 4);
        for (int k = 0; k < conceptos; ++k)
            ASSERT_TRUE(execute(db,
                                "INSERT INTO concepto_cfdi (uuid_cfdi, clave_prod_serv, descripcion, cantidad, "
                                "clave_unidad, unidad, valor_unitario, importe, descuento) "
                                "VALUES (?1,'01010101',?2,?3,'H87',?4,?5,?6,?7)",
                                uuid, "Linea " + std::to_string(k), quarters(10),
                                chance(30) ? std::optional<std::string>() : std::optional<std::string>("Pieza"),
                                quarters(500), quarters(500), quarters(10))
                            .ok());
        if (tipo == "Pago" && i > 0) {
            // Paid documents name earlier CFDIs (or none stored); dates repeat, some are NULL, and
            // some balances are NULL.
            int docs = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < docs; ++d) {
                const std::string doc = "U" + std::to_string(rng() % static_cast<unsigned>(i + 50));
                char paid[32];
                std::snprintf(paid, sizeof paid, "2024-%02d-01T10:00:00", 1 + static_cast<int>(rng() % 3));
                ASSERT_TRUE(execute(db,
                                    "INSERT INTO pago_documento (uuid_cfdi_pago, uuid_doc, num_parcialidad, "
                                    "imp_saldo_ant, imp_pagado, imp_saldo_insoluto, moneda_dr, fecha_pago) "
                                    "VALUES (?1,?2,?3,0,?4,NULLIF(?5, -12345),'MXN',?6)",
                                    uuid, doc, static_cast<int>(1 + rng() % 3), quarters(500),
                                    chance(10) ? -12345.0 : quarters(500),
                                    chance(10) ? std::optional<std::string>() : std::optional<std::string>(paid))
                                .ok());
            }
        }
        if (tipo == "Nomina") {
            if (chance(80)) {
                ASSERT_TRUE(execute(db,
                                    "INSERT INTO nomina_cfdi (uuid_cfdi, version_nomina, tipo_nomina, fecha_pago, "
                                    "curp_trabajador) VALUES (?1, '1.2', ?2, ?3, 'CURP')",
                                    uuid, chance(80) ? "O" : "E", fecha.value_or("2024-01-01"))
                                .ok());
            }
            int perc = static_cast<int>(rng() % 4), ded = static_cast<int>(rng() % 3);
            for (int p = 0; p < perc; ++p)
                ASSERT_TRUE(execute(db,
                                    "INSERT INTO nomina_percepcion (uuid_cfdi, tipo_percepcion, concepto, "
                                    "importe_gravado, importe_exento) VALUES (?1,?2,'P',?3,?4)",
                                    uuid, pick(std::vector<std::string>{"001", "019", "001"}), quarters(900),
                                    quarters(100))
                                .ok());
            for (int d = 0; d < ded; ++d)
                ASSERT_TRUE(execute(db,
                                    "INSERT INTO nomina_deduccion (uuid_cfdi, tipo_deduccion, concepto, importe) "
                                    "VALUES (?1,?2,'D',?3)",
                                    uuid, pick(std::vector<std::string>{"001", "002"}), quarters(200))
                                .ok());
        }
    }
    ASSERT_TRUE(txn.commit().ok());
}

template <class R>
Json as_json(const Result<std::vector<R>>& r) {
    if (!r) return Json{{"error", r.error()}};
    Json out = Json::array();
    for (const auto& x : *r) out.push_back(to_json(x));
    return out;
}

// How many comparisons had rows to compare, so the test cannot pass on empty answers alone.
int g_rows_compared = 0;

// Equal, or equal once rows that tie on every ordering key are allowed in either order.
void expect_same(const Json& got, const Json& want, const std::vector<std::string>& keys, const std::string& what) {
    if (want.is_array() && !want.empty()) ++g_rows_compared;
    if (got == want) return;
    ASSERT_TRUE(got.is_array() && want.is_array()) << what << "\n got: " << got.dump() << "\nwant: " << want.dump();
    ASSERT_EQ(got.size(), want.size()) << what;
    auto key_seq = [&](const Json& list) {
        std::vector<std::string> seq;
        for (const auto& row : list) {
            std::string k;
            for (const auto& key : keys) k += row[key].dump() + "|";
            seq.push_back(k);
        }
        return seq;
    };
    auto sorted = [](const Json& list) {
        std::vector<std::string> rows;
        for (const auto& row : list) rows.push_back(row.dump());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    EXPECT_EQ(key_seq(got), key_seq(want)) << what;
    EXPECT_EQ(sorted(got), sorted(want)) << what;
}

template <class Read>
auto run_original(sqlite3* db, std::string_view sql, const std::vector<std::string>& values, Read read) {
    auto st = Statement::prepare(db, sql);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(st->bind(static_cast<int>(i + 1), values[i]).ok());
    return read(*st);
}

class ReportEquivalence : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        g_rows_compared = 0;
        ASSERT_NO_FATAL_FAILURE(fill_random_store(core.db(), GetParam(), 1200));
    }
    testing::CoreFixture core;
};

TEST_P(ReportEquivalence, VatReportAndYears) {
    sqlite3* db = core.db();
    std::vector<std::string> rfcs = kRfcs;
    rfcs.push_back("aaa010101aaa");
    for (const auto& rfc : rfcs) {
        for (const std::string anio : {"2023", "2024", "2025", "", "24"}) {
            Json got = as_json(reporte_iva(db, rfc, anio));
            Json want = as_json(run_original(db, testing::kOriginalReporteIva, {rfc, anio}, read_reporte_iva));
            expect_same(got, want, {"mes"}, "reporte_iva " + rfc + " " + anio);
        }
        // The original fails on a date it cannot read; otherwise the lists agree.
        auto years = anios_disponibles(db, rfc);
        ASSERT_TRUE(years.ok()) << years.error();
        std::vector<std::string> want;
        auto st = Statement::prepare(db, testing::kOriginalAnios);
        ASSERT_TRUE(st->bind(1, rfc).ok());
        while (*st->step())
            if (auto y = st->opt_text(0); y.ok() && *y) want.push_back(**y);
        EXPECT_EQ(*years, want) << rfc;
    }
    EXPECT_GT(g_rows_compared, 10);
}

// A line as the first reader would have made it: the border sections in the general one, and
// the CFDIs without transferred IVA as exempt.
Result<std::vector<DiotLinea>> as_first_read(Result<std::vector<DiotLinea>> r) {
    if (!r) return r;
    for (auto& l : *r) {
        l.base_16 = saturating_sum(l.base_16, l.base_16_rfn, l.base_16_rfs);
        l.iva_acred_16 = saturating_sum(l.iva_acred_16, l.iva_acred_rfn, l.iva_acred_rfs);
        l.base_16_rfn = l.base_16_rfs = l.iva_acred_rfn = l.iva_acred_rfs = 0;
        l.base_exento = l.iva_exento = l.base_no_objeto;
        l.base_no_objeto = 0;
        l.region_8.clear();
        l.region_8_supuesta = false;
    }
    return r;
}

TEST_P(ReportEquivalence, DiotLines) {
    sqlite3* db = core.db();
    for (const auto& rfc : kRfcs) {
        for (int year : {2023, 2024}) {
            for (int month = 1; month <= 12; ++month) {
                char periodo[16];
                std::snprintf(periodo, sizeof periodo, "%04d-%02d", year, month);
                Json got = as_json(as_first_read(diot_lineas(db, rfc, periodo)));
                Json want =
                    as_json(run_original(db, testing::kOriginalDiot, {rfc, periodo}, testing::read_original_diot));
                expect_same(got, want, {"nombre"}, "diot " + rfc + " " + periodo);
            }
        }
    }
    EXPECT_GT(g_rows_compared, 100);
}

TEST_P(ReportEquivalence, ExportFeeds) {
    sqlite3* db = core.db();
    for (const std::string rfc : {"AAA010101AAA", "XAXX010101000", "", "ZZZ010101ZZZ"}) {
        for (const std::string anio : {"", "2023", "2024"}) {
            SqlFilter f = build_filters(rfc, anio);
            const std::string what = " '" + rfc + "' '" + anio + "'";
            expect_same(as_json(conceptos_detalle(db, rfc, anio)),
                        as_json(run_original(db, testing::original_conceptos(f.sql), f.values, read_conceptos_detalle)),
                        {"fecha", "uuid", "descripcion"}, "conceptos" + what);
            expect_same(as_json(impuestos_detalle(db, rfc, anio)),
                        as_json(run_original(db, testing::original_impuestos(f.sql), f.values, read_impuestos_detalle)),
                        {"fecha", "uuid", "tipo_impuesto", "traslado_retencion"}, "impuestos" + what);
            expect_same(
                as_json(nomina_desglosada(db, rfc, anio)),
                as_json(run_original(db, testing::original_nomina_desglosada(f.sql), f.values, read_nomina_desglosada)),
                {"fecha", "uuid", "categoria", "tipo_concepto"}, "nomina_desglosada" + what);
        }
    }
    EXPECT_GT(g_rows_compared, 20);
}

TEST_P(ReportEquivalence, ReconciliationAndPayroll) {
    sqlite3* db = core.db();
    for (const auto& rfc : kRfcs) {
        for (const std::string anio : {"", "2023", "2024", "24"}) {
            const std::string what = " '" + rfc + "' '" + anio + "'";
            std::vector<std::string> values;
            const std::string original = testing::original_conciliacion(rfc, anio, values);
            // The exchange rate is a column the first statement did not have.
            auto without_rate = [](Json rows) {
                if (rows.is_array())
                    for (auto& row : rows) row.erase("tipo_cambio");
                return rows;
            };
            expect_same(without_rate(as_json(conciliacion_ppd(db, rfc, anio))),
                        without_rate(as_json(run_original(db, original, values, read_conciliacion_ppd))), {"fecha"},
                        "conciliacion" + what);
            expect_same(as_json(nomina(db, rfc, anio)),
                        as_json(run_original(db, testing::kOriginalNomina, {rfc, anio}, read_nomina)), {"fecha"},
                        "nomina" + what);
        }
    }
    EXPECT_GT(g_rows_compared, 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReportEquivalence, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace dorvex::reports
