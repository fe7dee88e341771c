// The report commands end to end through dorvex-test-bridge, on a store filled by guardar_cfdis:
// the page's argument names and the answers' shapes.
#include <gtest/gtest.h>

#include "../cfdi_samples.h"
#include "../test_support.h"
#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_xml.h"

namespace dorvex {
namespace {

using testing::BridgeProcess;
using testing::cfdi_xml;

constexpr const char* kEmisor = "EKU9003173C9";
constexpr const char* kReceptor = "AAA010101AAA";
constexpr const char* kInvoice = "AAAAAAAA-0000-0000-0000-000000000001";

Json record(const std::string& uuid, const std::string& attrs, const std::string& complement = "") {
    auto c = parsear_xml_string(cfdi_xml(uuid, attrs, complement, kReceptor));
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
    return c.ok() ? to_json(*c) : Json();
}

std::vector<std::string> keys_of(const Json& row) {
    std::vector<std::string> out;
    for (const auto& [k, v] : row.items()) out.push_back(k);
    return out;
}

Json answer(const BridgeProcess& bridge, const std::string& name, const Json& args) {
    auto r = bridge.call(name, args);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    return parse_json(r.body);
}

// An invoice, its payment, a payroll receipt and a cancelled invoice.
Json sample_cfdis() {
    Json cancelled = record("CCCCCCCC-0000-0000-0000-000000000003", "MetodoPago=\"PUE\"");
    cancelled["estatus"] = "Cancelado";
    return Json::array({
        record(kInvoice, ""),
        record("BBBBBBBB-0000-0000-0000-000000000002",
               "TipoDeComprobante=\"P\" Fecha=\"2024-06-01T09:00:00\" SubTotal=\"0\" Total=\"0\" MetodoPago=\"PUE\"",
               testing::pago_complement()),
        record("DDDDDDDD-0000-0000-0000-000000000004", "TipoDeComprobante=\"N\" MetodoPago=\"PUE\"",
               testing::nomina_complement()),
        cancelled,
    });
}

TEST(ReportsBridge, EveryReportAnswersThePagesShapes) {
    testing::TempDir dir;
    BridgeProcess bridge(dir.path());
    ASSERT_EQ(answer(bridge, "guardar_cfdis", {{"cfdis", sample_cfdis()}}), 4);

    EXPECT_EQ(answer(bridge, "obtener_anios_disponibles", {{"rfc", kEmisor}}), Json::array({"2024"}));

    Json iva = answer(bridge, "obtener_reporte_iva", {{"rfc", kEmisor}, {"anio", "2024"}});
    ASSERT_EQ(iva.size(), 2u);
    EXPECT_EQ(keys_of(iva[0]), (std::vector<std::string>{"mes", "iva_trasladado", "iva_acreditable", "iva_retenido",
                                                         "isr_retenido", "ieps_trasladado", "ieps_acreditable",
                                                         "iva_neto", "total_ingresos", "total_egresos"}));
    EXPECT_EQ(iva[0]["mes"], "2024-05");
    EXPECT_EQ(iva[0]["total_ingresos"], 1148.4);

    Json diot = answer(bridge, "obtener_diot", {{"rfc", kReceptor}, {"periodo", "2024-05"}});
    ASSERT_EQ(diot.size(), 1u);
    EXPECT_EQ(diot[0].size(), 53u + 16u);  // the 53 fields, then the screen's
    EXPECT_EQ(diot[0]["rfc_tercero"], kEmisor);
    EXPECT_EQ(diot[0]["num_cfdi"], 1);
    EXPECT_EQ(diot[0]["base_16"], 990);
    Json txt = answer(bridge, "generar_txt_diot", {{"lineas", diot}});
    EXPECT_EQ(txt, "04|03|EKU9003173C9|||||||||990||||||||||158||||||||||||||||||||||||||||||||01");

    Json ppd = answer(bridge, "obtener_conciliacion_ppd", {{"rfc", kEmisor}, {"anio", "2024"}});
    ASSERT_EQ(ppd.size(), 1u);
    EXPECT_EQ(keys_of(ppd[0]),
              (std::vector<std::string>{"uuid_ppd", "fecha", "serie", "folio", "rfc_emisor", "nombre_emisor",
                                        "rfc_receptor", "nombre_receptor", "total", "moneda", "tipo_cambio",
                                        "total_pagado", "saldo_insoluto", "num_pagos", "ultimo_pago", "estado"}));
    EXPECT_EQ(ppd[0]["uuid_ppd"], kInvoice);
    EXPECT_EQ(ppd[0]["num_pagos"], 1);
    EXPECT_EQ(ppd[0]["estado"], "Parcial");

    Json canceladas = answer(bridge, "obtener_canceladas", {{"rfc", ""}, {"fechaInicio", ""}, {"fechaFin", ""}});
    ASSERT_EQ(canceladas.size(), 1u);
    EXPECT_EQ(keys_of(canceladas[0]),
              (std::vector<std::string>{"uuid", "fecha", "tipo", "serie", "folio", "rfc_emisor", "nombre_emisor",
                                        "rfc_receptor", "nombre_receptor", "subtotal", "total", "moneda", "tipo_cambio",
                                        "metodo_pago"}));

    Json nomina = answer(bridge, "obtener_nomina", {{"rfc", kEmisor}, {"anio", "2024"}});
    ASSERT_EQ(nomina.size(), 1u);
    EXPECT_EQ(keys_of(nomina[0]),
              (std::vector<std::string>{"uuid", "fecha", "fecha_pago", "tipo_nomina", "rfc_emisor", "rfc_receptor",
                                        "nombre_receptor", "curp_trabajador", "num_seguridad_social", "tipo_contrato",
                                        "tipo_jornada", "num_dias_pagados", "salario_base", "salario_diario_integrado",
                                        "total_percepciones", "total_deducciones", "total_otros_pagos", "neto"}));
    EXPECT_EQ(nomina[0]["fecha_pago"], "2024-05-15");

    Json desglose = answer(bridge, "obtener_nomina_desglosada", {{"rfc", kEmisor}, {"anio", "2024"}});
    ASSERT_EQ(desglose.size(), 4u);
    EXPECT_EQ(keys_of(desglose[0]),
              (std::vector<std::string>{"uuid", "fecha", "rfc_emisor", "nombre_receptor", "rfc_receptor",
                                        "curp_trabajador", "fecha_pago", "tipo_nomina", "version_nomina", "categoria",
                                        "tipo_concepto", "concepto", "importe_gravado", "importe_exento", "importe"}));
    EXPECT_EQ(desglose[2]["categoria"], "OtroPago");
    EXPECT_EQ(desglose[2]["importe"], 123.45);
    EXPECT_EQ(desglose[3]["categoria"], "Deduccion");

    Json conceptos = answer(bridge, "obtener_conceptos_detalle", {{"rfc", kEmisor}, {"anio", ""}});
    ASSERT_EQ(conceptos.size(), 6u);
    EXPECT_EQ(
        keys_of(conceptos[0]),
        (std::vector<std::string>{"uuid",         "fecha",       "tipo_cfdi",       "estatus",      "serie",
                                  "folio",        "rfc_emisor",  "nombre_emisor",   "rfc_receptor", "nombre_receptor",
                                  "moneda",       "tipo_cambio", "clave_prod_serv", "descripcion",  "cantidad",
                                  "clave_unidad", "unidad",      "valor_unitario",  "importe",      "descuento"}));

    Json impuestos = answer(bridge, "obtener_impuestos_detalle", {{"rfc", ""}, {"anio", "2024"}});
    ASSERT_EQ(impuestos.size(), 6u);
    EXPECT_EQ(keys_of(impuestos[0]),
              (std::vector<std::string>{"uuid", "fecha", "tipo_cfdi", "estatus", "rfc_emisor", "nombre_emisor",
                                        "rfc_receptor", "nombre_receptor", "subtotal", "total", "moneda",
                                        "tipo_impuesto", "traslado_retencion", "tasa", "base_impuesto", "importe"}));
    EXPECT_EQ(impuestos[0]["tipo_impuesto"], "ISR");
    EXPECT_EQ(impuestos[1]["tipo_impuesto"], "IVA");
    EXPECT_EQ(impuestos[1]["tasa"], 0.16);
}

// A store an earlier version wrote, without the tables and columns later ones add, in a folder
// this user can only read (a read-only mount): every screen's reading answers what it answers
// once the store has been opened for writing and brought up to date, and writes are refused
// with the read-only notice.
TEST(ReportsBridge, AStoreAnEarlierVersionWroteAnswersWhenOnlyReadAsOnceUpdated) {
    testing::TempDir dir;
    const std::filesystem::path data = std::filesystem::canonical(dir.path()) / "datos";
    std::filesystem::create_directories(data);
    const Json solicitud = {{"id", "S-1"},
                            {"rfc", kEmisor},
                            {"tipo", "emitidos"},
                            {"fechaInicio", "2024-05-01"},
                            {"fechaFin", "2024-05-31"},
                            {"destinoDir", "/x"}};
    {
        BridgeProcess first(data);
        ASSERT_EQ(answer(first, "guardar_cfdis", {{"cfdis", sample_cfdis()}}), 4);
        ASSERT_TRUE(first.command("guardar_solicitud", solicitud).ok);
    }
    {
        auto db = open_connection((data / "dorvex.db").string(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(exec_batch(db->get(),
                               "DROP TABLE cfdi_relacionado; DROP TABLE nomina_otro_pago; DROP TABLE paquete_descarga;"
                               "DROP TABLE archivo_paquete;"
                               "ALTER TABLE impuesto_cfdi DROP COLUMN tipo_factor;"
                               "ALTER TABLE nomina_percepcion DROP COLUMN tipo_nomina;"
                               "ALTER TABLE nomina_deduccion DROP COLUMN tipo_nomina;"
                               "ALTER TABLE solicitud_descarga DROP COLUMN destino_dir;"
                               "ALTER TABLE solicitud_descarga DROP COLUMN codigo_estado_solicitud;"
                               // Its CFDI 3.2 payroll receipt kept the type as written.
                               "UPDATE cfdi SET tipo = 'egreso', version = '3.2' "
                               "WHERE uuid = 'DDDDDDDD-0000-0000-0000-000000000004';"));
    }
    const std::pair<const char*, Json> readings[] = {
        {"obtener_cfdis", Json::object()},
        {"obtener_cfdi_detalle", {{"uuid", kInvoice}}},
        {"obtener_anios_disponibles", {{"rfc", kEmisor}}},
        {"obtener_reporte_iva", {{"rfc", kEmisor}, {"anio", "2024"}}},
        {"obtener_diot", {{"rfc", kReceptor}, {"periodo", "2024-05"}}},
        {"obtener_conciliacion_ppd", {{"rfc", kEmisor}, {"anio", "2024"}}},
        {"obtener_canceladas", {{"rfc", ""}, {"fechaInicio", ""}, {"fechaFin", ""}}},
        {"obtener_nomina", {{"rfc", kEmisor}, {"anio", "2024"}}},
        {"obtener_nomina_desglosada", {{"rfc", kEmisor}, {"anio", "2024"}}},
        {"obtener_conceptos_detalle", {{"rfc", kEmisor}, {"anio", ""}}},
        {"obtener_impuestos_detalle", {{"rfc", ""}, {"anio", "2024"}}},
        {"obtener_historial_solicitudes", {{"rfc", kEmisor}}},
        {"obtener_solicitud_pendiente", {{"rfc", kEmisor}}},
        {"comprobar_paquetes", {{"destinoDir", "/x"}, {"paquetes", {"P1"}}}},
    };
    testing::BindMount mount(data, data);
    ASSERT_TRUE(mount.made()) << mount.error();
    ASSERT_TRUE(mount.set_read_only(true)) << mount.error();
    testing::BridgeOptions ordinary;
    ordinary.ordinary_user = true;
    ordinary.stderr_file = data.parent_path() / "stderr.txt";
    BridgeProcess bridge(data, {}, ordinary);
    std::vector<std::string> read_only;
    for (const auto& [name, args] : readings) {
        auto r = bridge.call(name, args);
        EXPECT_EQ(r.status, 200) << name << ": " << r.body;
        read_only.push_back(r.body);
    }
    const std::string notice = "Dorvex no puede escribir en la carpeta de datos " + data.string() +
                               " (sistema de archivos de solo lectura): puede consultar sus datos, pero ningún "
                               "cambio se guardará hasta que se pueda escribir en ella.";
    EXPECT_EQ(testing::read_file(ordinary.stderr_file), notice + "\n");
    // The payroll receipt is payroll, not a credit note.
    ASSERT_EQ(std::string(readings[7].first), "obtener_nomina");
    EXPECT_EQ(parse_json(read_only[7]).size(), 1u) << read_only[7];
    // Also where a table stands in for what the store lacks.
    EXPECT_EQ(bridge.command("guardar_solicitud", solicitud).error, notice);
    const Json paquete = {{"id_paquete", "P1"}, {"orden", 1}, {"estado", "Guardado"}, {"xmls", 4}, {"motivo", ""}};
    EXPECT_EQ(bridge
                  .command("actualizar_solicitud", {{"id", "S-1"},
                                                    {"estado", "Terminada"},
                                                    {"totalPaquetes", 1},
                                                    {"paquetesDescargados", 1},
                                                    {"xmlsProcesados", 4},
                                                    {"codigoEstadoSolicitud", "5000"},
                                                    {"paquetes", Json::array({paquete})}})
                  .error,
              notice);

    ASSERT_TRUE(mount.set_read_only(false)) << mount.error();
    for (size_t i = 0; i < std::size(readings); ++i) {
        auto r = bridge.call(readings[i].first, readings[i].second);
        EXPECT_EQ(r.status, 200) << readings[i].first << ": " << r.body;
        EXPECT_EQ(r.body, read_only[i]) << readings[i].first;
    }
    // Updated: the relations of a re-import have a table now.
    EXPECT_EQ(answer(bridge, "obtener_cfdi_detalle", {{"uuid", kInvoice}})["uuid"], kInvoice);
}

}  // namespace
}  // namespace dorvex
