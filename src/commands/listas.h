// The SAT taxpayer-list commands: import from a file, download from the SAT, statistics per list
// type, alerts over the stored CFDIs, and the look-up of given RFCs.
#pragma once

#include "dispatcher.h"

namespace dorvex::commands {

// {tipo, csvPath}: replaces the list of `tipo` with the file's entries; answers their count.
Result<Json> importar_lista_negra(const CommandContext& ctx);
// {tipo}: downloads one of the four SAT lists and replaces the stored one; answers the count.
// Asynchronous: the download runs without the lock.
Result<Json> descargar_lista_sat(const CommandContext& ctx);
// {}: a ListaNegraStat per stored type.
Result<Json> obtener_stats_listas(const CommandContext& ctx);
// {rfc}: an AlertaCfdi per 'Vigente' CFDI of the RFC with a listed party.
Result<Json> obtener_alertas_cfdis(const CommandContext& ctx);
// {rfcs}: [rfc, tipo, situacion] per list row of the given RFCs.
Result<Json> verificar_rfcs(const CommandContext& ctx);

}  // namespace dorvex::commands
