// The report commands through the dispatcher on the hand-made report store: VAT report and
// years, DIOT lines and batch file, PPD reconciliation, cancelled list, payroll and export feeds.
#include <gtest/gtest.h>

#include <cstdio>

#include "../cfdi_samples.h"
#include "../support/reports/report_fixture.h"
#include "../test_support.h"

namespace dorvex {
namespace {

using testing::CoreFixture;

// The RFC most cases ask for. Case counts: for 2024 the VAT report of "aaa010101aaa" has one month
// with income 10, while this spelling has four months, so the lower-case text is treated as
// another taxpayer.
constexpr const char* kT = "AAA010101AAA";
// Pasted into a quoted SQL literal, this text would close the quote after X and add a condition
// that is true for each row. Taken as a plain value it equals no RFC or year in the store, so the
// right answer is an empty list.
constexpr const char* kInjection = "X' OR '1'='1";

// A store with the report fixture loaded.
class Reports : public ::testing::Test {
protected:
    // GoogleTest builds a new Reports object for each test, so the rows one test updates or
    // inserts are loaded again for the next. A fatal failure here skips the test body, so no test
    // runs on a half-loaded store.
    void SetUp() override { ASSERT_TRUE(exec_batch(core.db(), testing::kReportFixture).ok()); }
    CoreFixture core;
};

// Strings come out without quotes, so a number 0 and a string "0" look the same here, as do 1000
// and 1000.0. Tests that care about the JSON type have to check it on the value itself.
std::string cell(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) {
        char buf[64];
        // Ten significant digits hide the noise of binary sums: 0.1 + 0.2 prints as 0.3. The
        // longest result, with sign, point and exponent, stays under twenty characters, so the
        // buffer cannot cut it.
        std::snprintf(buf, sizeof buf, "%.10g", v.get<double>());
        return buf;
    }
    // Null and booleans end here, so a null shows as the word null and cannot be taken for an
    // empty string, which leaves nothing between the bars.
    return v.dump();
}

// Each answered record as the values of `keys` joined by "|"; numbers to ten significant digits.
std::vector<std::string> project(const Json& list, const std::vector<std::string>& keys) {
    // The rows keep the order of the answer, so comparing the result with a list also checks the
    // sorting and any repeated row.
    std::vector<std::string> out;
    for (const auto& row : list) {
        std::string line;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i) line += '|';
            // A missing key is reported by name but does not stop the loop. The default below then
            // prints null in its place, so the other columns stay aligned in the failure message.
            EXPECT_TRUE(row.contains(keys[i])) << keys[i];
            line += cell(row.value(keys[i], Json()));
        }
        out.push_back(line);
    }
    return out;
}

// One call and its expected answer: `keys` picks and orders the columns, and `rows` holds the
// projected records in answer order. A case may name a few keys only, when just the filter or the
// order matters.
struct Case {
    const char* command;
    Json args;
    std::vector<std::string> keys;
    std::vector<std::string> rows;
};

// In the expected rows iva_neto is iva_trasladado less iva_acreditable less iva_retenido: April
// 2024 gives 160 - 0 - 106.67 = 53.33, and January 144 - 160 = -16. The withheld ISR of 100 in
// April does not enter it. The order matters too, because another test compares this list with the
// key order of a record.
const std::vector<std::string> kIvaKeys = {"mes",
                                           "iva_trasladado",
                                           "iva_acreditable",
                                           "iva_retenido",
                                           "isr_retenido",
                                           "ieps_trasladado",
                                           "ieps_acreditable",
                                           "iva_neto",
                                           "total_ingresos",
                                           "total_egresos"};
// A selection from the longer DIOT record, not in the record's own order. Zeta SA shows how the
// amounts split: base 1000 with IVA 160 at 16 %, base 500 with IVA 40 at 8 %, 1700 in all.
// XAXX010101000 and a supplier without RFC get 15 and 87 in the first two columns, but the
// lower-case xaxx010101000 gets 04 and 03 like an ordinary supplier.
const std::vector<std::string> kDiotKeys = {"tipo_tercero",
                                            "tipo_operacion",
                                            "rfc_tercero",
                                            "nombre",
                                            "num_cfdi",
                                            "total_operaciones",
                                            "iva_16",
                                            "iva_8",
                                            "iva_0",
                                            "iva_retenido",
                                            "iva_exento",
                                            "base_16",
                                            "base_0",
                                            "base_exento",
                                            "iva_acred_16",
                                            "base_16_rfn",
                                            "iva_acred_rfn",
                                            "base_no_objeto",
                                            "tasa_cero_sin_factor"};
// The expected states follow the balance with a small tolerance: 0.005 left counts as Pagado and
// 0.02 as Parcial. An overpaid invoice with balance -5 is Pagado, and so is P04, which has a
// balance of 0 and no payments. Pendiente needs a balance and no payment, as in P03.
const std::vector<std::string> kPpdKeys = {"uuid_ppd",  "folio",       "total_pagado", "saldo_insoluto",
                                           "num_pagos", "ultimo_pago", "estado"};
const std::vector<std::string> kUuid = {"uuid"};
const std::vector<std::string> kPpdUuid = {"uuid_ppd"};
// The order the reconciliation must keep for kT. P09 is absent: it is a PPD invoice, but it
// appears in the cancelled list.
const std::vector<std::string> kPpdT2022 = {"P12", "P11", "P10", "P06", "P05", "P04", "P03", "P02", "P01"};
// P13 comes back only when the RFC filter is empty, so this list tells an unfiltered answer from
// one for kT.
const std::vector<std::string> kPpdAll = {"P13", "P12", "P11", "P10", "P06", "P05", "P04", "P03", "P02", "P01"};

