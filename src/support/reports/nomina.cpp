#include "support/reports/nomina.h"

#include <string_view>

#include "support/reports/rows.h"

namespace dorvex::reports {

namespace {

// "+" keeps the planner off the type and status indexes: the two RFC indexes drive.
constexpr std::string_view kNomina = R"SQL(
SELECT
    c.uuid, c.fecha,
    COALESCE(n.fecha_pago, c.fecha)   AS fecha_pago,
    COALESCE(n.tipo_nomina, '')        AS tipo_nomina,
    c.rfc_emisor, c.rfc_receptor, c.nombre_receptor,
    COALESCE(n.curp_trabajador, '')           AS curp_trabajador,
    COALESCE(n.num_seguridad_social, '')      AS num_seguridad_social,
    COALESCE(n.tipo_contrato, '')             AS tipo_contrato,
    COALESCE(n.tipo_jornada, '')              AS tipo_jornada,
    COALESCE(n.num_dias_pagados, 0)           AS num_dias_pagados,
    COALESCE(n.salario_base, 0)               AS salario_base,
    COALESCE(n.salario_diario_integrado, 0)   AS salario_diario_integrado,
    COALESCE(n.total_percepciones, 0)         AS total_percepciones,
    COALESCE(n.total_deducciones, 0)          AS total_deducciones,
    COALESCE(n.total_otros_pagos, 0)          AS total_otros_pagos,
    c.total                                   AS neto
FROM cfdi c
LEFT JOIN nomina_cfdi n ON c.uuid = n.uuid_cfdi
WHERE +c.tipo = 'Nomina'
  AND +c.estatus = 'Vigente'
  AND (c.rfc_emisor = ?1 OR c.rfc_receptor = ?1)
  AND STRFTIME('%Y', c.fecha) = ?2
ORDER BY c.fecha DESC
)SQL";

}  // namespace

Json to_json(NominaDetalle&& r) {
    return JsonRecord(18)
        .put("uuid", std::move(r.uuid))
        .put("fecha", std::move(r.fecha))
        .put("fecha_pago", std::move(r.fecha_pago))
        .put("tipo_nomina", std::move(r.tipo_nomina))
        .put("rfc_emisor", std::move(r.rfc_emisor))
        .put("rfc_receptor", std::move(r.rfc_receptor))
        .put("nombre_receptor", std::move(r.nombre_receptor))
        .put("curp_trabajador", std::move(r.curp_trabajador))
        .put("num_seguridad_social", std::move(r.num_seguridad_social))
        .put("tipo_contrato", std::move(r.tipo_contrato))
        .put("tipo_jornada", std::move(r.tipo_jornada))
        .put("num_dias_pagados", r.num_dias_pagados)
        .put("salario_base", r.salario_base)
        .put("salario_diario_integrado", r.salario_diario_integrado)
        .put("total_percepciones", r.total_percepciones)
        .put("total_deducciones", r.total_deducciones)
        .put("total_otros_pagos", r.total_otros_pagos)
        .put("neto", r.neto)
        .take();
}

Json to_json(const NominaDetalle& r) { return to_json(NominaDetalle(r)); }

Result<std::vector<NominaDetalle>> read_nomina(Statement& st) {
    return read_all<NominaDetalle>(st, [](Statement& s) -> Result<NominaDetalle> {
        NominaDetalle r;
        RowReader row(s);
        row.text(0, r.uuid)
            .text(1, r.fecha)
            .text(2, r.fecha_pago)
            .text(3, r.tipo_nomina)
            .text(4, r.rfc_emisor)
            .text(5, r.rfc_receptor)
            .text(6, r.nombre_receptor)
            .text(7, r.curp_trabajador)
            .text(8, r.num_seguridad_social)
            .text(9, r.tipo_contrato)
            .text(10, r.tipo_jornada)
            .real(11, r.num_dias_pagados)
            .real(12, r.salario_base)
            .real(13, r.salario_diario_integrado)
            .real(14, r.total_percepciones)
            .real(15, r.total_deducciones)
            .real(16, r.total_otros_pagos)
            .real(17, r.neto);
        if (auto ok = row.status(); !ok) return ok.take_error();
        return r;
    });
}

Result<std::vector<NominaDetalle>> nomina(sqlite3* db, const std::string& rfc, const std::string& anio) {
    auto st = Statement::prepare(db, kNomina);
    if (!st) return st.take_error();
    if (auto b = st->bind_all(rfc, anio); !b) return b.take_error();
    return read_nomina(*st);
}

}  // namespace dorvex::reports
