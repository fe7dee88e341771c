// The SAT bulk-download commands: request, verification and package download (asynchronous,
// each one signed exchange of support/sat/download_service.h), and the history of download
// requests (support/sat/solicitud_store.h) kept so that an interrupted download can be resumed.
#pragma once

#include "dispatcher.h"
#include "support/sat/download_service.h"

namespace dorvex::commands {

Json to_json(const sat::SolicitudResult& r);
Json to_json(const sat::VerificacionResult& r);
Json to_json(const sat::DescargaResult& r);

// token, [idSolicitud | idPaquete], cerPath, keyPath, password, then the operation's own
// arguments; each answers its result record or the exchange's failure text. A package's files,
// once written, are recorded under its id in place of an earlier download's; when that fails the
// command fails with kPaqueteSinAnotar and the store's text (the files stay in the folder).
Result<Json> solicitar_descarga(const CommandContext& ctx);
Result<Json> verificar_solicitud(const CommandContext& ctx);
Result<Json> descargar_paquete(const CommandContext& ctx);

inline constexpr const char* kPaqueteSinAnotar =
    "Los XMLs del paquete se guardaron en la carpeta de descarga, pero no se pudo anotar cuáles en la base de "
    "datos: ";

// Records a request the SAT has just accepted as 'Pendiente' with zero counters, replacing a
// row of the same id whole. Answers null, or the engine's message.
Result<Json> guardar_solicitud(const CommandContext& ctx);
// Stores the state and the three counters of a request and stamps updated_at; optionally also
// `codigoEstadoSolicitud` (why the SAT ended it) and `paquetes` (packages whose progress changed,
// each {id_paquete, orden, estado, xmls, motivo}). An unknown id changes nothing and still
// answers null.
Result<Json> actualizar_solicitud(const CommandContext& ctx);
// The newest request of an RFC that is neither 'Terminada' nor 'Error' (ties within one second
// go to the one stored last), as a SolicitudGuardada with its code and packages, or null.
Result<Json> obtener_solicitud_pendiente(const CommandContext& ctx);
// The 50 newest requests of an RFC, newest first (ties by insertion order), as SolicitudGuardada.
Result<Json> obtener_historial_solicitudes(const CommandContext& ctx);
// `destinoDir` (an absolute path) and `paquetes` (package ids): what the folder is ("ok",
// "no_existe", "no_es_carpeta" or "sin_permiso") and, for each package in the order given, the
// files recorded for it and how many of them are not in the folder as files:
// {"carpeta": …, "paquetes": [{"id_paquete", "archivos", "faltan"}]}. `faltan` counts every
// recorded file when the folder does not exist, and none when it cannot be looked in. Fails with
// the database layer's text.
Result<Json> comprobar_paquetes(const CommandContext& ctx);

}  // namespace dorvex::commands
