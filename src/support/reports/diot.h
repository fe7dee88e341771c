// The DIOT: one line per supplier of the CFDIs a taxpayer received in a month, and the SAT's
// pipe-separated batch file built from those lines. The caller of diot_lineas holds the
// AppState lock for the whole call; the batch file needs no lock.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/db/db.h"
#include "support/json/json.h"
#include "support/result.h"

namespace dorvex::reports {

// What one rate section of a line ("16", "rfn" or "rfs") could not declare, in whole pesos: the
// refunds past the value of its acts and the IVA given back past the IVA of its acts, beside
// that value and all the section's refunds.
struct NoDeclaradoSeccion {
    std::string seccion;
    int64_t valor = 0;
    int64_t devoluciones = 0;
    int64_t devoluciones_no_declaradas = 0;
    int64_t iva_no_declarado = 0;
    bool operator==(const NoDeclaradoSeccion&) const = default;
};

// One DIOT supplier line, 53 fields in declaration order. Amounts are whole pesos.
struct DiotLinea {
    std::string tipo_tercero;
    std::string tipo_operacion;
    std::string rfc_tercero;
    std::string id_fiscal;
    std::string nombre;
    std::string pais;
    std::string nacionalidad;
    uint32_t num_cfdi = 0;
    int64_t total_operaciones = 0;
    int64_t base_16 = 0;
    int64_t base_16_rfn = 0;
    int64_t base_16_rfs = 0;
    int64_t base_16_import_tang = 0;
    int64_t base_16_import_intang = 0;
    int64_t devoluciones_rfn = 0;
    int64_t devoluciones_rfs = 0;
    int64_t devoluciones_16 = 0;
    int64_t base_0 = 0;
    int64_t base_exento = 0;
    int64_t base_import_exento = 0;
    int64_t base_no_objeto = 0;
    int64_t base_no_objeto_sin_est = 0;
    int64_t iva_acred_rfn = 0;
    int64_t iva_acred_rfs = 0;
    int64_t iva_acred_16 = 0;
    int64_t iva_acred_import_tang = 0;
    int64_t iva_acred_import_intang = 0;
    int64_t iva_prop_rfn = 0;
    int64_t iva_prop_rfs = 0;
    int64_t iva_prop_16 = 0;
    int64_t iva_prop_import_tang = 0;
    int64_t iva_prop_import_intang = 0;
    int64_t iva_noacred_prop_rfn = 0;
    int64_t iva_noacred_prop_rfs = 0;
    int64_t iva_noacred_prop_16 = 0;
    int64_t iva_noacred_prop_import_tang = 0;
    int64_t iva_noacred_prop_import_intang = 0;
    int64_t iva_noacred_req_rfn = 0;
    int64_t iva_noacred_req_rfs = 0;
    int64_t iva_noacred_req_16 = 0;
    int64_t iva_noacred_req_import_tang = 0;
    int64_t iva_noacred_req_import_intang = 0;
    int64_t iva_noacred_exento_rfn = 0;
    int64_t iva_noacred_exento_rfs = 0;
    int64_t iva_noacred_exento_16 = 0;
    int64_t iva_noacred_exento_import_tang = 0;
    int64_t iva_noacred_exento_import_intang = 0;
    int64_t iva_retenido = 0;
    std::string manifiesto;
    int64_t iva_16 = 0;
    int64_t iva_8 = 0;
    int64_t iva_0 = 0;
    int64_t iva_exento = 0;

