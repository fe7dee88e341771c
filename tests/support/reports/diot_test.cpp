// DiotLinea: its fields and JSON form both ways, its row reading, and the batch file's lines.
#include "support/reports/diot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "../../test_support.h"
#include "report_fixture.h"
#include "support/cfdi/cfdi_store.h"
#include "support/cfdi/cfdi_xml.h"
#include "support/reports/iva.h"

namespace dorvex::reports {
namespace {

// The two ends of the 64-bit amounts. kMax is the figure amounts past the limit are expected to be
// held at, and kMin is the one negative whose sign cannot be dropped without overflow, so the
// refusal message has to print it as it stands.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The order here is itself under test. It is compared with the key order of to_json, it gives the
// positions of the array form, and its length is what the messages about 52 and 54 elements count
// against. A field added to the struct has to be added here at the same place, and those messages
// and the array cases adjusted with it.
const std::vector<std::string> kKeys = {"tipo_tercero",
                                        "tipo_operacion",
                                        "rfc_tercero",
                                        "id_fiscal",
                                        "nombre",
                                        "pais",
                                        "nacionalidad",
                                        "num_cfdi",
                                        "total_operaciones",
                                        "base_16",
                                        "base_16_rfn",
                                        "base_16_rfs",
                                        "base_16_import_tang",
                                        "base_16_import_intang",
                                        "devoluciones_rfn",
                                        "devoluciones_rfs",
                                        "devoluciones_16",
                                        "base_0",
                                        "base_exento",
                                        "base_import_exento",
                                        "base_no_objeto",
                                        "base_no_objeto_sin_est",
                                        "iva_acred_rfn",
                                        "iva_acred_rfs",
                                        "iva_acred_16",
                                        "iva_acred_import_tang",
                                        "iva_acred_import_intang",
                                        "iva_prop_rfn",
                                        "iva_prop_rfs",
                                        "iva_prop_16",
                                        "iva_prop_import_tang",
                                        "iva_prop_import_intang",
                                        "iva_noacred_prop_rfn",
                                        "iva_noacred_prop_rfs",
                                        "iva_noacred_prop_16",
                                        "iva_noacred_prop_import_tang",
                                        "iva_noacred_prop_import_intang",
                                        "iva_noacred_req_rfn",
                                        "iva_noacred_req_rfs",
                                        "iva_noacred_req_16",
                                        "iva_noacred_req_import_tang",
                                        "iva_noacred_req_import_intang",
                                        "iva_noacred_exento_rfn",
                                        "iva_noacred_exento_rfs",
                                        "iva_noacred_exento_16",
                                        "iva_noacred_exento_import_tang",
                                        "iva_noacred_exento_import_intang",
                                        "iva_retenido",
                                        "manifiesto",
                                        "iva_16",
                                        "iva_8",
                                        "iva_0",
                                        "iva_exento"};

// A line whose every number differs, so a field written into another's place shows.
Json numbered_line() {
    Json j = Json::object();
    int64_t n = 1;
    // Of the 53 keys, 8 hold text and 45 hold numbers, so n runs from 1 to 45 in key order:
    // num_cfdi is 1, total_operaciones 2, base_16 3, and iva_exento, the last, 45. The tests that
    // decode this line rely on no two numbers being equal.
    for (const auto& k : kKeys) {
        // The supplier type gets a real code because the text line is laid out by it. The other
        // text fields hold their own key as value, which makes two swapped texts as visible as two
        // swapped numbers.
        if (k == "tipo_tercero")
            j[k] = "05";
        else if (k == "tipo_operacion" || k == "rfc_tercero" || k == "id_fiscal" || k == "nombre" || k == "pais" ||
                 k == "nacionalidad" || k == "manifiesto")
            j[k] = k;
        else
            j[k] = n++;
    }
    return j;
}

// Takes one line from JSON to the struct and back, first as an object and then as an array. The
// key order is checked apart from the values, because the file layout and the array form both
// depend on position and not on names.
TEST(DiotLinea, WritesAndReadsTheFiftyThreeFieldsInOrder) {
    Json j = numbered_line();
    auto l = diot_linea_from_json(j);
    ASSERT_TRUE(l.ok()) << l.error();
    Json back = to_json(*l);
    std::vector<std::string> keys;
    // The keys are gathered in the order the object yields them, so this also needs a Json object
    // that keeps the order of insertion. With sorted keys the comparison below would fail even if
    // to_json wrote each field correctly.
    for (const auto& [k, v] : back.items()) keys.push_back(k);
    // The screen's keys follow the 53, and reading ignores them.
    const std::vector<std::string> screen = {
        "region_8",           "region_8_supuesta",      "devoluciones_no_declaradas", "iva_no_declarado",
        "valor_no_declarado", "retencion_no_declarada", "tasa_cero_sin_factor",       "no_declarado_por_seccion",
        "iva_sin_tasa",       "lineas_sin_tasa",        "tasa_cero_cfdi_32",          "bases_calculadas",
        "notas_region_mes",   "notas_region_propia",    "cfdi_32_sin_tipo",           "sin_montos"};
    std::vector<std::string> want = kKeys;
    want.insert(want.end(), screen.begin(), screen.end());
    EXPECT_EQ(keys, want);
    // The flag is worked out from the line's figures. This line has amounts the file can carry, so
    // it is false; the hand-worked cases further down include lines where it is true.
    EXPECT_EQ(back["sin_montos"], false);
    Json again = back;
    // A changed value under one of the screen's keys must leave no trace. Decoding still succeeds
    // and the result equals the first line, which was read from an object without those keys, so a
    // page may send back exactly what it was given.
    again["iva_no_declarado"] = 7;
    ASSERT_TRUE(diot_linea_from_json(again).ok());
    EXPECT_EQ(*diot_linea_from_json(again), *l);
    // With the screen's keys taken off, what remains must be the input itself, compared as a whole
    // so that a lost, added or altered field among the 53 shows up.
    for (const auto& k : screen) back.erase(k);
    EXPECT_EQ(back, j);
    // The equality above would not notice a count written as 1.0, since JSON numbers of equal
    // value compare equal whether integer or floating, so the stored kind is checked by itself.
    EXPECT_TRUE(back["num_cfdi"].is_number_integer());
    // The array form: the same values in field order.
    Json arr = Json::array();
    // Reads the values out by kKeys, which makes position n of the array the nth field. Two fields
    // exchanged in the array decoder would put two different numbers in each other's place and
    // break the equality with the line read from the object.
    for (const auto& k : kKeys) arr.push_back(j[k]);
    auto from_array = diot_linea_from_json(arr);
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(*from_array, *l);
}

TEST(DiotLinea, DecodingRefusesWhatTheFileCannotCarry) {
    // Each call starts from a fresh complete line and replaces one value, so a refusal can come
    // from that key alone.
    auto with = [](const std::string& key, Json v) {
        Json j = numbered_line();
        j[key] = std::move(v);
        return j;
    };
    // One field short, with all the others valid. Being the last text field rather than the first,
    // it also shows that decoding looks past the earlier fields before accepting a line.
    Json lacking = numbered_line();
    lacking.erase("manifiesto");
    Json extra = numbered_line();
    // An unknown key with a nested value. It must be skipped whole, whatever its type, and is
    // therefore among the accepted cases.
    extra["otro"] = Json::array({1, "x"});
    Json arr52 = Json::array(), arr54 = Json::array();
    // Both arrays begin with all 53 values and get their named lengths below. The copy into arr54
    // has to come before the erase; taken after it, the extra zero would bring that array to 53
    // and it would be accepted.
    for (const auto& k : kKeys) arr52.push_back(numbered_line()[k]);
    arr54 = arr52;
    arr52.erase(arr52.end() - 1);
    arr54.push_back(0);
    // The cases pair each limit with the first value beyond it: 4294967295 fits the count and
    // 4294967296 does not, while 9223372036854775807 fits an amount and 9223372036854775808 does
    // not. The lowest amount is written as a subtraction because its digits alone do not fit a
    // signed literal. Numbers parsed from text show that 12.0 and 1e3 are floating point to the
    // parser, and so refused although their values are whole.
    struct Case {
        Json value;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {extra, nullptr},
        {with("base_0", -9223372036854775807LL - 1), nullptr},
        {with("base_0", 9223372036854775807LL), nullptr},
        {with("num_cfdi", 4294967295u), nullptr},
        {lacking, "missing field `manifiesto`"},
        {arr52, "invalid length 52, expected struct DiotLinea with 53 elements"},
        {arr54, "invalid length 54, expected fewer elements in array"},
        {with("num_cfdi", 4294967296u), "invalid value: integer `4294967296`, expected u32"},
        {with("num_cfdi", -1), "invalid value: integer `-1`, expected u32"},
        {with("base_16", 12.5), "invalid type: floating point `12.5`, expected i64"},
        {with("base_16", parse_json("12.0")), "invalid type: floating point `12.0`, expected i64"},
        {with("base_16", parse_json("1e3")), "invalid type: floating point `1000.0`, expected i64"},
        {with("base_16", "12"), "invalid type: string \"12\", expected i64"},
        {with("base_16", parse_json("9223372036854775808")),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {with("iva_retenido", nullptr), "invalid type: null, expected i64"},
        {with("nombre", nullptr), "invalid type: null, expected a string"},
        {Json(true), "invalid type: boolean `true`, expected struct DiotLinea"},
    };
    // An accepted case needs only success. For a refused one the whole message is compared, and
    // "(accepted)" takes its place when decoding wrongly succeeds, so the failure reads clearly
    // and no error is asked of a good result.
    for (const auto& c : cases) {
        auto r = diot_linea_from_json(c.value);
        if (!c.error)
            EXPECT_TRUE(r.ok()) << c.value.dump() << ": " << r.error();
        else
            EXPECT_EQ(r.ok() ? "(accepted)" : r.error(), c.error) << c.value.dump();
    }
}

// The same decoder seen through the command. Its message is kept unchanged after a prefix naming
// the argument and the command.
TEST(DiotLinea, TheCommandWrapsARefusalInTheBridgesText) {
    testing::CoreFixture core;
    Json bad = numbered_line();
    bad.erase("pais");
    // The faulty line comes second, after a good one. One bad element refuses the whole call, and
    // the message gives the missing field without the element's position.
    auto a = core.call("generar_txt_diot", {{"lineas", Json::array({numbered_line(), bad})}});
    EXPECT_EQ(a.error, "invalid args `lineas` for command `generar_txt_diot`: missing field `pais`");
    a = core.call("generar_txt_diot", {{"lineas", Json::object()}});
    EXPECT_EQ(a.error, "invalid args `lineas` for command `generar_txt_diot`: invalid type: map, expected a sequence");
    // An empty list is a valid argument and yields an empty text, unlike the object above, which
    // is refused for not being a sequence.
    a = core.call("generar_txt_diot", {{"lineas", Json::array()}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, "");
}

// A batch-file line from its fields by the SAT's numbers (1 to 54); the others are empty.
std::string txt_line(const std::map<int, std::string>& fields) {
    // Builds 54 fields with a bar before each one but the first, hence 53 bars however few fields
    // are given. A key outside 1 to 54 would be ignored silently, so a wrong number in an
    // expectation shows up only as a missing value.
    std::string out;
    for (int n = 1; n <= 54; ++n) {
        if (n > 1) out += '|';
        if (auto it = fields.find(n); it != fields.end()) out += it->second;
    }
    return out;
}

TEST(DiotLinea, RowsAreReadStrictlyInTheirOrder) {
    // No table is needed: the rows under test are a SELECT of literals, which lets a case give
    // each column any SQLite type, including ones the real query should not produce.
    auto db = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.ok());
    auto read = [&](std::vector<std::string> v) {
        // The aliases are what the error texts quote, and their order is the column order
        // read_diot_lineas expects. There are 26 of them, so a case may not pass more values than
        // that.
        const std::string names[] = {
            "rfc_emisor",      "nombre",       "num_cfdi",         "total_ops",        "base_16",
            "dev_16",          "iva_16",       "base_rfn",         "dev_rfn",          "iva_rfn",
            "base_rfs",        "dev_rfs",      "iva_rfs",          "base_0",           "base_exento",
            "no_objeto",       "iva_ret",      "sin_factor",       "region_supuesta",  "iva_sin_tasa",
            "lineas_sin_tasa", "cero_cfdi_32", "bases_calculadas", "notas_region_mes", "notas_region_propia",
            "tipo_sin_leer"};
        std::string cols;
        // The values go into the statement as SQL text, not as bound parameters. That is why
        // strings carry their own quotes, and why NULL, 1.5 and 'x' arrive as Null, Real and Text.
        for (size_t i = 0; i < v.size(); ++i) cols += (i ? ", " : "") + v[i] + " AS " + names[i];
        auto st = Statement::prepare(db->get(), "SELECT " + cols);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        // "06" is the operation type handed in for national suppliers. The first row below has a
        // generic RFC and gets "87" in spite of it, and the later national row keeps it.
        return read_diot_lineas(*st, "06");
    };
    // The seven columns after the nineteen, at zero.
    auto with_tail = [](std::vector<std::string> v) {
        // Completes a row of 19 values to the 26 the reader takes, so that cases about the earlier
        // columns need not spell out the rest.
        v.insert(v.end(), 7, "0");
        return v;
    };
    // Amounts in cents; integers where the engine summed nothing are read as such.
    auto ok = read({"'XEXX010101000'",
                    "'N'",
                    "4294967298",
                    "70050",
                    "100000",
                    "10000",
                    "14400",
                    "50000",
                    "0",
                    "4000",
                    "0",
                    "0",
                    "0",
                    "30000",
                    "20000",
                    "1000",
                    "1067",
                    "2",
                    "1",
                    "560000",
                    "1",
                    "3",
                    "4",
                    "5",
                    "6",
                    "7"});
    // Success is asserted before the first line is taken from the result, as there would be no row
    // to look at after a refusal.
    ASSERT_TRUE(ok.ok()) << ok.error();
    const DiotLinea& l = (*ok)[0];
    EXPECT_EQ(l.tipo_tercero, "15");
    EXPECT_EQ(l.tipo_operacion, "87");
    EXPECT_EQ(l.rfc_tercero, "XEXX010101000");
    EXPECT_EQ(l.num_cfdi, 2u);  // the count's low 32 bits
    // 70050 cents are 700.50 pesos, and the half goes up to 701. The withheld 1067 cents, 10.67
    // pesos, become 11 further down in the same way.
    EXPECT_EQ(l.total_operaciones, 701);
    // One column feeds two fields here: the 14400 cents of IVA at 16 % appear both as the
    // creditable figure the file carries and as the total kept for the screen.
    EXPECT_EQ((std::vector<int64_t>{l.base_16, l.devoluciones_16, l.iva_acred_16, l.iva_16}),
              (std::vector<int64_t>{1000, 100, 144, 144}));
    // iva_8 is the IVA of both border regions together. The southern columns are zero in this row,
    // so the total equals the northern 40.
    EXPECT_EQ((std::vector<int64_t>{l.base_16_rfn, l.iva_acred_rfn, l.iva_8}), (std::vector<int64_t>{500, 40, 40}));
    // Despite their names, iva_0 and iva_exento hold the value of the acts and not a tax: 30000
    // cents at 0 % give 300 in both base_0 and iva_0, and the exempt 20000 give 200 twice.
    EXPECT_EQ((std::vector<int64_t>{l.base_0, l.iva_0, l.base_exento, l.iva_exento, l.base_no_objeto}),
              (std::vector<int64_t>{300, 300, 200, 200, 10}));
    EXPECT_EQ(l.iva_retenido, 11);
    EXPECT_EQ(l.tasa_cero_sin_factor, 2u);
    EXPECT_EQ(l.iva_sin_tasa, 5600);
    // The six counts carry six different values, so two columns read in each other's place would
    // show. They are counts and not cents, and so are not divided by 100.
    EXPECT_EQ((std::vector<uint32_t>{l.lineas_sin_tasa, l.tasa_cero_cfdi_32, l.bases_calculadas, l.notas_region_mes,
                                     l.notas_region_propia, l.cfdi_32_sin_tipo}),
              (std::vector<uint32_t>{1, 3, 4, 5, 6, 7}));
    // The region follows from which border section has a value: only the northern columns are
    // filled here. The flag beside it comes from its own column, set to 1 in the row.
    EXPECT_EQ(l.region_8, "norte");
    EXPECT_TRUE(l.region_8_supuesta);
    EXPECT_EQ(l.manifiesto, "01");
    auto national = read(with_tail({"'AAA010101AAA'", "'N'", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                    "0", "0", "0", "0", "0"}));
    ASSERT_TRUE(national.ok()) << national.error();
    EXPECT_EQ((*national)[0].tipo_operacion, "06");

    // From here on each row has a single value of the wrong type, and the message must name its
    // zero-based index and its alias. A NULL name is refused rather than read as an empty text.
    auto bad = read(with_tail(
        {"'R'", "NULL", "1", "2", "1", "2", "3", "4", "5", "6", "8", "9", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(bad.error(), "Invalid column type Null at index: 1, name: nombre");
    // A count of 1.5 is refused for its storage type and not truncated to 1.
    bad = read(with_tail(
        {"'R'", "'N'", "1.5", "2", "1", "2", "3", "4", "5", "6", "8", "9", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(bad.error(), "Invalid column type Real at index: 2, name: num_cfdi");
    bad = read(with_tail(
        {"'R'", "'N'", "1", "NULL", "1", "2", "3", "4", "5", "6", "8", "9", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(bad.error(), "Invalid column type Null at index: 3, name: total_ops");
    bad = read(with_tail(
        {"'R'", "'N'", "1", "2", "1", "2", "3", "4", "5", "6", "8", "9", "0", "0", "0", "0", "0", "'x'", "0"}));
    EXPECT_EQ(bad.error(), "Invalid column type Text at index: 17, name: sin_factor");
    // This row gives all 26 values itself, since the one at fault, 0.5 at index 23, lies in the
    // part with_tail would have filled with zeros.
    bad = read({"'R'", "'N'", "1", "2", "1", "2", "3", "4", "5", "6", "8",   "9", "0",
                "0",   "0",   "0", "0", "0", "0", "0", "0", "0", "0", "0.5", "0", "0"});
    EXPECT_EQ(bad.error(), "Invalid column type Real at index: 23, name: notas_region_mes");
}

TEST(DiotLinea, AmountsPastTheLimitsSaturateThroughTheCommand) {
    testing::CoreFixture core;
    // "1e308" is a readable amount: in cents it is past every limit, and each figure is held at it.
    ASSERT_TRUE(
        exec_batch(core.db(),
                   "INSERT INTO cfdi (uuid, tipo, fecha, rfc_emisor, nombre_emisor, rfc_receptor, subtotal, total)"
                   " VALUES ('G1', 'Ingreso', '2024-05-01T00:00:00', 'GRA010101GRA', 'Grande', 'REC', 1, 1);"
                   "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa, importe, base_impuesto)"
                   " VALUES ('G1','IVA','Traslado',0.16,1e308,1e308), ('G1','IVA','Traslado',0.08,1e308,1e308),"
                   " ('G1','IVA','Traslado',0.08,1e308,1e308);")
            .ok());
    // A double ends near 1.8e308, so 1e308 turned into cents is already infinite, and the two 8 %
    // rows pass the limit as soon as they are added. Converting such a value to an integer is
    // undefined in C++, so the limit has to be applied before the conversion.
    auto a = core.call("obtener_diot", {{"rfc", "REC"}, {"periodo", "2024-05"}});
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.value.size(), 1u);
    for (const char* k : {"iva_16", "iva_acred_16", "base_16", "base_16_rfn", "iva_acred_rfn", "iva_8"})
        EXPECT_EQ(a.value[0][k], kMax) << k;
    // The saturated figures then travel as JSON into the second command. They must come back as
    // exact integers: through a double, the largest 64-bit integer would turn into
    // 9223372036854775808 and be refused as out of range.
    auto txt = core.call("generar_txt_diot", {{"lineas", a.value}});
    ASSERT_TRUE(txt.ok) << txt.error;
    const std::string max = std::to_string(kMax);
    EXPECT_EQ(
        txt.value,
        txt_line({{1, "04"}, {2, "03"}, {3, "GRA010101GRA"}, {8, max}, {12, max}, {18, max}, {22, max}, {54, "01"}}));
}

// The smallest line the text tests build on: the supplier type, the operation that goes with it,
// and the closing "01". The amounts keep their defaults, and a field left at zero is written
// empty.
DiotLinea line(std::string tipo_tercero) {
    DiotLinea l;
    l.tipo_tercero = std::move(tipo_tercero);
    // Reads the member and not the parameter, whose text has just been moved away. Type "15" goes
    // with operation "87"; the other types used here take "03".
    l.tipo_operacion = l.tipo_tercero == "15" ? "87" : "03";
    l.manifiesto = "01";
    return l;
}

// Splits on bars and keeps empty fields, including one after a final bar, so n bars give n + 1
// entries. The tests count on that: 53 bars must come out as 54 fields even when the last ones are
// empty.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    // Each turn takes the text up to the next bar and moves start just past it. When no bar is
    // left, what remains from start is the last field, added after the loop.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(line.substr(start, bar - start));
    out.push_back(line.substr(start));
    return out;
}

// The SAT's "Instructivo para el armado del archivo de carga masiva" of the DIOT (January 2025,
// section 3, fields for 2025 onwards): each amount field of the file by its number, with the
// line field it carries. The numbers not listed (15, 17, 31, 35, 39, 43, 47: refunds of
// imports and IVA of non-taxable acts) have no figure in a line and stay empty.
const std::pair<int, const char*> kSatFields[] = {
    {8, "base_16_rfn"},                      // value of acts paid, northern border region
    {9, "devoluciones_rfn"},                 // its refunds, discounts and rebates
    {10, "base_16_rfs"},                     // value of acts paid, southern border region
    {11, "devoluciones_rfs"},                //
    {12, "base_16"},                         // value of acts paid at 16 %
    {13, "devoluciones_16"},                 //
    {14, "base_16_import_tang"},             // imports of tangible goods at 16 %
    {16, "base_16_import_intang"},           // imports of intangibles and services at 16 %
    {18, "iva_acred_rfn"},                   // creditable IVA, only taxed acts, northern border
    {19, "iva_prop_rfn"},                    // creditable IVA under a proportion, northern border
    {20, "iva_acred_rfs"},                   //
    {21, "iva_prop_rfs"},                    //
    {22, "iva_acred_16"},                    // creditable IVA, only taxed acts, 16 %
    {23, "iva_prop_16"},                     //
    {24, "iva_acred_import_tang"},           //
    {25, "iva_prop_import_tang"},            //
    {26, "iva_acred_import_intang"},         //
    {27, "iva_prop_import_intang"},          //
    {28, "iva_noacred_prop_rfn"},            // non-creditable IVA: proportion, northern border
    {29, "iva_noacred_req_rfn"},             // requirements not met
    {30, "iva_noacred_exento_rfn"},          // exempt acts
    {32, "iva_noacred_prop_rfs"},            //
    {33, "iva_noacred_req_rfs"},             //
    {34, "iva_noacred_exento_rfs"},          //
    {36, "iva_noacred_prop_16"},             //
    {37, "iva_noacred_req_16"},              //
    {38, "iva_noacred_exento_16"},           //
    {40, "iva_noacred_prop_import_tang"},    //
    {41, "iva_noacred_req_import_tang"},     //
    {42, "iva_noacred_exento_import_tang"},  //
    {44, "iva_noacred_prop_import_intang"},  //
    {45, "iva_noacred_req_import_intang"},   //
    {46, "iva_noacred_exento_import_intang"},
    {48, "iva_retenido"},            // IVA withheld by the taxpayer
    {49, "base_import_exento"},      // exempt imports
    {50, "base_exento"},             // exempt acts
    {51, "base_0"},                  // other acts at 0 %
    {52, "base_no_objeto"},          // acts outside the tax, in the country
    {53, "base_no_objeto_sin_est"},  // acts outside the tax, no establishment in the country
};

TEST(DiotTxt, EveryFieldStandsWhereTheSatsBatchLayoutPutsIt) {
    Json j = numbered_line();
    // The national type is used with a well-formed RFC. The line still holds texts for the foreign
    // supplier's fields, and these must not be written for type "04".
    j["tipo_tercero"] = "04";
    j["rfc_tercero"] = "AAA010101AAA";
    auto l = diot_linea_from_json(j);
    ASSERT_TRUE(l.ok()) << l.error();
    const auto fields = split_fields(diot_txt_line(*l));
    ASSERT_EQ(fields.size(), 54u);
    // Begins with 54 empty fields and fills in those expected, turning the layout's number n into
    // index n - 1. What is not filled is checked as well: fields 4 to 7 stay empty although the
    // line has a tax id, name, country and nationality, and so do the numbers absent from
    // kSatFields.
    std::vector<std::string> want(54);
    want[0] = "04";
    want[1] = "tipo_operacion";
    want[2] = "AAA010101AAA";
    // The expected figure is looked up by key in the JSON and the actual one comes from the
    // struct. base_16 is 3 in the numbered line, for example, so "3" must stand in field 12 and
    // nowhere else.
    for (const auto& [n, key] : kSatFields) want[n - 1] = std::to_string(j[key].get<int64_t>());
    want[53] = "manifiesto";
    for (size_t i = 0; i < 54; ++i) EXPECT_EQ(fields[i], want[i]) << "field " << i + 1;
}

TEST(DiotTxt, LinesFollowTheBatchLayout) {
    DiotLinea golden = line("15");
    golden.base_16 = 1500;
    golden.base_exento = 300;
    golden.iva_acred_16 = 200;
    // The count, the total operations and the totals of IVA have values here but no field in the
    // file. The expected text holds just the 1500, the 200 and the 300 of base_exento, so any of
    // these four leaking into the line would show.
    golden.num_cfdi = 7;
    golden.total_operaciones = 999;
    golden.iva_16 = 160;
    golden.iva_exento = 300;
    // The public at large is declared under the generic RFC, whatever the line holds.
    const std::string golden_txt = "15|87|XAXX010101000|||||||||1500||||||||||200||||||||||||||||||||||||||||300||||01";

    // The same amounts under type "04" must give the same amount fields. What changes is the start
    // of the line: the type, the operation, and the supplier's own RFC in place of the generic
    // one.
    DiotLinea national = golden;
    national.tipo_tercero = "04";
    national.tipo_operacion = "03";
    national.rfc_tercero = "AAA010101AAA";
    DiotLinea global_rfc = golden;
    global_rfc.rfc_tercero = "";
    // A foreign supplier is identified by fields 4 to 7 and not by RFC. The one set here must not
    // reach the file, and field 3 stays empty.
    DiotLinea foreign = line("05");
    foreign.rfc_tercero = "NOESCRITO";
    foreign.id_fiscal = "TAX-1";
    foreign.nombre = "Foreign Ltd";
    foreign.pais = "US";
    foreign.nacionalidad = "Estadounidense";
    // Refunds equal to the purchases are written in full beside them, as 100 and 100. The section
    // is not netted to zero and dropped.
    DiotLinea refunds = line("04");
    refunds.base_16 = 100;
    refunds.devoluciones_16 = 100;
    refunds.base_0 = 5;
    DiotLinea withheld = line("04");
    withheld.iva_retenido = 16;
    // With no closing text the line must still end in its bar, leaving field 54 present and empty.
    withheld.manifiesto = "";
    // Two sections with the largest amount in one and 1 in the other. Each is written by itself;
    // adding them would overflow.
    DiotLinea extremes = line("04");
    extremes.base_16 = kMax;
    extremes.base_16_rfn = 1;
    extremes.iva_acred_16 = kMax;
    extremes.iva_acred_rfn = 1;
    extremes.base_0 = kMax;
    extremes.iva_noacred_exento_import_intang = kMax;
    // A "|", CR or LF inside a text field would shift the portal's fields or lines.
    DiotLinea pipes = line("05");
    // Each separator is replaced by one space, so "\r\n" becomes two and the text keeps its
    // length. The second line, below, shows that the RFC and the closing text are treated in the
    // same way as the foreign supplier's fields.
    pipes.id_fiscal = "ID|1";
    pipes.nombre = "Uno\r\nDos";
    pipes.nacionalidad = "x\ny";
    DiotLinea pipes_rfc = line("04");
    pipes_rfc.rfc_tercero = "AAA|010101";
    pipes_rfc.manifiesto = "1|";

    const std::pair<DiotLinea, std::string> cases[] = {
        {golden, golden_txt},
        {national, "04|03|AAA010101AAA|||||||||1500||||||||||200||||||||||||||||||||||||||||300||||01"},
        {global_rfc, golden_txt},
        {foreign, "05|03||TAX-1|Foreign Ltd|US|Estadounidense|||||||||||||||||||||||||||||||||||||||||||||||01"},
        {refunds, "04|03||||||||||100|100||||||||||||||||||||||||||||||||||||||5|||01"},
        {withheld, "04|03||||||||||||||||||||||||||||||||||||||||||||||16||||||"},
        {extremes, txt_line({{1, "04"},
                             {2, "03"},
                             {8, "1"},
                             {12, std::to_string(kMax)},
                             {18, "1"},
                             {22, std::to_string(kMax)},
                             {46, std::to_string(kMax)},
                             {51, std::to_string(kMax)},
                             {54, "01"}})},
        {pipes, "05|03||ID 1|Uno  Dos||x y|||||||||||||||||||||||||||||||||||||||||||||||01"},
        {pipes_rfc, "04|03|AAA 010101|||||||||||||||||||||||||||||||||||||||||||||||||||1 "},
    };
    for (const auto& [l, want] : cases) {
        std::string got = diot_txt_line(l);
        EXPECT_EQ(got, want);
        // Counted apart from the comparison, so that a mistyped expectation that matches a wrong
        // line is still caught. One bar more or less would shift each later field by one place.
        EXPECT_EQ(std::count(got.begin(), got.end(), '|'), 53) << got;
    }
}

using testing::CasoCfdi;

// kT is the taxpayer whose report is asked for, and kProveedor the supplier that issues the CFDIs
// unless a case changes it. Only CFDIs received by kT make supplier lines.
constexpr const char* kT = "AAA010101AAA";
constexpr const char* kProveedor = "BBB010101BBB";

// The DIOT lines of taxpayer T for March 2025 over the given CFDIs.
Result<std::vector<DiotLinea>> lineas_de(testing::CoreFixture& core, const std::vector<CasoCfdi>& cfdis) {
    // Stores the CFDIs through the same database the report reads, and stops at the first one
    // refused, naming it. Each call needs a fresh fixture, since what earlier cases stored would
    // be added to the same supplier.
    for (const auto& c : cfdis)
        if (!testing::store_caso(core.db(), c)) return fail("not stored: " + c.uuid);
    return diot_lineas(core.db(), kT, "2025-03");
}

using testing::LineaIva;

// The values are the rate, the base and the amount, then the factor and the kind of line where
// they differ from the default. kCero and kExento both have rate 0 and amount 0, so the factor
// alone separates them, and kSinFactor lacks it.
const LineaIva kCero{0, 500, 0};                     // 0 % on 500
const LineaIva kExento{0, 400, 0, "Exento"};         // exempt 400
const LineaIva kSinFactor{0, 300, 0, std::nullopt};  // rate 0 stored before the factor was kept
// Two thirds of the 16 % IVA on 1000, held back by the taxpayer: 106.67, which the line declares
// as 107. As a withholding it goes to its own field and takes nothing off the creditable IVA.
const LineaIva kRetenido{0.106667, 1000, 106.67, "Tasa", "Retencion"};

// CFDIs from one supplier in the month, each with a subtotal, a total and its IVA lines.
CasoCfdi ingreso(std::string uuid, double subtotal, double total, std::vector<LineaIva> lineas = {},
                 std::string lugar = "06000") {
    // The default place of issue, 06000, is outside the border states. For IVA at 8 % it therefore
    // leads to the assumed northern region, and cases about a known region have to pass their own
    // place.
    CasoCfdi c{uuid, "Ingreso", kProveedor, kT, subtotal, total};
    c.lineas = std::move(lineas);
    c.lugar_expedicion = std::move(lugar);
    return c;
}
CasoCfdi egreso(std::string uuid, double subtotal, double total, std::vector<LineaIva> lineas = {},
                std::string lugar = "06000") {
    // A credit note is the same CFDI with another type. Its amounts stay positive, and it is the
    // type that makes the report subtract them.
    CasoCfdi c = ingreso(std::move(uuid), subtotal, total, std::move(lineas), std::move(lugar));
    c.tipo = "Egreso";
    return c;
}
// The amount is worked out from the base, so rate, base and IVA agree. Cases about a missing base
// or a rate misread when stored write their lines out instead.
LineaIva al16(double base) { return {0.16, base, base * 0.16}; }
LineaIva al8(double base) { return {0.08, base, base * 0.08}; }

// Links a CFDI to others by UUID. The report looks those up to learn the region of an 8 % credit
// note, and a UUID that is not stored is itself one of the cases.
CasoCfdi relacionada(CasoCfdi c, std::vector<std::string> uuids) {
    c.relacionados = std::move(uuids);
    return c;
}
CasoCfdi de_32(CasoCfdi c) {
    c.version = "3.2";
    return c;
}
// A CFDI 3.2 stored with its type as written, before the word was read.
CasoCfdi tipo_32(CasoCfdi c, const char* tipo) {
    // The type goes in as the lower-case word "ingreso" or "egreso", which the report does not
    // recognise as the types it knows. It counts such CFDIs in cfdi_32_sin_tipo and adds them as
    // purchases.
    c.tipo = tipo;
    return de_32(std::move(c));
}
// A CFDI 3.3 whose concepts state these IVA bases.
CasoCfdi de_33(CasoCfdi c, std::vector<testing::BaseConcepto> conceptos) {
    // An empty list of concepts stands for a CFDI stored without their bases. The report then has
    // to derive the base from the IVA and the rate, and says so in bases_calculadas.
    c.version = "3.3";
    c.conceptos = std::move(conceptos);
    return c;
}
// What one rate section could not declare, as the line lists it.
Json seccion(const char* nombre, int64_t valor, int64_t devoluciones, int64_t dev_no, int64_t iva_no) {
    // A list of one section. For purchases of 1000 and refunds of 1500, valor is 1000,
    // devoluciones 1500 and dev_no the 500 beyond the purchases. iva_no is the IVA left over in
    // the same way: 240 given back against 160 is 80.
    return Json::array({Json{{"seccion", nombre},
                             {"valor", valor},
                             {"devoluciones", devoluciones},
                             {"devoluciones_no_declaradas", dev_no},
                             {"iva_no_declarado", iva_no}}});
}

// Worked by hand from the CFDIs, in whole pesos: the value of the acts of each rate section with
// the refunds of the credit notes beside it (never more than that value), the IVA net of what the
// credit notes gave back (never below zero), and what the file cannot carry said beside the line.
// Every amount a case does not name is 0; every text it does not name is as for a national
// supplier with nothing at 8 %.
TEST(DiotLinea, HandWorkedCasesFillTheSatsSections) {
    struct Caso {
        const char* name;
        std::vector<CasoCfdi> cfdis;
        // Holds only what sets the case apart. The loop at the end fills in the usual values and
        // takes an amount that is not named as 0, so an unexpected figure in any field fails the
        // case.
        std::map<std::string, Json> want;
    };
    std::vector<CasoCfdi> decimos;
    // Rounded one by one these would each be 0 and the line would show nothing. Their sum, 5.50,
    // must be rounded once, to 6.
    for (int i = 0; i < 55; ++i) decimos.push_back(ingreso("D" + std::to_string(i), 0.10, 0.10));
    CasoCfdi mxn = ingreso("M1", 1000, 1160, {al16(1000)});
    // The lower-case code must be recognised as pesos and the rate of 17 left aside. Applied, it
    // would turn the total of 1160 into 19720.
    mxn.moneda = "mxn";
    mxn.tipo_cambio = 17;
    // 50 times 17.15 is exactly 857.50, so this case settles which way a half goes.
    CasoCfdi usd_medio = ingreso("U1", 50, 50);
    usd_medio.moneda = "USD";
    usd_medio.tipo_cambio = 17.15;
    // Each amount is converted by itself: 10.10 times 17.25 is 174.225, 8.70 times 17.25 is
    // 150.075 and 1.40 times 17.25 is 24.15. The whole pesos are 174, 150 and 24.
    CasoCfdi usd = ingreso("U1", 8.70, 10.10, {{0.16, 8.70, 1.40}});
    usd.moneda = "usd";
    usd.tipo_cambio = 17.25;
    CasoCfdi usd_sin_tc = ingreso("U1", 100, 116, {al16(100)});
    usd_sin_tc.moneda = "USD";
    // A rate of zero cannot be multiplied by, or the purchase would vanish from the report. The
    // amounts are taken as they stand, 116 in total.
    usd_sin_tc.tipo_cambio = 0;
    CasoCfdi nc_usd = egreso("E1", 50, 58, {al16(50)});
    nc_usd.moneda = "USD";
    nc_usd.tipo_cambio = 20;
    CasoCfdi con_descuento = ingreso("I1", 300, 250);
    // The subtotal is stated before the discount, so the value outside the tax is 300 - 50 = 250,
    // equal to the total.
    con_descuento.descuento = 50;
    std::vector<CasoCfdi> veinticinco;
    for (int i = 0; i < 25; ++i) veinticinco.push_back(ingreso("D" + std::to_string(i), 0.10, 0.10));
    // Dated a month earlier, so none of its amounts enter the March line. It is stored only for
    // the credit note to find: its southern place of issue decides the section of the 200 given
    // back.
    CasoCfdi febrero_sur = ingreso("I0", 1000, 1080, {al8(1000)}, "77000");
    febrero_sur.fecha = "2025-02-20T10:00:00";
    // An 8 % credit note of 200 issued from Mexico City (06600).
    const CasoCfdi nota8 = egreso("E1", 200, 216, {al8(200)}, "06600");
    // The document's tax line states no base, and the concepts give 100 taxed and 50 exempt. At 20
    // pesos these are 2000 and 1000, with 320 of IVA. An exempt amount left in dollars would show
    // as 50 and leave the difference outside the tax.
    CasoCfdi usd_33 = de_33(ingreso("U1", 150, 166, {{0.16, 0, 16}}), {{"Tasa", 0.16, 100}, {"Exento", 0, 50}});
    usd_33.moneda = "USD";
    usd_33.tipo_cambio = 20;

    // When a tax line states no base, it is the IVA divided by the rate: 273.46 / 0.16 is
    // 1709.125, which matches the subtotal of 1709.12 to within a cent and leaves nothing outside
    // the tax. With a 0 % line beside it the rest of the subtotal is used: 1500 less 160 / 0.16
    // leaves 500. Where the concepts state the bases these are preferred, as in the case of
    // 501.50, which the division would make 500.
    const Caso casos[] = {
        {"a credit note with no invoice that month: nothing to declare, all of it said",
         {egreso("E1", 2000, 2320, {al16(2000)})},
         {{"total_operaciones", -2320},
          {"devoluciones_no_declaradas", 2000},
          {"iva_no_declarado", 320},
          {"no_declarado_por_seccion", seccion("16", 0, 2000, 2000, 320)},
          {"sin_montos", true}}},
        {"a credit note larger than the month's invoice",
         {ingreso("I1", 1000, 1160, {al16(1000)}), egreso("E1", 1500, 1740, {al16(1500)})},
         {{"num_cfdi", 2},
          {"total_operaciones", -580},
          {"base_16", 1000},
          {"devoluciones_16", 1000},
          {"devoluciones_no_declaradas", 500},
          {"iva_no_declarado", 80},
          {"no_declarado_por_seccion", seccion("16", 1000, 1500, 500, 80)}}},
        {"a credit note within the month",
         {ingreso("I1", 1000, 1160, {al16(1000)}), egreso("E1", 100, 116, {al16(100)})},
         {{"num_cfdi", 2},
          {"total_operaciones", 1044},
          {"base_16", 1000},
          {"devoluciones_16", 100},
          {"iva_acred_16", 144},
          {"iva_16", 144}}},
        {"0 % beside 16 %",
         {ingreso("I1", 1500, 1660, {al16(1000), kCero})},
         {{"total_operaciones", 1660},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_0", 500},
          {"iva_0", 500}}},
        {"exempt beside 16 %",
         {ingreso("I1", 1400, 1560, {al16(1000), kExento})},
         {{"total_operaciones", 1560},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_exento", 400},
          {"iva_exento", 400}}},
        {"0 % alone",
         {ingreso("I1", 500, 500, {kCero})},
         {{"total_operaciones", 500}, {"base_0", 500}, {"iva_0", 500}}},
        {"exempt alone",
         {ingreso("I1", 400, 400, {kExento})},
         {{"total_operaciones", 400}, {"base_exento", 400}, {"iva_exento", 400}}},
        {"no IVA line: outside the tax, net of the discount",
         {con_descuento},
         {{"total_operaciones", 250}, {"base_no_objeto", 250}}},
        {"a rate-0 line stored without its factor is declared exempt, and said",
         {ingreso("I1", 300, 300, {kSinFactor})},
         {{"total_operaciones", 300}, {"base_exento", 300}, {"iva_exento", 300}, {"tasa_cero_sin_factor", 1}}},
        {"8 % with an 8 % credit note, northern border by the place of issue; the unrelated note by the month's",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "22000"), egreso("E1", 100, 108, {al8(100)}, "22000")},
         {{"num_cfdi", 2},
          {"total_operaciones", 972},
          {"base_16_rfn", 1000},
          {"devoluciones_rfn", 100},
          {"iva_acred_rfn", 72},
          {"iva_8", 72},
          {"region_8", "norte"},
          {"notas_region_mes", 1}}},
        {"8 % in the southern border",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "77000")},
         {{"total_operaciones", 1080},
          {"base_16_rfs", 1000},
          {"iva_acred_rfs", 80},
          {"iva_8", 80},
          {"region_8", "sur"}}},
        {"8 % from a place of issue outside the border states: northern, assumed",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "06000")},
         {{"total_operaciones", 1080},
          {"base_16_rfn", 1000},
          {"iva_acred_rfn", 80},
          {"iva_8", 80},
          {"region_8", "norte"},
          {"region_8_supuesta", true}}},
        {"USD 50.00 at 17.15 is 857.50: half a peso up",
         {usd_medio},
         {{"total_operaciones", 858}, {"base_no_objeto", 858}}},
        {"55 CFDIs of 0.10 are 5.50: 6", decimos, {{"num_cfdi", 55}, {"total_operaciones", 6}, {"base_no_objeto", 6}}},
        {"\"mxn\" with a rate is pesos",
         {mxn},
         {{"total_operaciones", 1160}, {"base_16", 1000}, {"iva_acred_16", 160}, {"iva_16", 160}}},
        // USD 10.10 at 17.25 is 174.225, base 150.075, IVA 24.15: in cents, then once in pesos.
        {"\"usd\" at its rate",
         {usd},
         {{"total_operaciones", 174}, {"base_16", 150}, {"iva_acred_16", 24}, {"iva_16", 24}}},
        {"USD with no rate stands as stated",
         {usd_sin_tc},
         {{"total_operaciones", 116}, {"base_16", 100}, {"iva_acred_16", 16}, {"iva_16", 16}}},
        // USD 50.00 at 20.00 returned: 1,000 of refunds, 160 of IVA off.
        {"a credit note in USD",
         {ingreso("I1", 2000, 2320, {al16(2000)}), nc_usd},
         {{"num_cfdi", 2},
          {"total_operaciones", 1160},
          {"base_16", 2000},
          {"devoluciones_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160}}},
        {"a credit note on a purchase outside the tax",
         {ingreso("I1", 500, 500), egreso("E1", 200, 200)},
         {{"num_cfdi", 2}, {"total_operaciones", 300}, {"base_no_objeto", 300}}},
        {"a credit note outside the tax with no purchase that month",
         {egreso("E1", 200, 200)},
         {{"total_operaciones", -200}, {"valor_no_declarado", 200}, {"sin_montos", true}}},
        {"withheld IVA",
         {ingreso("I1", 1000, 1053.33, {al16(1000), kRetenido})},
         {{"total_operaciones", 1053},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"iva_retenido", 107}}},
        // 1,080 - 216: the refunds and their IVA come off the southern section of the invoice.
        {"an 8 % credit note takes the region of the invoice it relates to, not its own place of issue",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "77000"), relacionada(nota8, {"I1"})},
         {{"num_cfdi", 2},
          {"total_operaciones", 864},
          {"base_16_rfs", 1000},
          {"devoluciones_rfs", 200},
          {"iva_acred_rfs", 64},
          {"iva_8", 64},
          {"region_8", "sur"}}},
        {"the related invoice decides though the month holds 8 % purchases of both regions",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "77000"), ingreso("I2", 1000, 1080, {al8(1000)}, "22000"),
          relacionada(nota8, {"I1"})},
         {{"num_cfdi", 3},
          {"total_operaciones", 1944},
          {"base_16_rfn", 1000},
          {"iva_acred_rfn", 80},
          {"base_16_rfs", 1000},
          {"devoluciones_rfs", 200},
          {"iva_acred_rfs", 64},
          {"iva_8", 144},
          {"region_8", "norte y sur"}}},
        {"an invoice of an earlier month decides it too; the refunds have no purchase to come off",
         {febrero_sur, relacionada(nota8, {"I0"})},
         {{"total_operaciones", -216},
          {"devoluciones_no_declaradas", 200},
          {"iva_no_declarado", 16},
          {"no_declarado_por_seccion", seccion("rfs", 0, 200, 200, 16)},
          {"region_8", "sur"},
          {"sin_montos", true}}},
        {"with no related CFDI stored, the region of the month's 8 % purchases, said",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "77000"), relacionada(nota8, {"NO-GUARDADO"})},
         {{"num_cfdi", 2},
          {"total_operaciones", 864},
          {"base_16_rfs", 1000},
          {"devoluciones_rfs", 200},
          {"iva_acred_rfs", 64},
          {"iva_8", 64},
          {"region_8", "sur"},
          {"notas_region_mes", 1}}},
        {"with no relation and purchases in both regions, its own place of issue, said",
         {ingreso("I1", 1000, 1080, {al8(1000)}, "77000"), ingreso("I2", 1000, 1080, {al8(1000)}, "22000"), nota8},
         {{"num_cfdi", 3},
          {"total_operaciones", 1944},
          {"base_16_rfn", 1000},
          {"devoluciones_rfn", 200},
          {"iva_acred_rfn", 64},
          {"base_16_rfs", 1000},
          {"iva_acred_rfs", 80},
          {"iva_8", 144},
          {"region_8", "norte y sur"},
          {"region_8_supuesta", true},
          {"notas_region_propia", 1}}},
        // 1,392 returned against 2,240 bought: only the 16 % section is exceeded, and only it is said.
        {"a 16 % credit note past the 16 % purchases but not past the month's",
         {ingreso("I1", 1000, 1160, {al16(1000)}), ingreso("I2", 1000, 1080, {al8(1000)}, "22000"),
          egreso("E1", 1200, 1392, {al16(1200)})},
         {{"num_cfdi", 3},
          {"total_operaciones", 848},
          {"base_16", 1000},
          {"devoluciones_16", 1000},
          {"base_16_rfn", 1000},
          {"iva_acred_rfn", 80},
          {"iva_8", 80},
          {"region_8", "norte"},
          {"devoluciones_no_declaradas", 200},
          {"iva_no_declarado", 32},
          {"no_declarado_por_seccion", seccion("16", 1000, 1200, 200, 32)}}},
        {"a concept outside IVA beside a taxed one: the subtotal beyond the IVA bases is not subject",
         {ingreso("I1", 1500, 1660, {al16(1000)})},
         {{"total_operaciones", 1660},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_no_objeto", 500}}},
        {"a credit note's part outside IVA comes off the month's",
         {ingreso("I1", 1500, 1660, {al16(1000)}), egreso("E1", 300, 316, {al16(100)})},
         {{"num_cfdi", 2},
          {"total_operaciones", 1344},
          {"base_16", 1000},
          {"devoluciones_16", 100},
          {"iva_acred_16", 144},
          {"iva_16", 144},
          {"base_no_objeto", 300}}},
        // 0.60 beyond the bases is taken for rounding between the CFDI's own amounts.
        {"less than a peso beyond the IVA bases is rounding",
         {ingreso("I1", 1000.60, 1160.60, {al16(1000)})},
         {{"total_operaciones", 1161}, {"base_16", 1000}, {"iva_acred_16", 160}, {"iva_16", 160}}},
        {"a CFDI 3.3 states no base in its taxes: IVA / rate, and nothing left outside the tax",
         {ingreso("I1", 1709.12, 1982.58, {{0.16, 0, 273.46}})},
         {{"total_operaciones", 1983},
          {"base_16", 1709},
          {"iva_acred_16", 273},
          {"iva_16", 273},
          {"bases_calculadas", 1}}},
        {"a CFDI 3.3 with a 0 % line that states no base: the rest of the subtotal is its base",
         {ingreso("I1", 1500, 1660, {{0.16, 0, 160}, {0, 0, 0}})},
         {{"total_operaciones", 1660},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_0", 500},
          {"iva_0", 500},
          {"bases_calculadas", 1}}},
        {"a CFDI 3.2: its rate, no base and no factor",
         {de_32(ingreso("I1", 35000, 40600, {{0.16, 0, 5600, ""}}))},
         {{"total_operaciones", 40600},
          {"base_16", 35000},
          {"iva_acred_16", 5600},
          {"iva_16", 5600},
          {"bases_calculadas", 1}}},
        {"a CFDI 3.2 at rate 0 is 0 %, said",
         {de_32(ingreso("I1", 500, 500, {{0, 0, 0, ""}}))},
         {{"total_operaciones", 500}, {"base_0", 500}, {"iva_0", 500}, {"tasa_cero_cfdi_32", 1}}},
        {"a CFDI 3.2 stored before its rate was read: its IVA is not declared, and said",
         {de_32(ingreso("I1", 35000, 40600, {{0, 0, 5600, ""}}))},
         {{"total_operaciones", 40600}, {"iva_sin_tasa", 5600}, {"lineas_sin_tasa", 1}, {"sin_montos", true}}},
        {"a CFDI 3.2 stored with its rate written as a fraction read as percent: not declared, and said",
         {de_32(ingreso("I1", 1000, 1160, {{0.0016, 0, 160, ""}}))},
         {{"total_operaciones", 1160}, {"iva_sin_tasa", 160}, {"lineas_sin_tasa", 1}, {"sin_montos", true}}},
        {"CFDI 3.2 stored with their type as written: the credit note counts as a purchase, and said",
         {tipo_32(ingreso("I1", 1000, 1160, {al16(1000)}), "ingreso"),
          tipo_32(egreso("E1", 200, 232, {al16(200)}), "egreso")},
         {{"num_cfdi", 2},
          {"total_operaciones", 1392},
          {"base_16", 1200},
          {"iva_acred_16", 192},
          {"iva_16", 192},
          {"cfdi_32_sin_tipo", 2}}},
        {"a rate-0 line stating its base takes nothing of what lies outside IVA",
         {ingreso("I1", 1900, 2060, {al16(1000), kExento})},
         {{"total_operaciones", 2060},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_exento", 400},
          {"iva_exento", 400},
          {"base_no_objeto", 500}}},
        {"a CFDI 3.3 with an exempt concept: exempt, not outside the tax",
         {de_33(ingreso("I1", 1500, 1660, {{0.16, 0, 160}}), {{"Tasa", 0.16, 1000}, {"Exento", 0, 500}})},
         {{"total_operaciones", 1660},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_exento", 500},
          {"iva_exento", 500}}},
        {"a CFDI 3.3 in dollars: the exempt amount stated only on its concepts is in pesos too",
         {usd_33},
         {{"total_operaciones", 3320},
          {"base_16", 2000},
          {"iva_acred_16", 320},
          {"iva_16", 320},
          {"base_exento", 1000},
          {"iva_exento", 1000}}},
        {"a CFDI 3.3 of exempt concepts alone: its document lists no IVA",
         {de_33(ingreso("I1", 500, 500), {{"Exento", 0, 500}})},
         {{"total_operaciones", 500}, {"base_exento", 500}, {"iva_exento", 500}}},
        {"the same stored before the concepts' bases were kept: as it was",
         {de_33(ingreso("I1", 1500, 1660, {{0.16, 0, 160}}), {})},
         {{"total_operaciones", 1660},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_no_objeto", 500},
          {"bases_calculadas", 1}}},
        // The document's taxes list only the 16 % line.
        {"a CFDI 3.3 of exempt, 0 % and 16 % concepts",
         {de_33(ingreso("I1", 286.21, 300, {{0.16, 0, 13.79}}),
                {{"Exento", 0, 100}, {"Tasa", 0, 100}, {"Tasa", 0.16, 86.21}})},
         {{"total_operaciones", 300},
          {"base_16", 86},
          {"iva_acred_16", 14},
          {"iva_16", 14},
          {"base_exento", 100},
          {"iva_exento", 100},
          {"base_0", 100},
          {"iva_0", 100}}},
        {"a CFDI 3.3 with a 0 % line: its base is the 0 % concepts', the exempt ones apart",
         {de_33(ingreso("I1", 1900, 2060, {{0.16, 0, 160}, {0, 0, 0}}),
                {{"Tasa", 0.16, 1000}, {"Tasa", 0, 500}, {"Exento", 0, 400}})},
         {{"total_operaciones", 2060},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_0", 500},
          {"iva_0", 500},
          {"base_exento", 400},
          {"iva_exento", 400}}},
        // 50 concepts of 10.03 with IVA 1.60 each: the document's 80.00 / 16 % would be 500.
        {"a CFDI 3.3 takes its base from its concepts, keeping their rounding",
         {de_33(ingreso("I1", 501.50, 581.50, {{0.16, 0, 80}}), {{"Tasa", 0.16, 501.50}})},
         {{"total_operaciones", 582}, {"base_16", 502}, {"iva_acred_16", 80}, {"iva_16", 80}}},
        {"a CFDI 3.3 of concepts outside IVA beside taxed ones: outside the tax",
         {de_33(ingreso("I1", 1500, 1660, {{0.16, 0, 160}}), {{"Tasa", 0.16, 1000}})},
         {{"total_operaciones", 1660},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_no_objeto", 500}}},
        {"a CFDI 4.0 states its lines' bases: its concepts add nothing",
         {de_33(ingreso("I1", 1900, 2060, {al16(1000), kExento}), {{"Tasa", 0.16, 1000}, {"Exento", 0, 400}})},
         {{"total_operaciones", 2060},
          {"base_16", 1000},
          {"iva_acred_16", 160},
          {"iva_16", 160},
          {"base_exento", 400},
          {"iva_exento", 400},
          {"base_no_objeto", 500}}},
        {"a CFDI 3.3 credit note with an exempt concept gives back exempt value",
         {de_33(ingreso("I1", 1500, 1660, {{0.16, 0, 160}}), {{"Tasa", 0.16, 1000}, {"Exento", 0, 500}}),
          de_33(egreso("E1", 300, 316, {{0.16, 0, 16}}), {{"Tasa", 0.16, 100}, {"Exento", 0, 200}})},
         {{"num_cfdi", 2},
          {"total_operaciones", 1344},
          {"base_16", 1000},
          {"devoluciones_16", 100},
          {"iva_acred_16", 144},
          {"iva_16", 144},
          {"base_exento", 300},
          {"iva_exento", 300}}},
        // Half to even would give 2.
        {"25 CFDIs of 0.10 are 2.50: 3",
         veinticinco,
         {{"num_cfdi", 25}, {"total_operaciones", 3}, {"base_no_objeto", 3}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.name);
        // A new database for each case. The cases reuse the same UUIDs and supplier, so a shared
        // one would mix their CFDIs.
        testing::CoreFixture core;
        auto r = lineas_de(core, caso.cfdis);
        ASSERT_TRUE(r.ok()) << r.error();
        // One line for the supplier, however many CFDIs and regions the case has. It exists even
        // when a credit note is all there is, since the screen has to say what was left
        // undeclared.
        ASSERT_EQ(r->size(), 1u);
        const Json got = to_json((*r)[0]);
        // The copy is completed with the values of an ordinary national supplier. emplace leaves a
        // key that is already there as it is, so a value the case names takes precedence over
        // these defaults.
        std::map<std::string, Json> want = caso.want;
        want.emplace("tipo_tercero", "04");
        want.emplace("tipo_operacion", "03");
        want.emplace("rfc_tercero", kProveedor);
        want.emplace("num_cfdi", 1);
        want.emplace("manifiesto", "01");
        want.emplace("region_8", "");
        want.emplace("region_8_supuesta", false);
        want.emplace("no_declarado_por_seccion", Json::array());
        want.emplace("sin_montos", false);
        // Goes over what the line really holds, not over what the case expects, so a figure that
        // should not be there is caught too. The four descriptive texts are skipped, being neither
        // amounts nor named by the cases.
        for (const auto& [k, v] : got.items()) {
            if (k == "nombre" || k == "id_fiscal" || k == "pais" || k == "nacionalidad") continue;
            auto it = want.find(k);
            EXPECT_EQ(v, it == want.end() ? Json(0) : it->second) << k;
        }
        // The other direction: a key misspelt in a case would never be looked up by the loop
        // above, and its expectation would go unchecked.
        for (const auto& [k, v] : want) EXPECT_TRUE(got.contains(k)) << k;
        // The creditable IVA the file declares, less what it could not and with what it set
        // apart, is the VAT report's for the month.
        auto iva = reporte_iva(core.db(), kT, "2025");
        ASSERT_TRUE(iva.ok()) << iva.error();
        // The month is found by name and not by position, because the report covers the year and
        // the case with a February invoice has that month as well.
        auto marzo = std::find_if(iva->begin(), iva->end(), [](const auto& m) { return m.mes == "2025-03"; });
        ASSERT_NE(marzo, iva->end());
        // For purchases of 1000 and a credit note of 1500, the file declares no IVA and 80 stays
        // undeclared, which gives -80: the report's 160 - 240. For the CFDI 3.2 without a usable
        // rate the sections hold nothing, and the 5600 comes from iva_sin_tasa. The report is in
        // cents, so it is rounded to whole pesos before comparing.
        EXPECT_EQ(got["iva_acred_16"].get<int64_t>() + got["iva_acred_rfn"].get<int64_t>() +
                      got["iva_acred_rfs"].get<int64_t>() - got["iva_no_declarado"].get<int64_t>() +
                      got.value("iva_sin_tasa", int64_t{0}),
                  std::llround(marzo->iva_acreditable));
    }
    // A credit note the taxpayer issued is a customer's matter: no supplier line.
    testing::CoreFixture core;
    // Here kT is the issuer and the supplier the receiver, the reverse of the other cases. The
    // result has to be an empty list and not a line of zeros.
    auto issued = lineas_de(core, {{"E1", "Egreso", kT, kProveedor, 100, 116, "MXN", 1, 16, 100}});
    ASSERT_TRUE(issued.ok()) << issued.error();
    EXPECT_TRUE(issued->empty());
}

// Real stamped CFDIs as the reader gives them: a 3.2 states its rate in percent and no base, a
// 3.3 no base in its document's taxes but on its concepts, a 4.0 both. Each is declared at 16 % on the value of its
// acts, none of it outside the tax.
TEST(DiotLinea, RealCfdisOfEachVersionAreDeclaredOnTheValueOfTheirActs) {
    struct Caso {
        std::filesystem::path file;
        const char* receptor;
        const char* periodo;
        int64_t base, iva;
        // Counts the lines whose base had to be derived from IVA and rate. It is 1 for the 3.2 and
        // 0 for the 3.3, whose concepts give the base although its tax lines do not.
        uint32_t calculadas;
    } casos[] = {
        {testing::fixtures_dir() / "sat-peer" / "zip" / "cfdi.xml", "E&Ñ831019M53", "2015-02", 35000, 5600, 1},
        {testing::fixtures_dir() / "cfdi-peer" / "cfdi33-real.xml", "DIM8701081LA", "2018-01", 1709, 273, 0},
        {testing::fixtures_dir() / "cfdi-peer" / "cfdi40-real.xml", "COSC8001137NA", "2025-01", 862, 138, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.file.filename().string());
        testing::CoreFixture core;
        // Goes through the real reader and store instead of the helpers above, so the rates,
        // factors and concept bases are those a user's file would leave. The first receiver's RFC
        // has an ampersand, which XML can state only in escaped form, so its line is found only if
        // the reader has decoded it.
        auto cfdi = parsear_xml_string(testing::read_file(c.file));
        ASSERT_TRUE(cfdi.ok()) << cfdi.error();
        ASSERT_TRUE(store_new_cfdis(core.db(), std::vector<Cfdi>{*cfdi}).ok());
        auto r = diot_lineas(core.db(), c.receptor, c.periodo);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->size(), 1u);
        const DiotLinea& l = (*r)[0];
        // Zero outside the tax is the telling figure: a base derived too low would leave part of
        // the subtotal over, and that remainder would appear in base_no_objeto.
        EXPECT_EQ((std::vector<int64_t>{l.base_16, l.iva_acred_16, l.base_no_objeto, l.base_exento, l.iva_sin_tasa}),
                  (std::vector<int64_t>{c.base, c.iva, 0, 0, 0}));
        EXPECT_EQ(l.bases_calculadas, c.calculadas);
        // These counts are unsigned, so a sum of zero means that none of the three cases of an
        // unread rate or factor occurred.
        EXPECT_EQ(l.lineas_sin_tasa + l.tasa_cero_sin_factor + l.tasa_cero_cfdi_32, 0u);
    }
}

// A CFDI 3.2 as its issuer wrote it: the type as a word, the rate in percent or as a fraction.
std::string cfdi_32(const std::string& uuid, const std::string& tipo, const std::string& subtotal,
                    const std::string& tasa, const std::string& iva, const std::string& total) {
    // The concept repeats the subtotal as its unit price and its amount, with a quantity of 1. The
    // numbers are inserted as text, which lets a case choose between "16", "16.00" and "0.16". The
    // date falls in March 2025, the month the test asks for, and the place of issue is outside the
    // border.
    return R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" version="3.2" fecha="2025-03-10T10:00:00" )"
           R"(tipoDeComprobante=")" +
           tipo + R"(" subTotal=")" + subtotal + R"(" total=")" + total +
           R"(" Moneda="MXN" LugarExpedicion="06000">)"
           R"(<cfdi:Emisor rfc="BBB010101BBB" nombre="Proveedor"/><cfdi:Receptor rfc="AAA010101AAA" nombre="T"/>)"
           R"(<cfdi:Conceptos><cfdi:Concepto cantidad="1" unidad="pieza" descripcion="x" valorUnitario=")" +
           subtotal + R"(" importe=")" + subtotal +
           R"("/></cfdi:Conceptos><cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado impuesto="IVA" tasa=")" + tasa +
           R"(" importe=")" + iva +
           R"("/></cfdi:Traslados></cfdi:Impuestos><cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd="t" UUID=")" +
           uuid + R"("/></cfdi:Complemento></cfdi:Comprobante>)";
}

