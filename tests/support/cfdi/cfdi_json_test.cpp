// The JSON form of the CFDI records: the exact text written, and the decoder's refusals.
#include "support/cfdi/cfdi_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace dorvex {
namespace {

// Builds the record the tests in this namespace start from: they turn it into JSON, change the
// tree or the text, and decode it again. Each list holds at least one row, so nested records are
// exercised too, while serie, forma_pago, condiciones_pago and the concept's unidad stay unset to
// cover the null case. The exact-text test spells out these values, so a change here must be
// repeated there, and the refusal cases edit particular rows by index and key.
Cfdi sample() {
    Cfdi c;
    c.uuid = "AAAAAAAA-1111-2222-3333-444444444444";
    c.version = "4.0";
    c.tipo = "Nomina";
    c.estatus = "Vigente";
    c.folio = "7";
    c.fecha = "2024-03-15T12:00:00";
    c.fecha_timbrado = "2024-03-15T12:05:00";
    c.sello_cfd = "c2VsbG8=";
    c.no_certificado_sat = "300";
    c.rfc_emisor = "EKU9003173C9";
    c.nombre_emisor = "Escuela";
    c.lugar_expedicion = "06600";
    c.rfc_receptor = "XOJI740919U48";
    c.nombre_receptor = "Ingrid";
    c.uso_cfdi = "CN01";
    c.subtotal = 100;
    c.descuento = 0.5;
    c.total = 99.5;
    c.moneda = "MXN";
    c.tipo_cambio = 1;
    c.metodo_pago = "PUE";
    c.impuestos = {{"IVA", "Traslado", 0.16, 16, 100, "Tasa"}};
    c.conceptos = {{"84111505", "Pago", 1, "ACT", std::nullopt, 100, 100, 0.5}};
    // Payroll fields left out here, such as fecha_pago and total_percepciones, keep their
    // defaults, and the expected text shows them as "" and 0.0 rather than null.
    NominaCfdi n;
    n.version_nomina = "1.2";
    // The two types in this text match the rows below: the first perception carries "O" and the
    // second "E".
    n.tipo_nomina = "O,E";
    n.num_dias_pagados = 15;
    n.percepciones = {{"001", "Sueldo", 90, 10, "O"}, {"002", "Aguinaldo", 0, 30, "E"}};
    n.deducciones = {{"002", "ISR", 0.5, "O"}};
    n.otros_pagos = {{"002", "Subsidio", 1.25, "O"}};
    c.nomina = n;
    // 4294967295 is the largest value an unsigned 32-bit field holds, so writing and reading back
    // cover the upper end; the refusal table tries the number one above it.
    c.pagos = {{"BBBB", 4294967295u, 1, 2, 3, "USD", "2024-01-01"}};
    c.relacionados = {{"01", "CCCC"}};
    c.bases_conceptos = {{"Exento", 0, 50}};
    return c;
}

// Compares the whole text, so key order, nulls and number format are all fixed. An amount keeps a
// decimal part even when whole (100 becomes 100.0), while num_parcialidad is written as a plain
// integer. A new, renamed or moved field has to change this string as well.
TEST(CfdiJson, WritesEveryKeyInFieldOrder) {
    EXPECT_EQ(
        dump_json(to_json(sample())),
        R"({"uuid":"AAAAAAAA-1111-2222-3333-444444444444","version":"4.0","tipo":"Nomina","estatus":"Vigente",)"
        R"("serie":null,"folio":"7","fecha":"2024-03-15T12:00:00","fecha_timbrado":"2024-03-15T12:05:00",)"
        R"("sello_cfd":"c2VsbG8=","no_certificado_sat":"300","rfc_emisor":"EKU9003173C9","nombre_emisor":"Escuela",)"
        R"("lugar_expedicion":"06600","rfc_receptor":"XOJI740919U48","nombre_receptor":"Ingrid","uso_cfdi":"CN01",)"
        R"("subtotal":100.0,"descuento":0.5,"total":99.5,"moneda":"MXN","tipo_cambio":1.0,"metodo_pago":"PUE",)"
        R"("forma_pago":null,"condiciones_pago":null,)"
        R"("impuestos":[{"tipo":"IVA","traslado_retencion":"Traslado","tasa":0.16,"importe":16.0,"base_impuesto":100.0,)"
        R"("tipo_factor":"Tasa"}],)"
        R"("conceptos":[{"clave_prod_serv":"84111505","descripcion":"Pago","cantidad":1.0,"clave_unidad":"ACT",)"
        R"("unidad":null,"valor_unitario":100.0,"importe":100.0,"descuento":0.5}],)"
        R"("nomina":{"version_nomina":"1.2","tipo_nomina":"O,E","fecha_pago":"","fecha_inicial_pago":"",)"
        R"("fecha_final_pago":"","num_dias_pagados":15.0,"total_percepciones":0.0,"total_deducciones":0.0,)"
        R"("total_otros_pagos":0.0,"rfc_patron":"","curp_trabajador":"","num_seguridad_social":"",)"
        R"("tipo_contrato":"","tipo_jornada":"","salario_base":0.0,"salario_diario_integrado":0.0,)"
        R"("percepciones":[{"tipo_percepcion":"001","concepto":"Sueldo","importe_gravado":90.0,"importe_exento":10.0,)"
        R"("tipo_nomina":"O"},{"tipo_percepcion":"002","concepto":"Aguinaldo","importe_gravado":0.0,)"
        R"("importe_exento":30.0,"tipo_nomina":"E"}],)"
        R"("deducciones":[{"tipo_deduccion":"002","concepto":"ISR","importe":0.5,"tipo_nomina":"O"}],)"
        R"("otros_pagos":[{"tipo_otro_pago":"002","concepto":"Subsidio","importe":1.25,"tipo_nomina":"O"}]},)"
        R"("pagos":[{"uuid_doc":"BBBB","num_parcialidad":4294967295,"imp_saldo_ant":1.0,"imp_pagado":2.0,)"
        R"("imp_saldo_insoluto":3.0,"moneda_dr":"USD","fecha_pago":"2024-01-01"}],)"
        R"("relacionados":[{"tipo_relacion":"01","uuid":"CCCC"}],)"
        R"("bases_conceptos":[{"tipo_factor":"Exento","tasa":0.0,"base":50.0}]})");
}

TEST(CfdiJson, ReadsBackWhatItWrites) {
    Cfdi c = sample();
    // Goes through text and the parser, not only the tree, so a number that lost precision when
    // printed, such as 0.16, would break the equality below.
    auto back = cfdi_from_json(parse_json(dump_json(to_json(c))));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c);

