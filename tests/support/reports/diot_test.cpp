// DiotLinea: its fields and JSON form both ways, its row reading, and the batch file's lines.
#include "support/reports/diot.h"

#include <gtest/gtest.h>

#include <limits>

#include "../../test_support.h"

namespace dorvex::reports {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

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
    for (const auto& k : kKeys) {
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

TEST(DiotLinea, WritesAndReadsTheFiftyThreeFieldsInOrder) {
    Json j = numbered_line();
    auto l = diot_linea_from_json(j);
    ASSERT_TRUE(l.ok()) << l.error();
    Json back = to_json(*l);
    std::vector<std::string> keys;
    for (const auto& [k, v] : back.items()) keys.push_back(k);
    EXPECT_EQ(keys, kKeys);
    EXPECT_EQ(back, j);
    EXPECT_TRUE(back["num_cfdi"].is_number_integer());
    // The array form: the same values in field order.
    Json arr = Json::array();
    for (const auto& k : kKeys) arr.push_back(j[k]);
    auto from_array = diot_linea_from_json(arr);
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(*from_array, *l);
}

TEST(DiotLinea, DecodingRefusesWhatTheFileCannotCarry) {
    auto with = [](const std::string& key, Json v) {
        Json j = numbered_line();
        j[key] = std::move(v);
        return j;
    };
    Json lacking = numbered_line();
    lacking.erase("manifiesto");
    Json extra = numbered_line();
    extra["otro"] = Json::array({1, "x"});
    Json arr52 = Json::array(), arr54 = Json::array();
    for (const auto& k : kKeys) arr52.push_back(numbered_line()[k]);
    arr54 = arr52;
    arr52.erase(arr52.end() - 1);
    arr54.push_back(0);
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
    for (const auto& c : cases) {
        auto r = diot_linea_from_json(c.value);
        if (!c.error)
            EXPECT_TRUE(r.ok()) << c.value.dump() << ": " << r.error();
        else
            EXPECT_EQ(r.ok() ? "(accepted)" : r.error(), c.error) << c.value.dump();
    }
}

TEST(DiotLinea, TheCommandWrapsARefusalInTheBridgesText) {
    testing::CoreFixture core;
    Json bad = numbered_line();
    bad.erase("pais");
    auto a = core.call("generar_txt_diot", {{"lineas", Json::array({numbered_line(), bad})}});
    EXPECT_EQ(a.error, "invalid args `lineas` for command `generar_txt_diot`: missing field `pais`");
    a = core.call("generar_txt_diot", {{"lineas", Json::object()}});
    EXPECT_EQ(a.error, "invalid args `lineas` for command `generar_txt_diot`: invalid type: map, expected a sequence");
    a = core.call("generar_txt_diot", {{"lineas", Json::array()}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, "");
}

TEST(DiotLinea, RowsAreReadStrictlyInTheirOrder) {
    auto db = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.ok());
    auto read = [&](const std::string& cols) {
        auto st = Statement::prepare(db->get(), "SELECT " + cols);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        return read_diot_lineas(*st);
    };
    const std::string names[] = {"rfc_emisor", "nombre",  "num_cfdi",   "total_ops", "iva_16", "iva_8",
                                 "iva_0",      "iva_ret", "iva_exento", "base_16",   "base_8", "base_0"};
    auto row = [&](std::vector<std::string> v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i] + " AS " + names[i];
        return s;
    };
    auto ok = read(row({"'XEXX010101000'", "'N'", "4294967298", "7", "1", "2", "3", "4", "5", "6", "8", "9"}));
    ASSERT_TRUE(ok.ok()) << ok.error();
    const DiotLinea& l = (*ok)[0];
    EXPECT_EQ(l.tipo_tercero, "15");
    EXPECT_EQ(l.tipo_operacion, "87");
    EXPECT_EQ(l.rfc_tercero, "XEXX010101000");
    EXPECT_EQ(l.num_cfdi, 2u);  // the count's low 32 bits
    EXPECT_EQ(l.total_operaciones, 7);
    EXPECT_EQ(l.base_16, 6 + 8);
    EXPECT_EQ(l.iva_acred_16, 1 + 2);
    EXPECT_EQ(l.base_0, 9);
    EXPECT_EQ(l.base_exento, 5);
    EXPECT_EQ(l.iva_exento, 5);
    EXPECT_EQ(l.iva_retenido, 4);
    EXPECT_EQ((std::vector<int64_t>{l.iva_16, l.iva_8, l.iva_0}), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(l.manifiesto, "1");

    // Columns 4 to 11 are read before the name and the count: a REAL there is met first.
    auto bad = read(row({"'R'", "NULL", "1", "2", "1", "2.5", "3", "4", "5", "6", "8", "9"}));
    EXPECT_EQ(bad.error(), "Invalid column type Real at index: 5, name: iva_8");
    bad = read(row({"'R'", "NULL", "1", "2", "1", "2", "3", "4", "5", "6", "8", "9"}));
    EXPECT_EQ(bad.error(), "Invalid column type Null at index: 1, name: nombre");
    bad = read(row({"'R'", "'N'", "1", "2.0", "1", "2", "3", "4", "5", "6", "8", "9"}));
    EXPECT_EQ(bad.error(), "Invalid column type Real at index: 3, name: total_ops");
    // Sums that pass the 64-bit limits are held at them.
    auto big = read(row({"'R'", "'N'", "1", "2", "9223372036854775807", "9223372036854775807", "0", "0", "0",
                         "-9223372036854775808", "-1", "0"}));
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ((*big)[0].iva_acred_16, kMax);
    EXPECT_EQ((*big)[0].base_16, kMin);
}

TEST(DiotLinea, AmountsPastTheLimitsSaturateThroughTheCommand) {
    testing::CoreFixture core;
    // "1e308" is a readable amount: each rounded band sum is held at the limit by the engine, and
    // the 16 % and 8 % bands together must not overflow.
    ASSERT_TRUE(
        exec_batch(core.db(),
                   "INSERT INTO cfdi (uuid, tipo, fecha, rfc_emisor, nombre_emisor, rfc_receptor, subtotal, total)"
                   " VALUES ('G1', 'Ingreso', '2024-05-01T00:00:00', 'GRA010101GRA', 'Grande', 'REC', 1, 1);"
                   "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa, importe, base_impuesto)"
                   " VALUES ('G1','IVA','Traslado',0.16,1e308,1e308), ('G1','IVA','Traslado',0.08,1e308,1e308);")
            .ok());
    auto a = core.call("obtener_diot", {{"rfc", "REC"}, {"periodo", "2024-05"}});
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.value.size(), 1u);
    EXPECT_EQ(a.value[0]["iva_16"], kMax);
    EXPECT_EQ(a.value[0]["iva_8"], kMax);
    EXPECT_EQ(a.value[0]["iva_acred_16"], kMax);
    EXPECT_EQ(a.value[0]["base_16"], kMax);
    auto txt = core.call("generar_txt_diot", {{"lineas", a.value}});
    ASSERT_TRUE(txt.ok) << txt.error;
    EXPECT_EQ(txt.value,
              "04|03|GRA010101GRA|||||||9223372036854775807|||||||||||||9223372036854775807"
              "|||||||||||||||||||||||||||||||1");
}

DiotLinea line(std::string tipo_tercero) {
    DiotLinea l;
    l.tipo_tercero = std::move(tipo_tercero);
    l.tipo_operacion = l.tipo_tercero == "15" ? "87" : "03";
    l.manifiesto = "1";
    return l;
}

TEST(DiotTxt, LinesFollowTheBatchLayout) {
    DiotLinea golden = line("15");
    golden.base_16 = 1500;
    golden.base_exento = 300;
    golden.iva_acred_16 = 200;
    golden.num_cfdi = 7;
    golden.total_operaciones = 999;
    golden.iva_16 = 160;
    golden.iva_exento = 300;
    const std::string golden_txt = "15|87||||||||1500|||||||300||||||200|||||||||||||||||||||||||||||||1";

    DiotLinea national = golden;
    national.tipo_tercero = "04";
    national.tipo_operacion = "03";
    national.rfc_tercero = "AAA010101AAA";
    DiotLinea global_rfc = golden;
    global_rfc.rfc_tercero = "XAXX010101000";
    DiotLinea foreign = line("05");
    foreign.rfc_tercero = "NOESCRITO";
    foreign.id_fiscal = "TAX-1";
    foreign.nombre = "Foreign Ltd";
    foreign.pais = "US";
    foreign.nacionalidad = "Estadounidense";
    DiotLinea cancels = line("04");
    cancels.base_16 = 100;
    cancels.base_16_rfn = -100;
    cancels.base_0 = -5;
    DiotLinea withheld = line("04");
    withheld.iva_retenido = 16;
    withheld.manifiesto = "";
    DiotLinea extremes = line("04");
    extremes.base_16 = kMax;
    extremes.base_16_rfn = 1;
    extremes.iva_acred_16 = kMin;
    extremes.iva_acred_rfn = -1;
    extremes.base_0 = kMin;
    extremes.iva_noacred_exento_import_intang = kMax;
    // A "|", CR or LF inside a text field would shift the portal's fields or lines.
    DiotLinea pipes = line("05");
    pipes.id_fiscal = "ID|1";
    pipes.nombre = "Uno\r\nDos";
    pipes.nacionalidad = "x\ny";
    DiotLinea pipes_rfc = line("04");
    pipes_rfc.rfc_tercero = "AAA|010101";
    pipes_rfc.manifiesto = "1|";

    const std::pair<DiotLinea, std::string> cases[] = {
        {golden, golden_txt},
        {national, "04|03|AAA010101AAA|||||||1500|||||||300||||||200|||||||||||||||||||||||||||||||1"},
        {global_rfc, golden_txt},
        {foreign, "05|03||TAX-1|Foreign Ltd|US|Estadounidense|||||||||||||||||||||||||||||||||||||||||||||||1"},
        {cancels, "04|03||||||-100||||||||-5||||||||||||||||||||||||||||||||||||||1"},
        {withheld, "04|03||||||||||||||||||||||||||||||||||||||||||||16||||||||"},
        {extremes,
         "04|03||||||1||9223372036854775807||||||-9223372036854775808|||||-1||-9223372036854775808||||||||"
         "||||||||||||||9223372036854775807|||||||||1"},
        {pipes, "05|03||ID 1|Uno  Dos||x y|||||||||||||||||||||||||||||||||||||||||||||||1"},
        {pipes_rfc, "04|03|AAA 010101|||||||||||||||||||||||||||||||||||||||||||||||||||1 "},
    };
    for (const auto& [l, want] : cases) {
        std::string got = diot_txt_line(l);
        EXPECT_EQ(got, want);
        EXPECT_EQ(std::count(got.begin(), got.end(), '|'), 53) << got;
    }
}

TEST(DiotTxt, LinesAreJoinedByOneLineFeedWithNoneAtTheEnd) {
    DiotLinea a = line("04"), b = line("15");
    a.rfc_tercero = "AAA010101AAA";
    EXPECT_EQ(diot_txt({}), "");
    EXPECT_EQ(diot_txt({a}), diot_txt_line(a));
    EXPECT_EQ(diot_txt({a, b}), diot_txt_line(a) + "\n" + diot_txt_line(b));
    EXPECT_EQ(diot_txt({a, b, a}).find('\r'), std::string::npos);
}

}  // namespace
}  // namespace dorvex::reports