TEST(DiotLinea, ACfdi32CreditNoteAndARateWrittenAsAFractionAreReadAsMeant) {
    struct Caso {
        const char* name;
        std::vector<std::string> xmls;
        // The first case has refunds: 200 given back on 1000 leaves IVA of 160 - 32 = 128 and, in
        // the VAT report, spending of 1160 - 232 = 928. The other two are the same invoice with
        // its rate written in two ways and must give equal figures.
        int64_t base_16, devoluciones_16, iva_acred_16, base_16_rfn;
        double iva_acreditable, total_egresos;  // the VAT report's
    } casos[] = {
        {"an invoice and a credit note",
         {cfdi_32("A1", "ingreso", "1000.00", "16.00", "160.00", "1160.00"),
          cfdi_32("A2", "egreso", "200.00", "16.00", "32.00", "232.00")},
         1000,
         200,
         128,
         0,
         128,
         928},
        {"16 % written as 0.16",
         {cfdi_32("A1", "ingreso", "1000.00", "0.16", "160.00", "1160.00")},
         1000,
         0,
         160,
         0,
         160,
         1160},
        {"16 % written as 16",
         {cfdi_32("A1", "ingreso", "1000.00", "16", "160.00", "1160.00")},
         1000,
         0,
         160,
         0,
         160,
         1160},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.name);
        testing::CoreFixture core;
        std::vector<Cfdi> cfdis;
        for (const auto& xml : c.xmls) {
            auto cfdi = parsear_xml_string(xml);
            ASSERT_TRUE(cfdi.ok()) << cfdi.error();
            cfdis.push_back(std::move(*cfdi));
        }
        // All the CFDIs of a case are stored in one call, after each has been read, so a document
        // that cannot be parsed fails the case before anything is reported.
        ASSERT_TRUE(store_new_cfdis(core.db(), cfdis).ok());
        auto r = diot_lineas(core.db(), kT, "2025-03");
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->size(), 1u);
        const DiotLinea& l = (*r)[0];
        // The zero northern base and the zero in iva_sin_tasa show that the rate was taken as 16
        // %. A 0.16 divided by 100 once more would be 0.0016, a rate with no section, and the 160
        // of IVA would be set apart.
        EXPECT_EQ((std::vector<int64_t>{l.base_16, l.devoluciones_16, l.iva_acred_16, l.base_16_rfn, l.iva_sin_tasa}),
                  (std::vector<int64_t>{c.base_16, c.devoluciones_16, c.iva_acred_16, c.base_16_rfn, 0}));
        auto iva = reporte_iva(core.db(), kT, "2025");
        ASSERT_TRUE(iva.ok()) << iva.error();
        ASSERT_EQ(iva->size(), 1u);
        // The VAT report is checked from the same database, so that both reports agree that the
        // CFDI with the type "egreso" is subtracted. Its figures keep their cents and are compared
        // as doubles.
        EXPECT_DOUBLE_EQ((*iva)[0].iva_acreditable, c.iva_acreditable);
        EXPECT_DOUBLE_EQ((*iva)[0].total_egresos, c.total_egresos);
    }
}