    // An absent payroll is still written, as a null under its key, and decodes to an empty
    // optional again.
    c.nomina.reset();
    Json j = to_json(c);
    EXPECT_TRUE(j["nomina"].is_null());
    back = cfdi_from_json(j);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c);
    // A missing optional key reads the same as null, and an unknown key is ignored. Equality with
    // c still holds because neither nomina nor serie has a value in it at this point.
    j.erase("nomina");
    j.erase("serie");
    j["color"] = "rojo";
    back = cfdi_from_json(j);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c);
}

// Writing such a record succeeds but reading it back does not: the amount becomes null, and a
// required f64 refuses null. The conversion is therefore one-way for NaN and infinity.
TEST(CfdiJson, NonFiniteAmountsAreWrittenAsNull) {
    Cfdi c = sample();
    c.total = std::numeric_limits<double>::quiet_NaN();
    c.subtotal = std::numeric_limits<double>::infinity();
    Json j = to_json(c);
    EXPECT_TRUE(j["total"].is_null());
    EXPECT_TRUE(j["subtotal"].is_null());
    auto back = cfdi_from_json(j);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error(), "invalid type: null, expected f64");
}

TEST(CfdiJson, ArrayFormInEveryRecord) {
    Json c = to_json(sample());
    Json arr = Json::array();
    // Takes the values in the order the keys were written, so each one lands at its field's
    // position: 30 values, with impuestos at index 24 and the last two being relacionados and
    // bases_conceptos.
    for (auto& [k, v] : c.items()) arr.push_back(v);
    // Only the tax row switches to array form here; the other nested records remain keyed objects,
    // so the two forms may be mixed within one record.
    arr[24] = Json::array({Json::array({"IVA", "Traslado", 0.16, 16.0, 100.0, "Tasa"})});
    auto back = cfdi_from_json(arr);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, sample());
    ASSERT_EQ(back->impuestos.size(), 1u);
    EXPECT_EQ(back->impuestos[0], (ImpuestoCfdi{"IVA", "Traslado", 0.16, 16.0, 100.0, "Tasa"}));
    // A tax written before the factor was kept has five values, or no "tipo_factor" key.
    arr[24] = Json::array({Json::array({"IVA", "Traslado", 0.16, 16.0, 100.0})});
    back = cfdi_from_json(arr);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->impuestos[0], (ImpuestoCfdi{"IVA", "Traslado", 0.16, 16.0, 100.0, ""}));
    c["impuestos"][0].erase("tipo_factor");
    back = cfdi_from_json(c);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->impuestos[0].tipo_factor, "");
    // A record written before the concepts' bases were kept has 29 values, or no
    // "bases_conceptos"; one written before the related CFDIs were kept 28, or neither key.
    arr.erase(arr.end() - 1);
    // Only the last position was dropped, so relacionados must still arrive intact while
    // bases_conceptos falls back to an empty list.
    back = cfdi_from_json(arr);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->bases_conceptos.empty());
    EXPECT_EQ(back->relacionados, sample().relacionados);
    // Removes relacionados, now the last value, which leaves 28, the shortest array accepted for a
    // record.
    arr.erase(arr.end() - 1);
    back = cfdi_from_json(arr);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->relacionados.empty());
    c.erase("relacionados");
    c.erase("bases_conceptos");
    back = cfdi_from_json(c);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->relacionados.empty());
    EXPECT_TRUE(back->bases_conceptos.empty());
    // Position alone tells the fields apart, so relacionados has to be appended before
    // bases_conceptos. Their rows are arrays as well, which covers the array form of both types.
    arr.push_back(Json::array({Json::array({"04", "DDDD"})}));
    arr.push_back(Json::array({Json::array({"Tasa", 0.16, 501.5})}));
    back = cfdi_from_json(arr);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->relacionados, (std::vector<CfdiRelacionado>{{"04", "DDDD"}}));
    EXPECT_EQ(back->bases_conceptos, (std::vector<BaseConceptos>{{"Tasa", 0.16, 501.5}}));
    // Payroll written before each line kept its complement's type and before the other payments
    // were kept: lines without the type, a complement of 18 values or without "otros_pagos".
    Json nomina = Json::array();
    for (auto& [k, v] : c["nomina"].items()) nomina.push_back(v);
    // Drops otros_pagos, the last of the 19 payroll values. Indexes 16 and 17 below are then
    // percepciones and deducciones, the final two that remain.
    nomina.erase(nomina.end() - 1);
    nomina[16] = Json::array({Json::array({"001", "Sueldo", 90.0, 10.0})});
    nomina[17] = Json::array({Json::array({"002", "ISR", 0.5})});
    // The payroll is now an array inside a record that is still keyed, and its rows are one value
    // short: four for a perception, three for a deduction.
    c["nomina"] = nomina;
    back = cfdi_from_json(c);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->nomina->percepciones,
              std::vector<NominaPercepcion>{(NominaPercepcion{"001", "Sueldo", 90, 10, ""})});
    EXPECT_EQ(back->nomina->deducciones, std::vector<NominaDeduccion>{(NominaDeduccion{"002", "ISR", 0.5, ""})});
    EXPECT_TRUE(back->nomina->otros_pagos.empty());
    // Starts again from a full record, since c has lost keys and had its payroll replaced above.
    // The same omissions are then tried in keyed form.
    c = to_json(sample());
    c["nomina"].erase("otros_pagos");
    c["nomina"]["percepciones"][0].erase("tipo_nomina");
    back = cfdi_from_json(c);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->nomina->percepciones[0].tipo_nomina, "");
    EXPECT_TRUE(back->nomina->otros_pagos.empty());
}

