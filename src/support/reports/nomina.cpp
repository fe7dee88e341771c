#include "support/reports/nomina.h"

#include <string_view>

#include "support/reports/rows.h"

namespace dorvex::reports {

namespace {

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
WHERE c.tipo = 'Nomina'
  AND c.estatus = 'Vigente'
  AND (c.rfc_emisor = ?1 OR c.rfc_receptor = ?1)
  AND STRFTIME('%Y', c.fecha) = ?2
ORDER BY c.fecha DESC
)SQL";

}  // namespace

Json to_json(const NominaDetalle& r) {
    Json j = Json::object();
    j["uuid"] = r.uuid;
    j["fecha"] = r.fecha;
    j["fecha_pago"] = r.fecha_pago;
    j["tipo_nomina"] = r.tipo_nomina;
    j["rfc_emisor"] = r.rfc_emisor;
    j["rfc_receptor"] = r.rfc_receptor;
    j["nombre_receptor"] = r.nombre_receptor;
    j["curp_trabajador"] = r.curp_trabajador;
    j["num_seguridad_social"] = r.num_seguridad_social;
    j["tipo_contrato"] = r.tipo_contrato;
    j["tipo_jornada"] = r.tipo_jornada;
    j["num_dias_pagados"] = r.num_dias_pagados;
    j["salario_base"] = r.salario_base;
    j["salario_diario_integrado"] = r.salario_diario_integrado;
    j["total_percepciones"] = r.total_percepciones;
    j["total_deducciones"] = r.total_deducciones;
    j["total_otros_pagos"] = r.total_otros_pagos;
    j["neto"] = r.neto;
    return j;
}

Result<std::vector<NominaDetalle>> nomina(sqlite3* db, const std::string& rfc, const std::string& anio) {
    return query_all<NominaDetalle>(db, kNomina, {rfc, anio}, [](Statement& s) -> Result<NominaDetalle> {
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

}  // namespace dorvex::reports