// A month of several suppliers through the commands, checked field by field against the SAT's
// numbering of the batch layout.
TEST(DiotTxt, AMonthOfSeveralSuppliersFillsTheSatsFieldsOneByOne) {
    testing::CoreFixture core;
    // Changes the issuer of a ready-made CFDI, as the helpers above build them all for one
    // supplier.
    auto de = [](std::string rfc, CasoCfdi c) {
        c.emisor = std::move(rfc);
        return c;
    };
    const std::vector<CasoCfdi> cfdis = {
        de("AAA111111AA1", ingreso("A1", 1900, 2060, {al16(1000), kCero, kExento})),
        de("AAA111111AA1", egreso("A2", 100, 116, {al16(100)})),
        de("BBB222222BB2", ingreso("B1", 1000, 1080, {al8(1000)}, "32000")),
        de("BBB222222BB2", egreso("B2", 100, 108, {al8(100)}, "32000")),
        de("CCC333333CC3", ingreso("C1", 1000, 1080, {al8(1000)}, "86000")),
        de("DDD444444DD4", ingreso("D1", 250, 250)),
        de("EEE555555EE5", ingreso("E1", 1000, 1053.33, {al16(1000), kRetenido})),
        de("FFF666666FF6", egreso("F1", 2000, 2320, {al16(2000)})),
        de("XAXX010101000", ingreso("X1", 100, 116, {al16(100)})),
    };
    for (const auto& c : cfdis) ASSERT_TRUE(testing::store_caso(core.db(), c)) << c.uuid;
    // Stored before the report is asked for, since the operation type is put into the lines at
    // that moment. It shows as field 2 of the national lines, while the public at large keeps
    // "87".
    ASSERT_TRUE(core.call("set_config", {{"key", "diot_tipo_operacion"}, {"value", "06"}}).ok);
    auto lineas = core.call("obtener_diot", {{"rfc", kT}, {"periodo", "2025-03"}});
    ASSERT_TRUE(lineas.ok) << lineas.error;
    // The supplier with only a credit note has nothing the file can carry: the page leaves it
    // out and says why.
    Json declarables = Json::array();
    for (const auto& l : lineas.value) {
        if (!l["sin_montos"].get<bool>()) {
            declarables.push_back(l);
        } else {
            // Seven suppliers go in and six lines are expected. The one left out must be the
            // supplier with a credit note alone, whose 2000 has no purchase to be set against.
            EXPECT_EQ(l["rfc_tercero"], "FFF666666FF6");
        }
    }
    auto txt = core.call("generar_txt_diot", {{"lineas", declarables}});
    ASSERT_TRUE(txt.ok) << txt.error;
    std::vector<std::string> lines;
    const std::string text = txt.value.get<std::string>();
    // Splits on line feeds without a condition in the loop: the last piece is added before the
    // break, as no line feed follows it. A feed at the end of the text would leave an extra empty
    // line and fail the count below.
    for (size_t start = 0, nl;; start = nl + 1) {
        nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
    }
    // The lines come in the order of the suppliers' names ('N ' and the RFC here).
    const std::vector<std::map<int, std::string>> want = {
        // 16 % value 1,000 with 100 returned, creditable IVA 160 - 16, exempt 400, 0 % 500.
        {{1, "04"},
         {2, "06"},
         {3, "AAA111111AA1"},
         {12, "1000"},
         {13, "100"},
         {22, "144"},
         {50, "400"},
         {51, "500"},
         {54, "01"}},
        // Northern border (Ciudad Juárez): value 1,000, 100 returned, IVA 80 - 8.
        {{1, "04"}, {2, "06"}, {3, "BBB222222BB2"}, {8, "1000"}, {9, "100"}, {18, "72"}, {54, "01"}},
        // Southern border (Villahermosa): value 1,000, IVA 80.
        {{1, "04"}, {2, "06"}, {3, "CCC333333CC3"}, {10, "1000"}, {20, "80"}, {54, "01"}},
        // Outside the tax.
        {{1, "04"}, {2, "06"}, {3, "DDD444444DD4"}, {52, "250"}, {54, "01"}},
        // IVA withheld by the taxpayer.
        {{1, "04"}, {2, "06"}, {3, "EEE555555EE5"}, {12, "1000"}, {22, "160"}, {48, "107"}, {54, "01"}},
        // The public at large: type 15, operation 87, the generic RFC.
        {{1, "15"}, {2, "87"}, {3, "XAXX010101000"}, {12, "100"}, {22, "16"}, {54, "01"}},
    };
    // Stops the test when the number of lines differs, because the loop pairs lines and
    // expectations by index.
    ASSERT_EQ(lines.size(), want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
        const auto fields = split_fields(lines[i]);
        ASSERT_EQ(fields.size(), 54u) << lines[i];
        // All 54 fields are gone through, and one that is not listed must be empty. An amount
        // written in a second place is therefore caught as surely as one that is missing.
        for (int n = 1; n <= 54; ++n) {
            auto it = want[i].find(n);
            EXPECT_EQ(fields[n - 1], it == want[i].end() ? "" : it->second) << "line " << i + 1 << ", field " << n;
        }
    }
}