// The cases pin down how each filter treats odd input. An empty RFC means no filter for the
// reconciliation, the cancelled list and the concept lines, but obtener_nomina answers nothing for
// it. A single space is not empty and matches nothing. A year "24" or a month "2023-5" gives an
// empty list, not an error.
TEST_F(Reports, EachCommandAnswersTheStoresExpectedRows) {
    // Some rows fix the order as well as the values. DIOT suppliers are sorted by the bytes of the
    // name, so Zeta SA comes before alfa sc and Ábaco SA comes last. March 2024 keeps its VAT row
    // although each figure is zero. N01 is listed under 2021 with a payment date in 2022, so the
    // payroll year is not that of fecha_pago. A closing date without a time gives the same rows as
    // one ending at 23:59:59.
    const Case cases[] = {
        {"obtener_reporte_iva",
         {{"rfc", kT}, {"anio", "2024"}},
         kIvaKeys,
         {"2024-01|144|160|0|0|0|0|-16|1044|1160", "2024-02|32|32|0|0|0|0|0|1957|232", "2024-03|0|0|0|0|0|0|0|0|0",
          "2024-04|160|0|106.67|100|0|8|53.33|953.33|108"}},
        {"obtener_reporte_iva", {{"rfc", "aaa010101aaa"}, {"anio", "2024"}}, kIvaKeys, {"2024-01|0|0|0|0|0|0|0|10|0"}},
        {"obtener_reporte_iva",
         {{"rfc", kT}, {"anio", "2023"}},
         kIvaKeys,
         {"2023-05|0|524|0|0|0|0|-524|0|4870.13", "2023-06|0|16|0|0|0|0|-16|0|999", "2023-12|0|0|0|0|0|0|0|10|0"}},
        {"obtener_reporte_iva", {{"rfc", kT}, {"anio", "24"}}, kIvaKeys, {}},
        {"obtener_reporte_iva", {{"rfc", "NADA010101AAA"}, {"anio", "2024"}}, kIvaKeys, {}},
        {"obtener_diot",
         {{"rfc", kT}, {"periodo", "2023-05"}},
         kDiotKeys,
         {"04|03|SSS010101SS4|Beta SA|1|166|16|0|50|0|0|100|50|0|16|0|0|0|0",
          "04|03|SSS0101010US|Dolares Inc|1|2001|276|0|0|0|0|1725|0|0|276|0|0|0|0",
          "04|03|SSS010101SS7|Honorarios PF|1|105|16|0|0|11|0|100|0|0|16|0|0|0|0",
          "04|03|SSS010101SS8|Medio SA|1|1|0|0|0|0|0|0|0|0|0|0|0|1|0",
          "04|03|SSS010101SS9|Menos SA|1|1|0|0|0|0|0|0|0|0|0|0|0|1|0",
          "15|87|XAXX010101000|PUBLICO EN GENERAL|1|116|16|0|0|0|0|100|0|0|16|0|0|0|0",
          "04|03|SSS010101SS5|Redondeo SA|2|201|0|0|0|0|0|0|0|0|0|0|0|201|0",
          "15|87||Sin RFC|1|10|0|0|0|0|0|0|0|0|0|0|0|10|0",
          "04|03|SSS010101SS6|Transporte SA|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0",
          "04|03|SSS010101SS1|Zeta SA|2|1700|160|40|0|0|0|1000|0|0|160|500|40|0|0",
          "04|03|SSS010101SS2|alfa sc|1|300|0|0|0|0|300|0|0|300|0|0|0|0|1",
          "04|03|xaxx010101000|publico minusculas|1|20|0|0|0|0|0|0|0|0|0|0|0|20|0",
          "04|03|SSS010101SS3|Ábaco SA|1|250|0|0|0|0|0|0|0|0|0|0|0|250|0"}},
        {"obtener_diot", {{"rfc", kT}, {"periodo", "2023-5"}}, kDiotKeys, {}},
        {"obtener_conciliacion_ppd",
         {{"rfc", kT}, {"anio", "2022"}},
         kPpdKeys,
         {"P12||100|100|1|2022-08-20T10:00:00|Parcial", "P11|11|60|100|2|2022-08-19T10:00:00|Parcial",
          "P10|10|105|-5|1|2022-08-18T10:00:00|Pagado", "P06|6|99.98|0.02|1|2022-08-17T10:00:00|Parcial",
          "P05|5|99.995|0.005|1|2022-08-16T10:00:00|Pagado", "P04|4|0|0|0||Pagado", "P03||0|300|0||Pendiente",
          "P02|2|500|0|2|2022-08-15T10:00:00|Pagado", "P01|1|800|200|2|2022-09-10T10:00:00|Parcial"}},
        {"obtener_conciliacion_ppd", {{"rfc", ""}, {"anio", ""}}, kPpdUuid, kPpdAll},
        {"obtener_conciliacion_ppd", {{"rfc", ""}, {"anio", "2022"}}, kPpdUuid, kPpdAll},
        {"obtener_conciliacion_ppd", {{"rfc", kT}, {"anio", ""}}, kPpdUuid, kPpdT2022},
        {"obtener_conciliacion_ppd", {{"rfc", kT}, {"anio", "2021"}}, kPpdUuid, {}},
        {"obtener_canceladas",
         {{"rfc", ""}, {"fechaInicio", ""}, {"fechaFin", ""}},
         {"uuid", "serie", "metodo_pago"},
         {"X02|B|PUE", "X01||", "X03|C|PUE", "V07|A|PUE", "D14||PUE", "P09|F|PPD", "N06||PUE"}},
        {"obtener_canceladas",
         {{"rfc", kT}, {"fechaInicio", "2024-01-01"}, {"fechaFin", "2024-03-31"}},
         kUuid,
         {"X01", "V07"}},
        {"obtener_canceladas",
         {{"rfc", kT}, {"fechaInicio", ""}, {"fechaFin", "2024-03-31T00:00:00"}},
         kUuid,
         {"X01", "V07", "D14", "P09", "N06"}},
        {"obtener_canceladas",
         {{"rfc", kT}, {"fechaInicio", "2024-01-01"}, {"fechaFin", "2024-03-31T23:59:59"}},
         kUuid,
         {"X01", "V07"}},
        {"obtener_canceladas",
         {{"rfc", kT}, {"fechaInicio", "2024-01-01"}, {"fechaFin", "2024-03-31T23:59:59T00:00:00"}},
         kUuid,
         {"X01", "V07"}},
        {"obtener_canceladas",
         {{"rfc", ""}, {"fechaInicio", "2024-03-01T09:00:00"}, {"fechaFin", ""}},
         kUuid,
         {"X02", "X01"}},
        {"obtener_canceladas",
         {{"rfc", "CCC010101CCC"}, {"fechaInicio", ""}, {"fechaFin", "2024-03-01"}},
         kUuid,
         {"X03", "V07", "P09"}},
        {"obtener_nomina",
         {{"rfc", kT}, {"anio", "2021"}},
         {"uuid", "fecha_pago", "tipo_nomina", "curp_trabajador", "num_dias_pagados", "neto"},
         {"N01|2022-01-05|O|CURP000000HDFXXX01|15|980", "N02|2021-11-20T10:00:00|||0|500",
          "N03||E|CURP000000HDFXXX01|15|400", "N04|2021-09-20T10:00:00|||0|300",
          "N05|2021-08-20|O|CURP000000HDFXXX05|15|200"}},
        {"obtener_nomina", {{"rfc", ""}, {"anio", "2021"}}, kUuid, {}},
        {"obtener_nomina", {{"rfc", kT}, {"anio", "21"}}, kUuid, {}},
        {"obtener_nomina", {{"rfc", "aaa010101aaa"}, {"anio", "2021"}}, kUuid, {}},
        {"obtener_nomina_desglosada",
         {{"rfc", kT}, {"anio", "2021"}},
         {"uuid", "categoria", "tipo_concepto", "concepto", "importe_gravado", "importe_exento", "importe"},
         {"N01|Percepcion|001|Sueldo|900|100|0", "N01|Percepcion|019|Horas extra|50|50|0",
          "N01|Deduccion|001|IMSS|0|0|20", "N01|Deduccion|002|ISR|0|0|100"}},
        {"obtener_nomina_desglosada",
         {{"rfc", "WWWW800101AB1"}, {"anio", ""}},
         {"uuid", "categoria"},
         {"N01|Percepcion", "N01|Percepcion", "N01|Deduccion", "N01|Deduccion"}},
        {"obtener_nomina_desglosada", {{"rfc", ""}, {"anio", "2022"}}, kUuid, {}},
        {"obtener_conceptos_detalle",
         {{"rfc", kT}, {"anio", "2024"}},
         {"uuid", "descripcion", "unidad", "serie"},
         {"V01|Linea uno|Pieza|A", "V01|Linea dos||A", "V03|Servicio|Servicio|"}},
        {"obtener_conceptos_detalle",
         {{"rfc", ""}, {"anio", ""}},
         {"uuid", "tipo_cfdi"},
         {"V01|Ingreso", "V01|Ingreso", "V03|Ingreso", "N01|Nomina"}},
        {"obtener_conceptos_detalle", {{"rfc", ""}, {"anio", "2021"}}, kUuid, {"N01"}},
        {"obtener_conceptos_detalle", {{"rfc", " "}, {"anio", ""}}, kUuid, {}},
        {"obtener_impuestos_detalle",
         {{"rfc", kT}, {"anio", "2024"}},
         {"uuid", "tipo_impuesto", "traslado_retencion", "importe"},
         {"V09|IEPS|Traslado|8", "V08|ISR|Retencion|100", "V08|IVA|Retencion|106.67", "V08|IVA|Traslado|160",
          "V05|IVA|Traslado|32", "V02|IVA|Traslado|16", "V01|IVA|Traslado|100", "V01|IVA|Traslado|60",
          "V03|IVA|Traslado|160"}},
        {"obtener_impuestos_detalle",
         {{"rfc", "SSS010101SS1"}, {"anio", "2023"}},
         {"uuid", "tasa", "base_impuesto"},
         {"D15|0.16|100", "D02|0.08|500", "D01|0.16|1000"}},
    };
    for (const auto& c : cases) {
        // The same command appears in many cases, so a failure message needs the arguments to show
        // which one broke.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto a = core.call(c.command, c.args);
        // A refused command or an answer that is not a list ends the whole test, because `project`
        // needs a list of records. Wrong rows only mark the case as failed, and the remaining
        // cases still run.
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(a.value.is_array());
        EXPECT_EQ(project(a.value, c.keys), c.rows);
    }
}