    // What the screen shows beside the 53 fields: written after them, never read back and never
    // in the batch file. The border region of the 8 % acts ("", "norte", "sur" or "norte y
    // sur"), and whether a CFDI's place of issue named no border state, so the northern region
    // was assumed.
    std::string region_8;
    bool region_8_supuesta = false;
    // What the file cannot carry, in whole pesos: refunds beyond the value of the acts of their
    // section, IVA given back beyond the month's creditable IVA with the supplier, 0 %, exempt
    // and non-taxable values below zero, and withheld IVA below zero.
    int64_t devoluciones_no_declaradas = 0;
    int64_t iva_no_declarado = 0;
    int64_t valor_no_declarado = 0;
    int64_t retencion_no_declarada = 0;
    // The same per section, for the sections that left something out.
    std::vector<NoDeclaradoSeccion> no_declarado_por_seccion;
    // IVA lines at rate 0 stored without their factor (before it was kept): declared exempt.
    uint32_t tasa_cero_sin_factor = 0;
    // IVA lines with an amount but no rate, stored before the rate of a CFDI 3.2 was read, or with
    // a rate under 1 %, stored when a 3.2 rate written as a fraction was taken for percent: their
    // IVA (pesos, net of credit notes) is not declared.
    int64_t iva_sin_tasa = 0;
    uint32_t lineas_sin_tasa = 0;
    // IVA lines at rate 0 of CFDIs that state no factor (CFDI 3.2): declared at 0 %.
    uint32_t tasa_cero_cfdi_32 = 0;
    // 16 % and 8 % lines whose CFDI states no base (CFDI 3.2, and 3.3 in its document's taxes
    // when its concepts' bases were not kept): their base is the IVA divided by the rate.
    uint32_t bases_calculadas = 0;
    // Credit notes at 8 % whose region no stored related CFDI gave: taken from the supplier's 8 %
    // purchases of the month (all in one region), or else from their own place of issue.
    uint32_t notas_region_mes = 0;
    uint32_t notas_region_propia = 0;
    // CFDI 3.2 stored with their type as written ("egreso") before the word was read: a credit
    // note among them counts as a purchase until the folder is imported again.
    uint32_t cfdi_32_sin_tipo = 0;

    bool operator==(const DiotLinea&) const = default;
};

// Writes the 53 keys in declaration order, num_cfdi and the amounts as JSON integers, then the
// screen's keys and "sin_montos" (true when no amount of the line goes into the file).
Json to_json(const DiotLinea& l);

// Reads one line from an object (by key; other keys ignored) or an array of exactly 53 values.
// Fails with "missing field `{}`", "invalid type: {found}, expected {kind}",
// "invalid value: {found}, expected {u32|i64}" or "invalid length {n}, expected {kind}".
Result<DiotLinea> diot_linea_from_json(const Json& value);

// The operation type of national suppliers' lines from the stored setting: "03", "06" or "85"
// as chosen, "03" when none or any other text is stored.
std::string tipo_operacion_nacional(const std::optional<std::string>& setting);

// The DIOT lines of the CFDIs that `rfc` received in `periodo` (YYYY-MM), ordered by supplier
// name; national suppliers' lines carry `tipo_operacion`, global ones "87". Amounts are taken
// in pesos, summed in cents and rounded once per supplier and field. Fails with the database
// layer's text; no partial list.
Result<std::vector<DiotLinea>> diot_lineas(sqlite3* db, const std::string& rfc, const std::string& periodo,
                                           const std::string& tipo_operacion = "03");

// The row reader over a statement with the DIOT's twenty-six columns: rfc_emisor, nombre,
// num_cfdi (integer), then in cents (REAL or INTEGER) total_ops and, for the general, northern
// and southern sections, the value of the acts, the refunds and the IVA net of credit notes,
// then base_0, base_exento, no_objeto and iva_ret net of credit notes, then the counts
// sin_factor and region_supuesta (integers), iva_sin_tasa in cents, and the counts
// lineas_sin_tasa, cero_cfdi_32, bases_calculadas, notas_region_mes, notas_region_propia and
// tipo_sin_leer.
// Fails with the layer's text for the first column that cannot be read, in column order.
Result<std::vector<DiotLinea>> read_diot_lineas(Statement& st, const std::string& tipo_operacion = "03");

// One line of the batch file, without its line feed: 54 fields separated by "|", in the order of
// the SAT's instructions for the batch upload of the DIOT from 2025 on. Zero is written as an
// empty field; a "05" line names the foreign supplier in fields 4 to 7, a "15" line carries the
// generic RFC XAXX010101000.
std::string diot_txt_line(const DiotLinea& l);
// The batch file: the lines joined by a single line feed, none after the last. A line with a
// negative amount in a field of the file is refused, naming the supplier and the field: the
// SAT's file takes digits only.
Result<std::string> diot_txt(const std::vector<DiotLinea>& lineas);

// a + b (+ c) in 64 bits, held at the limits instead of overflowing.
int64_t saturating_sum(int64_t a, int64_t b, int64_t c = 0);

}  // namespace dorvex::reports