TEST(DiotTxt, NegativeAmountsAreRefusedNamingTheSupplierAndTheField) {
    DiotLinea ok = line("04");
    ok.rfc_tercero = "AAA010101AAA";
    ok.base_16 = 100;
    // With no RFC the message falls back on the name, and with neither, as in the next line, on
    // the position in the list.
    DiotLinea sin_rfc = line("15");
    sin_rfc.nombre = "Mostrador";
    sin_rfc.base_0 = -5;
    DiotLinea anonimo = line("15");
    anonimo.iva_retenido = -1;
    // The amount is negative in a line that is otherwise good and has a positive base_16, so the
    // check has to look at each field and not at a total.
    DiotLinea rfn = ok;
    rfn.base_16_rfn = -100;
    DiotLinea minimo = ok;
    minimo.iva_noacred_exento_import_intang = kMin;
    // Figures the file does not carry may be below zero.
    DiotLinea fuera = ok;
    fuera.total_operaciones = -2320;
    fuera.iva_16 = -1;
    // The case without a name puts two good lines first, which shows that the position in the
    // message counts from 1: the third entry is "línea 3". The field is given by its number in the
    // layout and by its key.
    const std::pair<std::vector<DiotLinea>, std::string> cases[] = {
        {{ok, sin_rfc},
         "No se puede generar el TXT de la DIOT: el proveedor Mostrador tiene un monto negativo (-5) en el campo 51 "
         "(base_0); el SAT solo acepta cifras sin signo."},
        {{ok, ok, anonimo},
         "No se puede generar el TXT de la DIOT: el proveedor sin RFC (línea 3) tiene un monto negativo (-1) en el "
         "campo 48 (iva_retenido); el SAT solo acepta cifras sin signo."},
        {{rfn},
         "No se puede generar el TXT de la DIOT: el proveedor AAA010101AAA tiene un monto negativo (-100) en el "
         "campo 8 (base_16_rfn); el SAT solo acepta cifras sin signo."},
        {{minimo},
         "No se puede generar el TXT de la DIOT: el proveedor AAA010101AAA tiene un monto negativo "
         "(-9223372036854775808) en el campo 46 (iva_noacred_exento_import_intang); el SAT solo acepta cifras sin "
         "signo."},
        {{fuera}, ""},
    };
    for (const auto& [lineas, error] : cases) {
        auto r = diot_txt(lineas);
        // An empty expectation means the text was produced. Its content is left to the layout
        // tests.
        EXPECT_EQ(r.ok() ? "" : r.error(), error);
    }
    // Through the command, as the page meets it.
    testing::CoreFixture core;
    // The good line comes first and is still not returned: one negative amount refuses the whole
    // file rather than leaving a supplier out.
    auto a = core.call("generar_txt_diot", {{"lineas", Json::array({to_json(ok), to_json(rfn)})}});
    EXPECT_EQ(a.error,
              "No se puede generar el TXT de la DIOT: el proveedor AAA010101AAA tiene un monto negativo (-100) en el "
              "campo 8 (base_16_rfn); el SAT solo acepta cifras sin signo.");
}