TEST_F(Reports, YearsComeNewestFirstAndAnUnreadableDateAddsNone) {
    auto a = core.call("obtener_anios_disponibles", {{"rfc", kT}});
    ASSERT_TRUE(a.ok) << a.error;
    // The years are strings, and the comparison covers their type, their order and the absence of
    // repeats.
    const Json years = Json::array({"2025", "2024", "2023", "2022", "2021"});
    EXPECT_EQ(a.value, years);
    // A stored date that the date functions cannot read no longer empties the whole list.
    ASSERT_TRUE(execute(core.db(),
                        "INSERT INTO cfdi (uuid, tipo, fecha, rfc_emisor, rfc_receptor) "
                        "VALUES ('BAD', 'Ingreso', 'not-a-date', ?1, 'CCC010101CCC')",
                        std::string(kT)));
    a = core.call("obtener_anios_disponibles", {{"rfc", kT}});
    ASSERT_TRUE(a.ok) << a.error;
    // Equality with the earlier list rules out both a lost year and an extra null or empty entry
    // for the unreadable date.
    EXPECT_EQ(a.value, years);
    a = core.call("obtener_anios_disponibles", {{"rfc", "NADA"}});
    ASSERT_TRUE(a.ok) << a.error;
    // An RFC without documents is answered with an empty array, not with null or an error.
    EXPECT_EQ(a.value, Json::array());
}