// Each case damages one fresh copy of the sample and expects an exact message. The messages name
// the wrong type, value or missing key but not the path to it, so a nested failure reads like a
// top-level one.
TEST(CfdiJson, Refusals) {
    struct Case {
        const char* name;
        // Receives the root by reference, so a case can change one nested value or replace the
        // entire record.
        std::function<void(Json&)> edit;
        const char* error;
    };
    const Case cases[] = {
        {"no impuestos", [](Json& j) { j.erase("impuestos"); }, "missing field `impuestos`"},
        {"impuestos null", [](Json& j) { j["impuestos"] = nullptr; }, "invalid type: null, expected a sequence"},
        {"no uuid nor rfc_emisor",
         [](Json& j) {
             // Erased in the opposite order to the fields, yet uuid is the one reported: the first
             // missing field in declaration order wins.
             j.erase("rfc_emisor");
             j.erase("uuid");
         },
         "missing field `uuid`"},
        {"a type error before a missing field",
         [](Json& j) {
             // Although uuid comes before total in the record, the bad value is reported first, so
             // a missing field is named only when the values present are acceptable.
             j.erase("uuid");
             j["total"] = "5";
         },
         "invalid type: string \"5\", expected f64"},
        {"f64 given a string", [](Json& j) { j["total"] = "5"; }, "invalid type: string \"5\", expected f64"},
        {"f64 given null", [](Json& j) { j["tipo_cambio"] = nullptr; }, "invalid type: null, expected f64"},
        {"text given a number", [](Json& j) { j["version"] = 4; }, "invalid type: integer `4`, expected a string"},
        {"text given null", [](Json& j) { j["version"] = nullptr; }, "invalid type: null, expected a string"},
        {"optional text given a number", [](Json& j) { j["serie"] = 1.5; },
         "invalid type: floating point `1.5`, expected a string"},
        {"num_parcialidad -1", [](Json& j) { j["pagos"][0]["num_parcialidad"] = -1; },
         "invalid value: integer `-1`, expected u32"},
        {"num_parcialidad 2.5", [](Json& j) { j["pagos"][0]["num_parcialidad"] = 2.5; },
         "invalid type: floating point `2.5`, expected u32"},
        {"num_parcialidad 4294967296", [](Json& j) { j["pagos"][0]["num_parcialidad"] = 4294967296ull; },
         "invalid value: integer `4294967296`, expected u32"},
        {"nomina a number", [](Json& j) { j["nomina"] = 5; }, "invalid type: integer `5`, expected struct NominaCfdi"},
        {"nested missing field", [](Json& j) { j["nomina"]["deducciones"][0].erase("importe"); },
         "missing field `importe`"},
        {"another payment without its type", [](Json& j) { j["nomina"]["otros_pagos"][0].erase("tipo_nomina"); },
         "missing field `tipo_nomina`"},
        {"another payment of three values",
         [](Json& j) {
             // Unlike perceptions and deductions, which may lack their type, this row needs all
             // four values.
             j["nomina"]["otros_pagos"][0] = Json::array({"002", "Subsidio", 1.0});
         },
         "invalid length 3, expected struct NominaOtroPago with 4 elements"},
        {"a concept of the wrong kind", [](Json& j) { j["conceptos"][0] = "x"; },
         "invalid type: string \"x\", expected struct ConceptoCfdi"},
        {"four values",
         [](Json& j) {
             // The message says 5 although a tax has six fields, because the last, tipo_factor,
             // may be left out.
             j["impuestos"][0] = Json::array({"IVA", "Traslado", 0.16, 16.0});
         },
         "invalid length 4, expected struct ImpuestoCfdi with 5 elements"},
        {"a factor that is no text",
         [](Json& j) {
             // Being optional does not loosen the type: when the sixth value is present it must be
             // text.
             j["impuestos"][0] = Json::array({"IVA", "Traslado", 0.16, 16.0, 100.0, 1});
         },
         "invalid type: integer `1`, expected a string"},
        {"seven values",
         [](Json& j) {
             // An extra value in an array is refused, whereas an extra key in an object is
             // ignored.
             j["impuestos"][0] = Json::array({"IVA", "Traslado", 0.16, 16.0, 100.0, "Tasa", 1});
         },
         "invalid length 7, expected fewer elements in array"},
        {"a related CFDI without its uuid", [](Json& j) { j["relacionados"][0].erase("uuid"); },
         "missing field `uuid`"},
        {"related CFDIs given as text", [](Json& j) { j["relacionados"] = "CCCC"; },
         "invalid type: string \"CCCC\", expected a sequence"},
        {"the whole record short", [](Json& j) { j = Json::array({"A"}); },
         "invalid length 1, expected struct Cfdi with 28 elements"},
        {"a number for a record", [](Json& j) { j = 5; }, "invalid type: integer `5`, expected struct Cfdi"},
        // The page's JSON reader refuses "1e400" itself; a tree built in the core may still hold one.
        {"an infinite amount", [](Json& j) { j["total"] = std::numeric_limits<double>::infinity(); },
         "invalid value: floating point `inf`, expected f64"},
        {"a NaN amount", [](Json& j) { j["subtotal"] = std::numeric_limits<double>::quiet_NaN(); },
         "invalid value: floating point `NaN`, expected f64"},
    };
    for (const auto& c : cases) {
        Json j = to_json(sample());
        c.edit(j);
        auto r = cfdi_from_json(j);
        // An accepted case ends the test here, since there would be no error to read; a differing
        // message only records a failure and the loop goes on.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(CfdiJson, AcceptedEdgeValues) {
    Json j = to_json(sample());
    j["pagos"][0]["num_parcialidad"] = 0;
    // An integer is accepted where an f64 is expected and becomes 5.0, while the text "5" is
    // refused in the table above.
    j["total"] = 5;
    auto r = cfdi_from_json(j);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->pagos[0].num_parcialidad, 0u);
    EXPECT_DOUBLE_EQ(r->total, 5.0);

    auto list = cfdis_from_json(Json::array({to_json(sample()), to_json(sample())}));
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 2u);
    // A single record is not taken as a list of one; the outer value must be an array.
    auto not_list = cfdis_from_json(to_json(sample()));
    ASSERT_FALSE(not_list.ok());
    EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace dorvex