TEST(DiotLinea, NationalSuppliersCarryTheStoredOperationType) {
    testing::CoreFixture core;
    ASSERT_TRUE(testing::store_caso(core.db(), ingreso("I1", 100, 116, {al16(100)})));
    // The second supplier has the generic RFC, whose operation type does not depend on the
    // setting. It is checked beside the national one each time round.
    CasoCfdi publico = ingreso("X1", 100, 116, {al16(100)});
    publico.emisor = "XAXX010101000";
    ASSERT_TRUE(testing::store_caso(core.db(), publico));
    // None stored, one the settings offer, and any other text.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "03"}, {"06", "06"}, {"85", "85"}, {"03", "03"}, {"", "03"}, {"6", "03"}, {"87", "03"}};
    // The fixture is shared by all the cases and a stored setting stays for the next one, so the
    // case with nothing stored has to come first.
    for (const auto& [stored, want] : cases) {
        SCOPED_TRACE(stored.value_or("(none)"));
        // An empty text is stored as such and is not the same case as no setting, though both end
        // in "03". "6" is not completed to "06", and "87" is not accepted for a national supplier,
        // although the file does use it for the public at large.
        if (stored) {
            ASSERT_TRUE(core.call("set_config", {{"key", "diot_tipo_operacion"}, {"value", *stored}}).ok);
        }
        auto a = core.call("obtener_diot", {{"rfc", kT}, {"periodo", "2025-03"}});
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.value.size(), 2u);
        EXPECT_EQ(a.value[0]["tipo_operacion"], want);  // "N BBB…" before "N XAXX…"
        EXPECT_EQ(a.value[1]["tipo_operacion"], "87");
    }
}

TEST(DiotTxt, LinesAreJoinedByOneLineFeedWithNoneAtTheEnd) {
    DiotLinea a = line("04"), b = line("15");
    a.rfc_tercero = "AAA010101AAA";
    // An empty list gives an empty text and not an error, the same result the command returned for
    // an empty array.
    EXPECT_EQ(*diot_txt({}), "");
    EXPECT_EQ(*diot_txt({a}), diot_txt_line(a));
    // The expected text is built from diot_txt_line, so this checks the joining alone and the
    // content of a line is left to the tests above. With three lines, the next check also covers a
    // feed in the middle of the text.
    EXPECT_EQ(*diot_txt({a, b}), diot_txt_line(a) + "\n" + diot_txt_line(b));
    EXPECT_EQ(diot_txt({a, b, a})->find('\r'), std::string::npos);
}

}  // namespace
}  // namespace dorvex::reports