// These checks cover what the projected rows cannot show: the order of the keys inside a record,
// and whether a value is a number or a string, an integer or a double.
TEST_F(Reports, RecordsCarryTheirKeysInOrderAndIntegerZerosAsNumbers) {
    auto iva = core.call("obtener_reporte_iva", {{"rfc", kT}, {"anio", "2024"}});
    ASSERT_TRUE(iva.ok) << iva.error;
    std::vector<std::string> keys;
    // Record 2 is March 2024, the month whose figures are all zero. The key order is that of
    // insertion; a container that sorted its keys would put ieps_acreditable first and fail the
    // comparison.
    for (const auto& [k, v] : iva.value[2].items()) keys.push_back(k);
    EXPECT_EQ(keys, kIvaKeys);
    // A zero sent as the string "0" would pass the row comparison, because `cell` prints both
    // alike.
    EXPECT_TRUE(iva.value[2]["iva_trasladado"].is_number());

    auto diot = core.call("obtener_diot", {{"rfc", kT}, {"periodo", "2023-05"}});
    ASSERT_TRUE(diot.ok) << diot.error;
    const Json& zeta = diot.value[9];
    // The record has 69 keys: a first block of 53, ending with iva_exento at index 52, and 16
    // more, ending with sin_montos. The check is fatal because the fixed indexes below would read
    // past the end of a shorter list.
    ASSERT_EQ(zeta.size(), 53u + 16u);
    std::vector<std::string> diot_keys;
    for (const auto& [k, v] : zeta.items()) diot_keys.push_back(k);
    EXPECT_EQ(diot_keys.front(), "tipo_tercero");
    EXPECT_EQ(diot_keys[24], "iva_acred_16");
    EXPECT_EQ(diot_keys[52], "iva_exento");
    EXPECT_EQ(diot_keys.back(), "sin_montos");
    EXPECT_EQ(zeta["manifiesto"], "01");
    // `cell` prints 2 and 2.0 alike, so the integer type has to be asked of the value itself.
    EXPECT_TRUE(zeta["num_cfdi"].is_number_integer());
    EXPECT_TRUE(zeta["base_16"].is_number_integer());
}

