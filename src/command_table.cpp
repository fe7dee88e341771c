// The one table of the page's commands. A command joins it when it is built; until then its
// name is answered like any unknown name.
#include "commands/auth.h"
#include "commands/cfdi_db.h"
#include "commands/conciliacion.h"
#include "commands/config.h"
#include "commands/descarga.h"
#include "commands/diot.h"
#include "commands/exportar.h"
#include "commands/listas.h"
#include "commands/nomina.h"
#include "commands/reportes.h"
#include "commands/xml_parser.h"
#include "dispatcher.h"

namespace dorvex {

namespace {
using namespace commands;
constexpr CommandEntry kCommands[] = {
    {"get_config", RunMode::Sync, get_config},
    {"set_config", RunMode::Sync, set_config},
    {"get_all_config", RunMode::Sync, get_all_config},
    {"get_app_info", RunMode::Sync, get_app_info},
    {"respaldar_db", RunMode::Sync, respaldar_db},
    {"obtener_ruta_cfdis", RunMode::Sync, obtener_ruta_cfdis},
    {"abrir_directorio", RunMode::Sync, abrir_directorio},
    {"parsear_xml", RunMode::Sync, parsear_xml},
    {"parsear_directorio", RunMode::Sync, nullptr, parsear_directorio},
    {"guardar_cfdis", RunMode::Sync, guardar_cfdis},
    {"obtener_cfdis", RunMode::Sync, obtener_cfdis},
    {"obtener_cfdi_detalle", RunMode::Sync, obtener_cfdi_detalle},
    {"reimportar_directorio", RunMode::Sync, reimportar_directorio},
    {"inspeccionar_key", RunMode::Sync, inspeccionar_key},
    {"validar_fiel", RunMode::Async, validar_fiel},
    {"obtener_token_sat", RunMode::Async, obtener_token_sat},
    {"probar_conexion_sat", RunMode::Async, probar_conexion_sat},
    {"solicitar_descarga", RunMode::Async, solicitar_descarga},
    {"verificar_solicitud", RunMode::Async, verificar_solicitud},
    {"descargar_paquete", RunMode::Async, descargar_paquete},
    {"guardar_solicitud", RunMode::Sync, guardar_solicitud},
    {"actualizar_solicitud", RunMode::Sync, actualizar_solicitud},
    {"obtener_solicitud_pendiente", RunMode::Sync, obtener_solicitud_pendiente},
    {"obtener_historial_solicitudes", RunMode::Sync, obtener_historial_solicitudes},
    {"comprobar_paquetes", RunMode::Sync, comprobar_paquetes},
    {"obtener_reporte_iva", RunMode::Sync, obtener_reporte_iva},
    {"obtener_anios_disponibles", RunMode::Sync, obtener_anios_disponibles},
    {"obtener_diot", RunMode::Sync, obtener_diot},
    {"generar_txt_diot", RunMode::Sync, generar_txt_diot},
    {"obtener_conciliacion_ppd", RunMode::Sync, obtener_conciliacion_ppd},
    {"obtener_canceladas", RunMode::Sync, obtener_canceladas},
    {"importar_lista_negra", RunMode::Sync, importar_lista_negra},
    {"descargar_lista_sat", RunMode::Async, descargar_lista_sat},
    {"obtener_stats_listas", RunMode::Sync, obtener_stats_listas},
    {"obtener_alertas_cfdis", RunMode::Sync, obtener_alertas_cfdis},
    {"verificar_rfcs", RunMode::Sync, verificar_rfcs},
    {"obtener_nomina", RunMode::Sync, obtener_nomina},
    {"obtener_conceptos_detalle", RunMode::Sync, obtener_conceptos_detalle},
    {"obtener_impuestos_detalle", RunMode::Sync, obtener_impuestos_detalle},
    {"obtener_nomina_desglosada", RunMode::Sync, obtener_nomina_desglosada},
};
}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace dorvex
