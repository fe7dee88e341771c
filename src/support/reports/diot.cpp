#include "support/reports/diot.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "support/reports/rows.h"

namespace dorvex::reports {

namespace {

// The border region of a postal code by its state: 2 the southern border (Campeche, Chiapas,
// Quintana Roo, Tabasco), 1 the northern one (Baja California, Sonora, Chihuahua, Coahuila,
// Nuevo León, Tamaulipas), 0 any other place or no postal code.
// clang-format off
#define DORVEX_REGION(cp)                                                                   \
    "CASE WHEN LENGTH(" cp ") <> 5 THEN 0\n"                                                \
    "     WHEN SUBSTR(" cp ", 1, 2) IN ('24','29','30','77','86') THEN 2\n"                 \
    "     WHEN SUBSTR(" cp ", 1, 2) IN ('21','22','25','26','27','31','32','33',\n"         \
    "          '64','65','66','67','83','84','85','87','88','89') THEN 1\n"                  \
    "     ELSE 0 END"
// clang-format on

// The CFDIs that `rfc` received in the month, and of their IVA lines, summed per supplier in
// cents: every amount in pesos (a CFDI in another currency at its own exchange rate, the
// currency code in any case) rounded to the cent before it is added, so sums are exact and a
// half peso is not lost to binary fractions.
// A received credit note ('Egreso') is no purchase: the bases of its 16 % and 8 % lines are the
// supplier's refunds, and all it carries comes off the month's figures.
// Transferred IVA lines by rate: from 15 % the general section; any other positive rate a border
// section. A line with IVA but no rate was stored before the rate of a CFDI 3.2 was read, and one
// under 1 % when a 3.2 rate written as a fraction was taken for percent: it is set apart ('sin'),
// not declared. Rate 0 by the line's factor: 0 %, exempt, exempt when the factor was not stored
// yet ('ex?', counted), and 0 % when the CFDI states none ('0?', CFDI 3.2, counted). A line that
// states no base (CFDI 3.2, and 3.3 in its document's taxes) takes the bases its concepts state
// at its factor and rate (the first such line of the CFDI), else at a positive rate the base its
// IVA implies. What the concepts hold exempt or at 0 % with no such line among the document's
// taxes (CFDI 3.3 states exempt lines only on its concepts) is a line of its own.
// What the CFDI's subtotal less discount holds beyond the bases of its transferred IVA lines is
// outside the tax, or the base of its rate-0 line that states none; under a peso it is taken for
// rounding between the CFDI's amounts. A CFDI with no transferred IVA line is all outside the tax.
// CFDIs stored before the concepts' bases were kept have none, and are read as before.
// The border region is the place of issue's; a credit note's is that of the CFDIs it relates to,
// else that of the supplier's 8 % purchases of the month when they lie in one region, else its
// own (both counted). Northern by a place outside the border states is counted as assumed.
// A CFDI 3.2 stored with its type as written ("egreso") before the word was read is counted.
// "+estatus" and "+tipo" keep the planner on the receiver index.
constexpr std::string_view kDiot = R"SQL(
WITH sel AS MATERIALIZED (
    SELECT uuid, rfc_emisor, nombre_emisor, tipo,
        CASE WHEN tipo = 'Egreso' THEN -1 ELSE 1 END AS s,
        CASE WHEN UPPER(moneda) NOT IN ('MXN','XXX') AND tipo_cambio > 0 THEN tipo_cambio ELSE 1.0 END AS f,
        total, subtotal - COALESCE(descuento, 0) AS neto,
        )SQL" DORVEX_REGION("lugar_expedicion") R"SQL( AS region
    FROM cfdi
    WHERE rfc_receptor = ?1
      AND +estatus = 'Vigente'
      AND +tipo NOT IN ('Nomina', 'Pago')
      AND STRFTIME('%Y-%m', fecha) = ?2
),
iva AS MATERIALIZED (
    SELECT uuid, rfc_emisor, s, region, id,
        CASE WHEN traslado_retencion = 'Retencion' THEN 'ret'
             WHEN tasa > 0 AND tasa < 0.01 THEN 'sin'
             WHEN tasa >= 0.15 THEN '16'
             WHEN tasa > 0 THEN '8'
             WHEN COALESCE(importe, 0) <> 0 THEN 'sin'
             WHEN tipo_factor = 'Exento' THEN 'ex'
             WHEN tipo_factor IS NULL THEN 'ex?'
             WHEN tipo_factor = '' THEN '0?'
             ELSE '0' END AS banda,
        COALESCE(base_impuesto, 0) = 0 AND conceptos IS NULL AS sin_base,
        ROUND(CASE WHEN COALESCE(base_impuesto, 0) <> 0 THEN base_impuesto
                   WHEN conceptos IS NOT NULL THEN conceptos
                   WHEN tasa > 0 THEN COALESCE(importe, 0) / tasa
                   ELSE 0 END * f * 100) AS base,
        ROUND(COALESCE(importe, 0) * f * 100) AS iva
    FROM (SELECT sel.uuid, sel.rfc_emisor, sel.s, sel.f, sel.region, i.id, i.traslado_retencion, i.tasa, i.importe,
              i.base_impuesto, i.tipo_factor,
              CASE WHEN i.traslado_retencion = 'Traslado' AND COALESCE(i.base_impuesto, 0) = 0 THEN
                  (SELECT NULLIF(SUM(b.base), 0) FROM base_concepto_cfdi b
                   WHERE b.uuid_cfdi = sel.uuid AND b.tipo_factor = i.tipo_factor AND ABS(b.tasa - i.tasa) < 0.000001
                     AND NOT EXISTS (SELECT 1 FROM impuesto_cfdi j
                                     WHERE j.uuid_cfdi = sel.uuid AND j.id < i.id AND j.tipo = 'IVA'
                                       AND j.traslado_retencion = 'Traslado' AND j.tipo_factor = i.tipo_factor
                                       AND ABS(j.tasa - i.tasa) < 0.000001))
              END AS conceptos
          FROM sel
          JOIN impuesto_cfdi i ON i.uuid_cfdi = sel.uuid
          WHERE i.tipo = 'IVA' AND i.traslado_retencion IN ('Traslado', 'Retencion'))
    UNION ALL
    SELECT sel.uuid, sel.rfc_emisor, sel.s, sel.region, NULL,
        CASE WHEN b.tipo_factor = 'Exento' THEN 'ex' ELSE '0' END, 0, ROUND(b.base * sel.f * 100), 0
    FROM sel
    JOIN base_concepto_cfdi b ON b.uuid_cfdi = sel.uuid
    WHERE (b.tipo_factor = 'Exento' OR (b.tipo_factor = 'Tasa' AND b.tasa = 0))
      AND NOT EXISTS (SELECT 1 FROM impuesto_cfdi j
                      WHERE j.uuid_cfdi = sel.uuid AND j.tipo = 'IVA' AND j.traslado_retencion = 'Traslado'
                        AND j.tipo_factor = b.tipo_factor AND ABS(j.tasa - b.tasa) < 0.000001)
),
resto AS MATERIALIZED (
    SELECT d.uuid, d.receptora,
        CASE WHEN d.sin_tasa OR ROUND(sel.neto * sel.f * 100) - d.bases < 100 THEN 0
             ELSE ROUND(sel.neto * sel.f * 100) - d.bases END AS cents
    FROM (SELECT uuid, MAX(banda = 'sin') AS sin_tasa, SUM(base) AS bases,
              MIN(CASE WHEN sin_base AND banda IN ('0', '0?', 'ex', 'ex?') THEN id END) AS receptora
          FROM iva WHERE banda <> 'ret' GROUP BY uuid) d
    JOIN sel ON sel.uuid = d.uuid
),
rel AS (
    SELECT r.uuid_cfdi AS uuid, MIN(c.region = 2) AS todo_sur, MAX(c.region = 2) AS algo_sur,
        MIN(c.region) AS minimo
    FROM cfdi_relacionado r
    JOIN (SELECT uuid, )SQL" DORVEX_REGION("lugar_expedicion") R"SQL( AS region FROM cfdi) c
      ON c.uuid = r.uuid_relacionado
    WHERE r.uuid_cfdi IN (SELECT uuid FROM iva WHERE banda = '8' AND s < 0)
    GROUP BY r.uuid_cfdi
),
mes AS (
    SELECT rfc_emisor, MIN(region = 2) AS todo_sur, MAX(region = 2) AS algo_sur, MIN(region) AS minimo
    FROM iva WHERE banda = '8' AND s > 0
    GROUP BY rfc_emisor
),
lin AS (
    SELECT iva.uuid, iva.rfc_emisor, iva.s, iva.banda, iva.sin_base, iva.iva,
        iva.base + COALESCE(resto.cents, 0) AS base,
        CASE WHEN iva.banda <> '8' OR iva.s > 0 THEN iva.region
             WHEN rel.todo_sur THEN 2 WHEN rel.algo_sur = 0 THEN rel.minimo
             WHEN mes.todo_sur THEN 2 WHEN mes.algo_sur = 0 THEN mes.minimo
             ELSE iva.region END AS region,
        CASE WHEN iva.banda <> '8' OR iva.s > 0 OR rel.todo_sur OR rel.algo_sur = 0 THEN ''
             WHEN mes.todo_sur OR mes.algo_sur = 0 THEN 'mes'
             ELSE 'propia' END AS origen
    FROM iva
    LEFT JOIN rel ON rel.uuid = iva.uuid
    LEFT JOIN mes ON mes.rfc_emisor IS iva.rfc_emisor
    LEFT JOIN resto ON resto.receptora = iva.id
),
cab AS (
    SELECT sel.rfc_emisor, MAX(sel.nombre_emisor) AS nombre, COUNT(sel.uuid) AS num_cfdi,
        SUM(ROUND(sel.total * sel.f * 100) * sel.s) AS total_ops,
        COALESCE(SUM(CASE WHEN resto.uuid IS NULL THEN ROUND(sel.neto * sel.f * 100) * sel.s
                          WHEN resto.receptora IS NULL THEN resto.cents * sel.s
                          ELSE 0 END), 0) AS no_objeto,
        SUM(sel.tipo NOT IN ('Ingreso', 'Egreso', 'Traslado')
            AND LOWER(sel.tipo) IN ('ingreso', 'egreso', 'traslado')) AS tipo_sin_leer
    FROM sel
    LEFT JOIN resto ON resto.uuid = sel.uuid
    GROUP BY sel.rfc_emisor
),
imp AS (
    SELECT rfc_emisor,
        SUM(CASE WHEN banda = '16' AND s > 0 THEN base ELSE 0 END) AS base_16,
        SUM(CASE WHEN banda = '16' AND s < 0 THEN base ELSE 0 END) AS dev_16,
        SUM(CASE WHEN banda = '16' THEN iva * s ELSE 0 END) AS iva_16,
        SUM(CASE WHEN banda = '8' AND region <> 2 AND s > 0 THEN base ELSE 0 END) AS base_rfn,
        SUM(CASE WHEN banda = '8' AND region <> 2 AND s < 0 THEN base ELSE 0 END) AS dev_rfn,
        SUM(CASE WHEN banda = '8' AND region <> 2 THEN iva * s ELSE 0 END) AS iva_rfn,
        SUM(CASE WHEN banda = '8' AND region = 2 AND s > 0 THEN base ELSE 0 END) AS base_rfs,
        SUM(CASE WHEN banda = '8' AND region = 2 AND s < 0 THEN base ELSE 0 END) AS dev_rfs,
        SUM(CASE WHEN banda = '8' AND region = 2 THEN iva * s ELSE 0 END) AS iva_rfs,
        SUM(CASE WHEN banda IN ('0', '0?') THEN base * s ELSE 0 END) AS base_0,
        SUM(CASE WHEN banda IN ('ex', 'ex?') THEN base * s ELSE 0 END) AS base_exento,
        SUM(CASE WHEN banda = 'ret' THEN iva * s ELSE 0 END) AS iva_ret,
        SUM(banda = 'ex?') AS sin_factor,
        SUM(banda = '8' AND region = 0) AS region_supuesta,
        SUM(CASE WHEN banda = 'sin' THEN iva * s ELSE 0 END) AS iva_sin_tasa,
        SUM(banda = 'sin') AS lineas_sin_tasa,
        SUM(banda = '0?') AS cero_cfdi_32,
        SUM(banda IN ('16', '8') AND sin_base) AS bases_calculadas,
        COUNT(DISTINCT CASE WHEN origen = 'mes' THEN uuid END) AS notas_region_mes,
        COUNT(DISTINCT CASE WHEN origen = 'propia' THEN uuid END) AS notas_region_propia
    FROM lin
    GROUP BY rfc_emisor
)
SELECT cab.rfc_emisor, cab.nombre, cab.num_cfdi, cab.total_ops,
    COALESCE(imp.base_16, 0) AS base_16, COALESCE(imp.dev_16, 0) AS dev_16, COALESCE(imp.iva_16, 0) AS iva_16,
    COALESCE(imp.base_rfn, 0) AS base_rfn, COALESCE(imp.dev_rfn, 0) AS dev_rfn, COALESCE(imp.iva_rfn, 0) AS iva_rfn,
    COALESCE(imp.base_rfs, 0) AS base_rfs, COALESCE(imp.dev_rfs, 0) AS dev_rfs, COALESCE(imp.iva_rfs, 0) AS iva_rfs,
    COALESCE(imp.base_0, 0) AS base_0, COALESCE(imp.base_exento, 0) AS base_exento, cab.no_objeto,
    COALESCE(imp.iva_ret, 0) AS iva_ret, COALESCE(imp.sin_factor, 0) AS sin_factor,
    COALESCE(imp.region_supuesta, 0) AS region_supuesta,
    COALESCE(imp.iva_sin_tasa, 0) AS iva_sin_tasa, COALESCE(imp.lineas_sin_tasa, 0) AS lineas_sin_tasa,
    COALESCE(imp.cero_cfdi_32, 0) AS cero_cfdi_32, COALESCE(imp.bases_calculadas, 0) AS bases_calculadas,
    COALESCE(imp.notas_region_mes, 0) AS notas_region_mes,
    COALESCE(imp.notas_region_propia, 0) AS notas_region_propia, cab.tipo_sin_leer
FROM cab
LEFT JOIN imp ON imp.rfc_emisor IS cab.rfc_emisor
ORDER BY cab.nombre
)SQL";
#undef DORVEX_REGION

enum class Kind { Text, U32, I64 };

struct FieldDef {
    std::string_view name;
    Kind kind;
    std::string DiotLinea::*text;
    uint32_t DiotLinea::*u32;
    int64_t DiotLinea::*i64;
};

#define DORVEX_TEXT(f) \
    FieldDef { #f, Kind::Text, &DiotLinea::f, nullptr, nullptr }
#define DORVEX_U32(f) \
    FieldDef { #f, Kind::U32, nullptr, &DiotLinea::f, nullptr }
#define DORVEX_I64(f) \
    FieldDef { #f, Kind::I64, nullptr, nullptr, &DiotLinea::f }
const FieldDef kFields[] = {
    DORVEX_TEXT(tipo_tercero),
    DORVEX_TEXT(tipo_operacion),
    DORVEX_TEXT(rfc_tercero),
    DORVEX_TEXT(id_fiscal),
    DORVEX_TEXT(nombre),
    DORVEX_TEXT(pais),
    DORVEX_TEXT(nacionalidad),
    DORVEX_U32(num_cfdi),
    DORVEX_I64(total_operaciones),
    DORVEX_I64(base_16),
    DORVEX_I64(base_16_rfn),
    DORVEX_I64(base_16_rfs),
    DORVEX_I64(base_16_import_tang),
    DORVEX_I64(base_16_import_intang),
    DORVEX_I64(devoluciones_rfn),
    DORVEX_I64(devoluciones_rfs),
    DORVEX_I64(devoluciones_16),
    DORVEX_I64(base_0),
    DORVEX_I64(base_exento),
    DORVEX_I64(base_import_exento),
    DORVEX_I64(base_no_objeto),
    DORVEX_I64(base_no_objeto_sin_est),
    DORVEX_I64(iva_acred_rfn),
    DORVEX_I64(iva_acred_rfs),
    DORVEX_I64(iva_acred_16),
    DORVEX_I64(iva_acred_import_tang),
    DORVEX_I64(iva_acred_import_intang),
    DORVEX_I64(iva_prop_rfn),
    DORVEX_I64(iva_prop_rfs),
    DORVEX_I64(iva_prop_16),
    DORVEX_I64(iva_prop_import_tang),
    DORVEX_I64(iva_prop_import_intang),
    DORVEX_I64(iva_noacred_prop_rfn),
    DORVEX_I64(iva_noacred_prop_rfs),
    DORVEX_I64(iva_noacred_prop_16),
    DORVEX_I64(iva_noacred_prop_import_tang),
    DORVEX_I64(iva_noacred_prop_import_intang),
    DORVEX_I64(iva_noacred_req_rfn),
    DORVEX_I64(iva_noacred_req_rfs),
    DORVEX_I64(iva_noacred_req_16),
    DORVEX_I64(iva_noacred_req_import_tang),
    DORVEX_I64(iva_noacred_req_import_intang),
    DORVEX_I64(iva_noacred_exento_rfn),
    DORVEX_I64(iva_noacred_exento_rfs),
    DORVEX_I64(iva_noacred_exento_16),
    DORVEX_I64(iva_noacred_exento_import_tang),
    DORVEX_I64(iva_noacred_exento_import_intang),
    DORVEX_I64(iva_retenido),
    DORVEX_TEXT(manifiesto),
    DORVEX_I64(iva_16),
    DORVEX_I64(iva_8),
    DORVEX_I64(iva_0),
    DORVEX_I64(iva_exento),
};
#undef DORVEX_TEXT
#undef DORVEX_U32
#undef DORVEX_I64
constexpr size_t kFieldCount = 53;
static_assert(std::size(kFields) == kFieldCount);

Error invalid_type(const Json& found, std::string_view expected) {
    return fail("invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

Status set_field(DiotLinea& l, const FieldDef& f, const Json& v) {
    switch (f.kind) {
        case Kind::Text:
            if (!v.is_string()) return invalid_type(v, "a string");
            l.*f.text = v.get_ref<const std::string&>();
            return ok_status();
        case Kind::U32:
            if (!v.is_number_integer()) return invalid_type(v, "u32");
            if (v.is_number_unsigned()
                    ? v.get<uint64_t>() > std::numeric_limits<uint32_t>::max()
                    : v.get<int64_t>() < 0 || v.get<int64_t>() > std::numeric_limits<uint32_t>::max())
                return fail("invalid value: " + describe_json(v) + ", expected u32");
            l.*f.u32 = static_cast<uint32_t>(v.get<int64_t>());
            return ok_status();
        case Kind::I64:
            if (!v.is_number_integer()) return invalid_type(v, "i64");
            // A positive number is held unsigned by the reader: past the signed range it is refused.
            if (v.is_number_unsigned() &&
                v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return fail("invalid value: " + describe_json(v) + ", expected i64");
            l.*f.i64 = v.get<int64_t>();
            return ok_status();
    }
    return ok_status();
}

// Whether any amount of the line goes into the file (defined with the file's layout).
bool has_file_amounts(const DiotLinea& l);

// A text field goes into the file as written, except the characters that would end a field or
// a line there: a "|", CR or LF becomes a space.
void put_text(std::string& out, std::string_view s) {
    for (char ch : s) out.push_back(ch == '|' || ch == '\r' || ch == '\n' ? ' ' : ch);
}

// Zero is written as the empty field.
void put_amount(std::string& out, int64_t v) {
    if (v != 0) out += std::to_string(v);
}

}  // namespace

int64_t saturating_sum(int64_t a, int64_t b, int64_t c) {
    __int128 s = static_cast<__int128>(a) + b + c;
    if (s > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (s < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(s);
}

Json to_json(const DiotLinea& l) {
    Json j = Json::object();
    for (const auto& f : kFields) {
        switch (f.kind) {
            case Kind::Text:
                j[std::string(f.name)] = l.*f.text;
                break;
            case Kind::U32:
                j[std::string(f.name)] = l.*f.u32;
                break;
            case Kind::I64:
                j[std::string(f.name)] = l.*f.i64;
                break;
        }
    }
    j["region_8"] = l.region_8;
    j["region_8_supuesta"] = l.region_8_supuesta;
    j["devoluciones_no_declaradas"] = l.devoluciones_no_declaradas;
    j["iva_no_declarado"] = l.iva_no_declarado;
    j["valor_no_declarado"] = l.valor_no_declarado;
    j["retencion_no_declarada"] = l.retencion_no_declarada;
    j["tasa_cero_sin_factor"] = l.tasa_cero_sin_factor;
    Json secciones = Json::array();
    for (const auto& nd : l.no_declarado_por_seccion)
        secciones.push_back(Json{{"seccion", nd.seccion},
                                 {"valor", nd.valor},
                                 {"devoluciones", nd.devoluciones},
                                 {"devoluciones_no_declaradas", nd.devoluciones_no_declaradas},
                                 {"iva_no_declarado", nd.iva_no_declarado}});
    j["no_declarado_por_seccion"] = std::move(secciones);
    j["iva_sin_tasa"] = l.iva_sin_tasa;
    j["lineas_sin_tasa"] = l.lineas_sin_tasa;
    j["tasa_cero_cfdi_32"] = l.tasa_cero_cfdi_32;
    j["bases_calculadas"] = l.bases_calculadas;
    j["notas_region_mes"] = l.notas_region_mes;
    j["notas_region_propia"] = l.notas_region_propia;
    j["cfdi_32_sin_tipo"] = l.cfdi_32_sin_tipo;
    j["sin_montos"] = !has_file_amounts(l);
    return j;
}

Result<DiotLinea> diot_linea_from_json(const Json& value) {
    DiotLinea l;
    if (value.is_array()) {
        const auto& arr = value.get_ref<const Json::array_t&>();
        // The values are read in order: a wrong type is met before a wrong length.
        for (size_t i = 0; i < kFieldCount && i < arr.size(); ++i)
            if (auto r = set_field(l, kFields[i], arr[i]); !r) return r.take_error();
        if (arr.size() < kFieldCount)
            return fail("invalid length " + std::to_string(arr.size()) +
                        ", expected struct DiotLinea with 53 elements");
        if (arr.size() > kFieldCount)
            return fail("invalid length " + std::to_string(arr.size()) + ", expected fewer elements in array");
        return l;
    }
    if (!value.is_object()) return invalid_type(value, "struct DiotLinea");
    bool seen[kFieldCount] = {};
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (size_t i = 0; i < kFieldCount; ++i) {
            if (it.key() != kFields[i].name) continue;
            if (auto r = set_field(l, kFields[i], it.value()); !r) return r.take_error();
            seen[i] = true;
            break;
        }
    }
    for (size_t i = 0; i < kFieldCount; ++i)
        if (!seen[i]) return fail("missing field `" + std::string(kFields[i].name) + "`");
    return l;
}

std::string tipo_operacion_nacional(const std::optional<std::string>& setting) {
    // The types the settings screen offers for a national supplier.
    if (setting && (*setting == "03" || *setting == "06" || *setting == "85")) return *setting;
    return "03";
}

namespace {

// A sum of cents in whole pesos, halves away from zero, held at the 64-bit limits.
int64_t pesos(double cents) {
    double p = std::round(cents / 100.0);
    if (std::isnan(p)) return 0;
    if (p >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (p <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(p);
}

// What the file can carry of a figure that may be below zero: the figure or 0; the rest is
// added to `left_out`.
int64_t declarable(int64_t v, int64_t& left_out) {
    if (v >= 0) return v;
    left_out =
        saturating_sum(left_out, v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -v);
    return 0;
}

// One rate section: the value of the acts paid, their refunds (never more than that value in
// the file) and the IVA net of what the credit notes gave back (never below zero in the file).
// What the section could not declare is noted on the line under its name.
struct Seccion {
    double base = 0, dev = 0, iva = 0;
};
void declare(const char* nombre, const Seccion& s, int64_t& base, int64_t& dev, int64_t& iva, DiotLinea& l) {
    base = declarable(pesos(s.base), l.valor_no_declarado);
    int64_t refunds = declarable(pesos(s.dev), l.valor_no_declarado);
    dev = std::min(refunds, base);
    const int64_t iva_antes = l.iva_no_declarado;
    iva = declarable(pesos(s.iva), l.iva_no_declarado);
    NoDeclaradoSeccion nd{nombre, base, refunds, refunds - dev, l.iva_no_declarado - iva_antes};
    l.devoluciones_no_declaradas = saturating_sum(l.devoluciones_no_declaradas, nd.devoluciones_no_declaradas);
    if (nd.devoluciones_no_declaradas != 0 || nd.iva_no_declarado != 0)
        l.no_declarado_por_seccion.push_back(std::move(nd));
}

uint32_t count_of(int64_t n) { return static_cast<uint32_t>(std::clamp<int64_t>(n, 0, UINT32_MAX)); }

}  // namespace

Result<std::vector<DiotLinea>> read_diot_lineas(Statement& st, const std::string& tipo_operacion) {
    return read_all<DiotLinea>(st, [&](Statement& s) -> Result<DiotLinea> {
        DiotLinea l;
        int64_t num = 0, sin_factor = 0, supuesta = 0, sin_tasa = 0, cero_32 = 0, calculadas = 0, del_mes = 0,
                propia = 0, sin_tipo = 0;
        double total = 0, base_0 = 0, exento = 0, no_objeto = 0, ret = 0, iva_sin_tasa = 0;
        Seccion g, n, sur;
        RowReader row(s);
        row.text(0, l.rfc_tercero)
            .text(1, l.nombre)
            .i64(2, num)
            .real(3, total)
            .real(4, g.base)
            .real(5, g.dev)
            .real(6, g.iva)
            .real(7, n.base)
            .real(8, n.dev)
            .real(9, n.iva)
            .real(10, sur.base)
            .real(11, sur.dev)
            .real(12, sur.iva)
            .real(13, base_0)
            .real(14, exento)
            .real(15, no_objeto)
            .real(16, ret)
            .i64(17, sin_factor)
            .i64(18, supuesta)
            .real(19, iva_sin_tasa)
            .i64(20, sin_tasa)
            .i64(21, cero_32)
            .i64(22, calculadas)
            .i64(23, del_mes)
            .i64(24, propia)
            .i64(25, sin_tipo);
        if (auto ok = row.status(); !ok) return ok.take_error();
        const std::string& rfc = l.rfc_tercero;
        bool global = rfc.empty() || rfc == "XAXX010101000" || rfc == "XEXX010101000";
        l.tipo_tercero = global ? "15" : "04";
        l.tipo_operacion = global ? "87" : tipo_operacion;
        l.num_cfdi = static_cast<uint32_t>(static_cast<uint64_t>(num));
        l.total_operaciones = pesos(total);
        declare("16", g, l.base_16, l.devoluciones_16, l.iva_acred_16, l);
        declare("rfn", n, l.base_16_rfn, l.devoluciones_rfn, l.iva_acred_rfn, l);
        declare("rfs", sur, l.base_16_rfs, l.devoluciones_rfs, l.iva_acred_rfs, l);
        l.base_0 = declarable(pesos(base_0), l.valor_no_declarado);
        l.base_exento = declarable(pesos(exento), l.valor_no_declarado);
        l.base_no_objeto = declarable(pesos(no_objeto), l.valor_no_declarado);
        l.iva_retenido = declarable(pesos(ret), l.retencion_no_declarada);
        l.manifiesto = "01";
        l.iva_16 = l.iva_acred_16;
        l.iva_8 = saturating_sum(l.iva_acred_rfn, l.iva_acred_rfs);
        l.iva_0 = l.base_0;
        l.iva_exento = l.base_exento;
        const bool en_norte = n.base != 0 || n.dev != 0 || n.iva != 0;
        const bool en_sur = sur.base != 0 || sur.dev != 0 || sur.iva != 0;
        l.region_8 = en_norte && en_sur ? "norte y sur" : en_norte ? "norte" : en_sur ? "sur" : "";
        l.region_8_supuesta = supuesta > 0;
        l.tasa_cero_sin_factor = count_of(sin_factor);
        l.iva_sin_tasa = pesos(iva_sin_tasa);
        l.lineas_sin_tasa = count_of(sin_tasa);
        l.tasa_cero_cfdi_32 = count_of(cero_32);
        l.bases_calculadas = count_of(calculadas);
        l.notas_region_mes = count_of(del_mes);
        l.notas_region_propia = count_of(propia);
        l.cfdi_32_sin_tipo = count_of(sin_tipo);
        return l;
    });
}

Result<std::vector<DiotLinea>> diot_lineas(sqlite3* db, const std::string& rfc, const std::string& periodo,
                                           const std::string& tipo_operacion) {
    auto st = prepare_args(db, kDiot, rfc, periodo);
    if (!st) return st.take_error();
    return read_diot_lineas(*st, tipo_operacion);
}

namespace {

// Fields 8 to 53 of the SAT's batch layout for 2025 onwards, in file order; a field the line
// has no figure for stays empty. Each rate section (northern border, southern border, 16 %,
// imports of goods, imports of intangibles and services) gives the value of the acts paid and
// its refunds, discounts and rebates; then the creditable IVA of each section, only of taxed
// acts or under a proportion; then the non-creditable IVA of each section by reason
// (proportion, missing requirements, exempt acts, acts outside the tax); then the IVA withheld
// and the exempt, 0 % and non-taxable acts.
using Amount = int64_t DiotLinea::*;
constexpr Amount kLayout[] = {
    &DiotLinea::base_16_rfn,
    &DiotLinea::devoluciones_rfn,
    &DiotLinea::base_16_rfs,
    &DiotLinea::devoluciones_rfs,
    &DiotLinea::base_16,
    &DiotLinea::devoluciones_16,
    &DiotLinea::base_16_import_tang,
    nullptr,
    &DiotLinea::base_16_import_intang,
    nullptr,
    &DiotLinea::iva_acred_rfn,
    &DiotLinea::iva_prop_rfn,
    &DiotLinea::iva_acred_rfs,
    &DiotLinea::iva_prop_rfs,
    &DiotLinea::iva_acred_16,
    &DiotLinea::iva_prop_16,
    &DiotLinea::iva_acred_import_tang,
    &DiotLinea::iva_prop_import_tang,
    &DiotLinea::iva_acred_import_intang,
    &DiotLinea::iva_prop_import_intang,
    &DiotLinea::iva_noacred_prop_rfn,
    &DiotLinea::iva_noacred_req_rfn,
    &DiotLinea::iva_noacred_exento_rfn,
    nullptr,
    &DiotLinea::iva_noacred_prop_rfs,
    &DiotLinea::iva_noacred_req_rfs,
    &DiotLinea::iva_noacred_exento_rfs,
    nullptr,
    &DiotLinea::iva_noacred_prop_16,
    &DiotLinea::iva_noacred_req_16,
    &DiotLinea::iva_noacred_exento_16,
    nullptr,
    &DiotLinea::iva_noacred_prop_import_tang,
    &DiotLinea::iva_noacred_req_import_tang,
    &DiotLinea::iva_noacred_exento_import_tang,
    nullptr,
    &DiotLinea::iva_noacred_prop_import_intang,
    &DiotLinea::iva_noacred_req_import_intang,
    &DiotLinea::iva_noacred_exento_import_intang,
    nullptr,
    &DiotLinea::iva_retenido,
    &DiotLinea::base_import_exento,
    &DiotLinea::base_exento,
    &DiotLinea::base_0,
    &DiotLinea::base_no_objeto,
    &DiotLinea::base_no_objeto_sin_est,
};
static_assert(std::size(kLayout) == 46);

bool has_file_amounts(const DiotLinea& l) {
    for (Amount a : kLayout)
        if (a && l.*a != 0) return true;
    return false;
}

std::string_view amount_name(Amount a) {
    for (const auto& f : kFields)
        if (f.i64 == a) return f.name;
    return {};
}

}  // namespace

std::string diot_txt_line(const DiotLinea& l) {
    std::string out;
    out.reserve(128);
    put_text(out, l.tipo_tercero);
    out += '|';
    put_text(out, l.tipo_operacion);
    out += '|';
    if (l.tipo_tercero == "05") {
        out += '|';
        for (const std::string* s : {&l.id_fiscal, &l.nombre, &l.pais, &l.nacionalidad}) {
            put_text(out, *s);
            out += '|';
        }
    } else {
        // Operations with the public at large are declared under the generic RFC.
        put_text(out, l.tipo_tercero == "15" ? std::string_view("XAXX010101000") : std::string_view(l.rfc_tercero));
        out += "|||||";
    }
    for (Amount a : kLayout) {
        if (a) put_amount(out, l.*a);
        out += '|';
    }
    put_text(out, l.manifiesto);
    return out;
}

Result<std::string> diot_txt(const std::vector<DiotLinea>& lineas) {
    std::string out;
    out.reserve(lineas.size() * 128);
    for (size_t i = 0; i < lineas.size(); ++i) {
        const DiotLinea& l = lineas[i];
        for (size_t k = 0; k < std::size(kLayout); ++k) {
            if (!kLayout[k] || l.*kLayout[k] >= 0) continue;
            const std::string quien = !l.rfc_tercero.empty() ? l.rfc_tercero
                                      : !l.nombre.empty()    ? l.nombre
                                                             : "sin RFC (línea " + std::to_string(i + 1) + ")";
            return fail("No se puede generar el TXT de la DIOT: el proveedor " + quien + " tiene un monto negativo (" +
                        std::to_string(l.*kLayout[k]) + ") en el campo " + std::to_string(k + 8) + " (" +
                        std::string(amount_name(kLayout[k])) + "); el SAT solo acepta cifras sin signo.");
        }
        if (i) out += '\n';
        out += diot_txt_line(l);
    }
    return out;
}

}  // namespace dorvex::reports