// One unreadable row makes the command answer an error instead of the remaining rows. The expected
// texts include the column's position and name, so reordering or renaming the columns of these
// queries changes them.
TEST_F(Reports, UnreadableValuesFailTheWholeCommandWithTheLayersText) {
    // A supplier whose every total is NULL: the rounded sum is NULL where an integer is read.
    ASSERT_TRUE(
        exec_batch(core.db(),
                   "INSERT INTO cfdi (uuid, tipo, fecha, rfc_emisor, nombre_emisor, rfc_receptor, subtotal, total)"
                   " VALUES ('DN', 'Ingreso', '2023-05-20T10:00:00', 'NUL010101NUL', 'Nulo', 'AAA010101AAA', 1, NULL)")
            .ok());
    auto a = core.call("obtener_diot", {{"rfc", kT}, {"periodo", "2023-05"}});
    ASSERT_FALSE(a.ok);
    // The other suppliers of the month are still sound, yet none of them is answered.
    EXPECT_EQ(a.error, "Invalid column type Null at index: 3, name: total_ops");
    // With a total the supplier has a line again.
    ASSERT_TRUE(exec_batch(core.db(), "UPDATE cfdi SET total = 1 WHERE uuid = 'DN'").ok());
    ASSERT_TRUE(core.call("obtener_diot", {{"rfc", kT}, {"periodo", "2023-05"}}).ok);

    // N02 is one of the five receipts answered for kT in 2021, so the NULL lies in a row that the
    // query must read.
    ASSERT_TRUE(exec_batch(core.db(), "UPDATE cfdi SET nombre_receptor = NULL WHERE uuid = 'N02'").ok());
    a = core.call("obtener_nomina", {{"rfc", kT}, {"anio", "2021"}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error, "Invalid column type Null at index: 6, name: nombre_receptor");

    // P03 is in the 2022 reconciliation of kT, so its currency is read even though it has no
    // payments.
    ASSERT_TRUE(exec_batch(core.db(), "UPDATE cfdi SET moneda = NULL WHERE uuid = 'P03'").ok());
    a = core.call("obtener_conciliacion_ppd", {{"rfc", kT}, {"anio", "2022"}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error, "Invalid column type Null at index: 9, name: moneda");
}

// Where a command gets an empty argument beside the hostile one, the empty one adds no restriction
// in the cancelled, concept and reconciliation queries. If the hostile text became part of the SQL
// there, rows would come back: the reconciliation without filters lists ten invoices.
TEST_F(Reports, ArgumentsNeverChangeWhatTheBuiltStatementsDo) {
    const Case cases[] = {
        {"obtener_conciliacion_ppd", {{"rfc", kInjection}, {"anio", ""}}, kPpdUuid, {}},
        {"obtener_conciliacion_ppd", {{"rfc", ""}, {"anio", kInjection}}, kPpdUuid, {}},
        {"obtener_canceladas", {{"rfc", kInjection}, {"fechaInicio", ""}, {"fechaFin", ""}}, kUuid, {}},
        {"obtener_canceladas", {{"rfc", ""}, {"fechaInicio", kInjection}, {"fechaFin", ""}}, kUuid, {}},
        {"obtener_canceladas", {{"rfc", ""}, {"fechaInicio", ""}, {"fechaFin", "' OR 1=1 --"}}, kUuid, {}},
        {"obtener_conceptos_detalle", {{"rfc", kInjection}, {"anio", ""}}, kUuid, {}},
        {"obtener_conceptos_detalle", {{"rfc", ""}, {"anio", kInjection}}, kUuid, {}},
        {"obtener_impuestos_detalle", {{"rfc", kInjection}, {"anio", kInjection}}, kUuid, {}},
        {"obtener_nomina_desglosada", {{"rfc", kInjection}, {"anio", ""}}, kUuid, {}},
        {"obtener_nomina_desglosada", {{"rfc", ""}, {"anio", kInjection}}, kUuid, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto a = core.call(c.command, c.args);
        ASSERT_TRUE(a.ok) << a.error;
        // The whole answer is compared, so the `keys` and `rows` of these cases are not used.
        // Success with an empty array is required; an SQL error caused by the quote would already
        // fail the check above.
        EXPECT_EQ(a.value, Json::array());
    }
}

// The first two calls check that a missing key is refused by name, and the rest what a poisoned
// lock does. The order matters, because the flag is never cleared in this test.
TEST_F(Reports, MissingArgumentsAndAPoisonedLockAreRefused) {
    auto a = core.call("obtener_diot", {{"rfc", kT}});
    EXPECT_EQ(a.error,
              "invalid args `periodo` for command `obtener_diot`: command obtener_diot missing required key periodo");
    // fechaInicio is empty but present and is accepted as given, so the message names only
    // fechaFin. An empty filter and an absent key are different things to the dispatcher.
    a = core.call("obtener_canceladas", {{"rfc", kT}, {"fechaInicio", ""}});
    EXPECT_EQ(
        a.error,
        "invalid args `fechaFin` for command `obtener_canceladas`: command obtener_canceladas missing required key "
        "fechaFin");

    // Setting the flag directly puts the state in the condition that follows a failure under the
    // lock, without having to cause one. From here on, a command that takes the lock must answer
    // kPoisonedLock.
    core.state().m_poisoned = true;
    const std::pair<const char*, Json> calls[] = {
        {"obtener_anios_disponibles", {{"rfc", kT}}},
        {"obtener_reporte_iva", {{"rfc", kT}, {"anio", "2024"}}},
        {"obtener_diot", {{"rfc", kT}, {"periodo", "2023-05"}}},
        {"obtener_conciliacion_ppd", {{"rfc", kT}, {"anio", "2022"}}},
        {"obtener_canceladas", {{"rfc", ""}, {"fechaInicio", ""}, {"fechaFin", ""}}},
        {"obtener_nomina", {{"rfc", kT}, {"anio", "2021"}}},
        {"obtener_conceptos_detalle", {{"rfc", ""}, {"anio", ""}}},
        {"obtener_impuestos_detalle", {{"rfc", ""}, {"anio", ""}}},
        {"obtener_nomina_desglosada", {{"rfc", ""}, {"anio", ""}}},
    };
    // The arguments are complete in each call, so the refusal can only come from the lock and not
    // from the argument check.
    for (const auto& [name, args] : calls) EXPECT_EQ(core.call(name, args).error, kPoisonedLock) << name;
    // The batch file takes no lock.
    EXPECT_TRUE(core.call("generar_txt_diot", {{"lineas", Json::array()}}).ok);
}

// The answer of obtener_diot is passed on as it is, so this also checks that the keys one command
// writes are those the other reads.
TEST_F(Reports, DiotLinesGoBackUnchangedIntoTheBatchFile) {
    auto lines = core.call("obtener_diot", {{"rfc", kT}, {"periodo", "2023-05"}});
    ASSERT_TRUE(lines.ok) << lines.error;
    auto txt = core.call("generar_txt_diot", {{"lineas", lines.value}});
    ASSERT_TRUE(txt.ok) << txt.error;
    const std::string text = txt.value.get<std::string>();
    std::vector<std::string> out;
    size_t start = 0;
    // Each step takes the text up to the next newline and moves past it. The piece after the last
    // newline is added after the loop, so a newline at the end of the file would give a
    // fourteenth, empty line and fail the count.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    out.push_back(text.substr(start));
    // One line for each of the thirteen suppliers expected for May 2023, in the same order. The
    // check is fatal because the indexes below reach 12.
    ASSERT_EQ(out.size(), 13u);
    // 53 bars separate 54 fields, and empty fields keep their bars. One bar too few or too many
    // would move each later amount into another field.
    for (const auto& l : out) EXPECT_EQ(std::count(l.begin(), l.end(), '|'), 53) << l;
    // By the SAT's field numbers: 8 and 18 the northern border, 12 and 22 the general rate, 48
    // the IVA withheld, 51 the 0 % acts, 52 those outside the tax.
    EXPECT_EQ(out[0], "04|03|SSS010101SS4|||||||||100||||||||||16|||||||||||||||||||||||||||||50|||01");
    EXPECT_EQ(out[5], "15|87|XAXX010101000|||||||||100||||||||||16||||||||||||||||||||||||||||||||01");
    // Zeta SA has both rates in one line: 500 in field 8 with its IVA 40 in field 18, and 1000 in
    // field 12 with its IVA 160 in field 22.
    EXPECT_EQ(out[9], "04|03|SSS010101SS1|||||500||||1000||||||40||||160||||||||||||||||||||||||||||||||01");
    EXPECT_EQ(out[2], "04|03|SSS010101SS7|||||||||100||||||||||16||||||||||||||||||||||||||11||||||01");
    EXPECT_EQ(out[12], "04|03|SSS010101SS3|||||||||||||||||||||||||||||||||||||||||||||||||250||01");
}

// The steps are import, removal of the paid-document rows, a check that the invoice looks unpaid,
// a second import and a check that it is paid. The UUIDs are lower case in the files and upper
// case in the answer, so the link between receipt and invoice must not depend on case.
TEST(ReportsPagos10, AnInvoicePaidByAPagos10ReceiptIsPaidOnceTheFolderIsReimported) {
    CoreFixture core;
    testing::TempDir folder;
    const std::string factura = "aaaaaaaa-2021-0000-0000-000000000001";
    testing::write_text(folder.path() / "factura.xml",
                        testing::cfdi_xml(factura, "Version=\"3.3\" Fecha=\"2021-07-01T10:00:00\" Total=\"1160.00\""));
    // The receipt itself totals 0 in currency XXX; the 1160.00 paid stands only in its complement.
    testing::write_text(folder.path() / "pago.xml",
                        testing::cfdi_xml("bbbbbbbb-2021-0000-0000-000000000002",
                                          "Version=\"3.3\" Fecha=\"2021-07-30T12:00:00\" TipoDeComprobante=\"P\" "
                                          "SubTotal=\"0\" Total=\"0\" Moneda=\"XXX\"",
                                          testing::pago10_complement(factura, "1160.00")));
    const Json args = {{"rfc", "EKU9003173C9"}, {"anio", "2021"}};
    const std::vector<std::string> keys = {"uuid_ppd",  "total_pagado", "saldo_insoluto",
                                           "num_pagos", "ultimo_pago",  "estado"};
    // A fatal assertion in a lambda returns only from the lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test too. The lambda must return void for the same
    // assertion to compile.
    auto reimport = [&] {
        auto a = core.call("reimportar_directorio", {{"dirPath", folder.path().string()}});
        ASSERT_TRUE(a.ok) << a.error;
    };
    ASSERT_NO_FATAL_FAILURE(reimport());
    // A store written before 1.0 receipts were read: the receipt stored without its paid document.
    ASSERT_TRUE(exec_batch(core.db(), "DELETE FROM pago_documento").ok());
    auto before = core.call("obtener_conciliacion_ppd", args);
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(project(before.value, keys),
              std::vector<std::string>{"AAAAAAAA-2021-0000-0000-000000000001|0|1160|0||Pendiente"});

    // The folder has not changed, so this works only if files already in the store are read again.
    // The single row with one payment afterwards also shows that nothing was stored twice.
    ASSERT_NO_FATAL_FAILURE(reimport());
    auto after = core.call("obtener_conciliacion_ppd", args);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(project(after.value, keys),
              std::vector<std::string>{"AAAAAAAA-2021-0000-0000-000000000001|1160|0|1|2021-07-30T12:00:00|Pagado"});
}

// A receipt may hold two payroll complements, and each line must keep the type of its own. The
// test checks a complete import, then a store with the older gaps, then the repair by a second
// import.
TEST(ReportsNomina, TheBreakdownCarriesTheOtherPaymentsAndEachLinesComplementType) {
    CoreFixture core;
    testing::TempDir folder;
    // An ordinary complement with the employment subsidy and an extraordinary one with the
    // aguinaldo, in one receipt: 11,000 + 3,000 - 1,450.43 + 123.45 = 12,673.02.
    const std::string ordinaria =
        "<nomina12:Nomina xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" Version=\"1.2\" TipoNomina=\"O\" "
        "FechaPago=\"2024-12-15\" FechaInicialPago=\"2024-12-01\" FechaFinalPago=\"2024-12-15\" NumDiasPagados=\"15\" "
        "TotalPercepciones=\"11000\" TotalDeducciones=\"1450.43\" TotalOtrosPagos=\"123.45\">"
        "<nomina12:Percepciones><nomina12:Percepcion TipoPercepcion=\"001\" Concepto=\"Sueldo\" "
        "ImporteGravado=\"11000\" ImporteExento=\"0\"/></nomina12:Percepciones>"
        "<nomina12:Deducciones><nomina12:Deduccion TipoDeduccion=\"001\" Concepto=\"IMSS\" Importe=\"250.43\"/>"
        "<nomina12:Deduccion TipoDeduccion=\"002\" Concepto=\"ISR\" Importe=\"1200\"/></nomina12:Deducciones>"
        "<nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago=\"002\" Concepto=\"Subsidio para el empleo\" "
        "Importe=\"123.45\"/></nomina12:OtrosPagos></nomina12:Nomina>";
    // This complement has no TotalDeducciones or TotalOtrosPagos, and the missing totals must add
    // nothing to the receipt's sums. Its 3000 is half taxed and half exempt.
    const std::string extraordinaria =
        "<nomina12:Nomina xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" Version=\"1.2\" TipoNomina=\"E\" "
        "FechaPago=\"2024-12-15\" FechaInicialPago=\"2024-12-15\" FechaFinalPago=\"2024-12-15\" NumDiasPagados=\"1\" "
        "TotalPercepciones=\"3000\"><nomina12:Percepciones><nomina12:Percepcion TipoPercepcion=\"002\" "
        "Concepto=\"Gratificación anual\" ImporteGravado=\"1500\" ImporteExento=\"1500\"/></nomina12:Percepciones>"
        "</nomina12:Nomina>";
    // The receipt's own figures agree with the complements: SubTotal 11000 + 3000 + 123.45 =
    // 14123.45, less Descuento 1450.43, gives 12673.02.
    testing::write_text(folder.path() / "nomina.xml",
                        testing::cfdi_xml("dddddddd-2024-0000-0000-000000000001",
                                          "TipoDeComprobante=\"N\" Fecha=\"2024-12-15T10:00:00\" SubTotal=\"14123.45\" "
                                          "Descuento=\"1450.43\" Total=\"12673.02\" MetodoPago=\"PUE\"",
                                          ordinaria + extraordinaria));
    const Json args = {{"rfc", "EKU9003173C9"}, {"anio", "2024"}};
    auto reimport = [&] {
        auto a = core.call("reimportar_directorio", {{"dirPath", folder.path().string()}});
        ASSERT_TRUE(a.ok) << a.error;
    };
    // This lambda returns rows, so it has to use EXPECT; the fatal ASSERT macros compile only in
    // functions returning void.
    auto breakdown = [&] {
        auto a = core.call("obtener_nomina_desglosada", args);
        EXPECT_TRUE(a.ok) << a.error;
        return project(a.value, {"categoria", "tipo_nomina", "tipo_concepto", "concepto", "importe_gravado",
                                 "importe_exento", "importe"});
    };
    // Perceptions fill importe_gravado and importe_exento and leave importe at 0, while deductions
    // and other payments do the reverse. The order is perceptions, other payments, deductions.
    const std::vector<std::string> lines = {
        "Percepcion|O|001|Sueldo|11000|0|0",
        "Percepcion|E|002|Gratificación anual|1500|1500|0",
        "OtroPago|O|002|Subsidio para el empleo|0|0|123.45",
        "Deduccion|O|001|IMSS|0|0|250.43",
        "Deduccion|O|002|ISR|0|0|1200",
    };
    ASSERT_NO_FATAL_FAILURE(reimport());
    EXPECT_EQ(breakdown(), lines);
    auto nomina = core.call("obtener_nomina", args);
    ASSERT_TRUE(nomina.ok) << nomina.error;
    // The receipt is one record for both complements: the types are joined as O,E and the totals
    // added, 11000 + 3000 = 14000.
    EXPECT_EQ(
        project(nomina.value, {"tipo_nomina", "total_percepciones", "total_deducciones", "total_otros_pagos", "neto"}),
        std::vector<std::string>{"O,E|14000|1450.43|123.45|12673.02"});

    // A store written before the lines kept their complement's type and before the other
    // payments were kept: the lines take the receipt's type, the other payments stand as their
    // total, until the folder is imported again.
    ASSERT_TRUE(exec_batch(core.db(),
                           "UPDATE nomina_percepcion SET tipo_nomina = NULL; UPDATE nomina_deduccion SET tipo_nomina = "
                           "NULL; DELETE FROM nomina_otro_pago; UPDATE nomina_cfdi SET tipo_nomina = 'O';")
                    .ok());
    // The annual bonus now reads O instead of E, because its own type is gone and the receipt's is
    // O. Only the detail rows of the other payments were deleted, so their total of 123.45 still
    // yields one line, with an empty tipo_concepto and a hint to import again.
    EXPECT_EQ(breakdown(), (std::vector<std::string>{
                               "Percepcion|O|001|Sueldo|11000|0|0",
                               "Percepcion|O|002|Gratificación anual|1500|1500|0",
                               "OtroPago|O||Otros pagos sin desglose: usa Importar XMLs en Facturas|0|0|123.45",
                               "Deduccion|O|001|IMSS|0|0|250.43",
                               "Deduccion|O|002|ISR|0|0|1200",
                           }));
    // The second import has to replace the stored lines. If it added to them, the breakdown would
    // show each line twice.
    ASSERT_NO_FATAL_FAILURE(reimport());
    EXPECT_EQ(breakdown(), lines);
}

// An employer's May 2016 in one CFDI version: an invoice of 1,000 + IVA 160 and two payroll
// receipts of 5,000 with ISR 500 withheld on the document. Attribute names as CFDI 3.2 writes
// them; the reader takes them in any case.
struct Forma {
    const char* version;
    // The invoice's type and taxes, then the receipts' type, taxes and payroll complement.
    const char* ingreso;
    const char* iva;
    // The document type alone does not mark payroll in 3.2, where it is "egreso"; in 3.3 it is
    // "N".
    const char* nomina;
    const char* isr;
    // Its presence is what tells a 3.2 payroll receipt from an ordinary "egreso".
    const char* complemento;
};
// Version 3.2 names its taxes and gives the rate in percent, 16.00, where 3.3 uses the codes 002
// and 001 and the fraction 0.160000. The older payroll complement has no TotalPercepciones, only
// taxed and exempt totals on its perceptions.
const Forma kCfdi32 = {
    "3.2",
    "ingreso",
    "<cfdi:Traslados><cfdi:Traslado impuesto=\"IVA\" tasa=\"16.00\" importe=\"160.00\"/></cfdi:Traslados>",
    "egreso",
    "<cfdi:Retenciones><cfdi:Retencion impuesto=\"ISR\" importe=\"500.00\"/></cfdi:Retenciones>",
    "<nomina:Nomina xmlns:nomina=\"http://www.sat.gob.mx/nomina\" Version=\"1.1\" NumEmpleado=\"1\" "
    "TipoRegimen=\"2\" FechaPago=\"2016-05-15\" FechaInicialPago=\"2016-05-01\" FechaFinalPago=\"2016-05-15\" "
    "NumDiasPagados=\"15\" PeriodicidadPago=\"quincenal\"><nomina:Percepciones TotalGravado=\"5000.00\" "
    "TotalExento=\"0.00\"><nomina:Percepcion TipoPercepcion=\"001\" Clave=\"001\" Concepto=\"Sueldo\" "
    "ImporteGravado=\"5000.00\" ImporteExento=\"0.00\"/></nomina:Percepciones></nomina:Nomina>"};
// The amounts equal those of the 3.2 form, so both must give the same reports. This complement has
// a total but no perception lines, so the payroll breakdown would differ between the two forms;
// the comparison leaves that report out.
const Forma kCfdi33 = {
    "3.3",
    "I",
    "<cfdi:Traslados><cfdi:Traslado base=\"1000.00\" impuesto=\"002\" tipoFactor=\"Tasa\" tasaOCuota=\"0.160000\" "
    "importe=\"160.00\"/></cfdi:Traslados>",
    "N",
    "<cfdi:Retenciones><cfdi:Retencion impuesto=\"001\" importe=\"500.00\"/></cfdi:Retenciones>",
    "<nomina12:Nomina xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" Version=\"1.2\" TipoNomina=\"O\" "
    "FechaPago=\"2016-05-15\" FechaInicialPago=\"2016-05-01\" FechaFinalPago=\"2016-05-15\" NumDiasPagados=\"15\" "
    "TotalPercepciones=\"5000.00\"/>"};

constexpr const char* kPatron = "PAT010101AB1";
// The position in this list becomes the last digit of the receipt's UUID, which keeps its length
// only up to ten workers.
const std::vector<std::string> kTrabajadores = {"TRA800101AB1", "TRB800101AB2"};

// Writes three files: the employer's invoice to kT and one payroll receipt for each worker. The
// employer issues them all.
void write_month(const std::filesystem::path& folder, const Forma& f) {
    // `nomina` switches the amounts, day, type, taxes and complement together. The totals follow
    // from the parts: 1000 + 160 = 1160 for the invoice and 5000 - 500 = 4500 for a receipt.
    auto documento = [&](const std::string& uuid, const std::string& receptor, bool nomina) {
        const std::string sub = nomina ? "5000.00" : "1000.00";
        return std::string("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" version=\"") + f.version +
               "\" fecha=\"2016-05-" + (nomina ? "15" : "10") + "T10:00:00\" tipoDeComprobante=\"" +
               (nomina ? f.nomina : f.ingreso) + "\" subTotal=\"" + sub + "\" total=\"" +
               (nomina ? "4500.00" : "1160.00") + "\" Moneda=\"MXN\" LugarExpedicion=\"06600\"><cfdi:Emisor rfc=\"" +
               kPatron + "\" nombre=\"Patrón\"/><cfdi:Receptor rfc=\"" + receptor +
               "\"/><cfdi:Conceptos><cfdi:Concepto cantidad=\"1\" descripcion=\"x\" valorUnitario=\"" + sub +
               "\" importe=\"" + sub + "\"/></cfdi:Conceptos><cfdi:Impuestos>" + (nomina ? f.isr : f.iva) +
               "</cfdi:Impuestos><cfdi:Complemento>" + (nomina ? f.complemento : "") +
               "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" UUID=\"" + uuid +
               "\"/></cfdi:Complemento></cfdi:Comprobante>";
    };
    testing::write_text(folder / "factura.xml", documento("aaaaaaaa-2016-0000-0000-000000000001", kT, false));
    for (size_t i = 0; i < kTrabajadores.size(); ++i)
        testing::write_text(
            folder / ("nomina" + std::to_string(i) + ".xml"),
            documento("bbbbbbbb-2016-0000-0000-00000000000" + std::to_string(i), kTrabajadores[i], true));
}

// CFDI 3.2 payroll receipts are "egreso" with a payroll complement: payroll in every report, as
// the same receipts stamped as 3.3, never credit notes.
TEST(ReportsNomina, Cfdi32PayrollReceiptsAreNoCreditNotes) {
    // Each form gets its own store and folder, because both use the same UUIDs and would otherwise
    // meet in one store.
    auto month = [](const Forma& f) {
        CoreFixture core;
        testing::TempDir folder;
        write_month(folder.path(), f);
        auto a = core.call("reimportar_directorio", {{"dirPath", folder.path().string()}});
        EXPECT_TRUE(a.ok) << a.error;
        std::vector<std::string> out;
        // The heading line keeps the reports apart in one flat list and makes an empty report
        // visible: its heading is followed at once by the next. obtener_cfdis takes no RFC, so its
        // heading ends in a space and a colon.
        auto add = [&](const std::string& command, const Json& args, const std::vector<std::string>& keys) {
            auto r = core.call(command, args);
            EXPECT_TRUE(r.ok) << command << ": " << r.error;
            auto rows = project(r.value, keys);
            out.push_back(command + " " + args.value("rfc", "") + ":");
            out.insert(out.end(), rows.begin(), rows.end());
        };
        add("obtener_reporte_iva", {{"rfc", kPatron}, {"anio", "2016"}}, kIvaKeys);
        add("obtener_nomina", {{"rfc", kPatron}, {"anio", "2016"}}, {"rfc_receptor", "neto"});
        add("obtener_cfdis", Json::object(), {"tipo", "total"});
        // The workers' side is checked too, since a receipt taken for a supplier's document would
        // show up in their VAT or DIOT figures.
        for (const auto& rfc : kTrabajadores) {
            add("obtener_reporte_iva", {{"rfc", rfc}, {"anio", "2016"}}, kIvaKeys);
            add("obtener_diot", {{"rfc", rfc}, {"periodo", "2016-05"}}, kDiotKeys);
        }
        return out;
    };
    // The 1000 in the employer's VAT row is the ISR of both receipts, 2 x 500, and it leaves
    // iva_neto at 160. total_egresos stays 0 and total_ingresos keeps the full 1160, so the
    // receipts count on neither side.
    const std::vector<std::string> want = {
        // Income 1,160 with its IVA 160, and the ISR withheld on the receipts.
        "obtener_reporte_iva PAT010101AB1:",
        "2016-05|160|0|0|1000|0|0|160|1160|0",
        "obtener_nomina PAT010101AB1:",
        "TRA800101AB1|4500",
        "TRB800101AB2|4500",
        // Inicio's and Facturas' figures come from these types.
        "obtener_cfdis :",
        "Nomina|4500",
        "Nomina|4500",
        "Ingreso|1160",
        // A worker's month has neither income nor purchases, and no DIOT line.
        "obtener_reporte_iva TRA800101AB1:",
        "2016-05|0|0|0|0|0|0|0|0|0",
        "obtener_diot TRA800101AB1:",
        "obtener_reporte_iva TRB800101AB2:",
        "2016-05|0|0|0|0|0|0|0|0|0",
        "obtener_diot TRB800101AB2:",
    };
    // Both forms are held to the same written list, so a mistake common to the two cannot pass as
    // agreement.
    EXPECT_EQ(month(kCfdi32), want);
    EXPECT_EQ(month(kCfdi33), want);
}

TEST_F(Reports, CancelledCfdisCarryTheirCurrencyAndRate) {
    // X01 gets a foreign currency with a rate and X03 loses its rate. The answer must carry the
    // first pair unchanged and give 1 for the missing rate, where other reports fail on a NULL
    // they cannot read.
    ASSERT_TRUE(exec_batch(core.db(),
                           "UPDATE cfdi SET moneda = 'USD', tipo_cambio = 17.25 WHERE uuid = 'X01';"
                           "UPDATE cfdi SET tipo_cambio = NULL WHERE uuid = 'X03';")
                    .ok());
    auto a = core.call("obtener_canceladas", {{"rfc", ""}, {"fechaInicio", "2024-03-01"}, {"fechaFin", ""}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(project(a.value, {"uuid", "total", "moneda", "tipo_cambio"}),
              (std::vector<std::string>{"X02|23|MXN|1", "X01|11.5|USD|17.25", "X03|34.5|MXN|1"}));
}

}  // namespace
}  // namespace dorvex
