// The history of download requests (`solicitud_descarga`), kept so that an interrupted
// download can be resumed: every statement over that table, its packages and their files. The
// caller holds the AppState lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace dorvex::sat {

// One package of a request and how far it got: "Pendiente" (not fetched yet), "Descargado" (its
// XML files are in the request's folder), "Guardado" (they are in the database) or "Fallido"
// (set aside; `motivo` holds the failure's text).
struct PaqueteDescarga {
    std::string id_paquete;
    uint32_t orden = 0;  // 1 for the first package the SAT named
    std::string estado;
    uint32_t xmls = 0;  // XML files it wrote
    std::string motivo;
    uint32_t descargas = 0;  // times the SAT gave it (at most two), counted by the page
};

// One stored request, as the page reads it.
struct SolicitudGuardada {
    std::string id;
    std::string rfc;
    std::string tipo;
    std::string fecha_inicio;
    std::string fecha_fin;
    std::string estado;
    uint32_t total_paquetes = 0;
    uint32_t paquetes_descargados = 0;
    uint32_t xmls_procesados = 0;
    std::string destino_dir;
    std::string created_at;
    // The SAT's code for why the request ended ('' when it did not say); its packages in order.
    std::string codigo_estado_solicitud;
    std::vector<PaqueteDescarga> paquetes;
};

struct NuevaSolicitud {
    std::string id;
    std::string rfc;
    std::string tipo;
    std::string fecha_inicio;
    std::string fecha_fin;
    std::string destino_dir;
};

// Records a request the SAT has just accepted as 'Pendiente' with zero counters, replacing a
// row of the same id whole, packages included. Fails with the engine's message.
Status save_solicitud(sqlite3* db, const NuevaSolicitud& s);

// What an update changes besides the state and the counters: the SAT's code (kept when absent)
// and packages to add or replace, matched by their id.
struct CambiosSolicitud {
    std::optional<std::string> codigo_estado_solicitud;
    std::vector<PaqueteDescarga> paquetes;
};

// Stores the state and the three counters of a request, stamps updated_at and applies `cambios`,
// all at once. An unknown id changes nothing (no package is stored for it) and is no failure.
// Fails with the engine's message, leaving the request as it was.
Status update_solicitud(sqlite3* db, const std::string& id, const std::string& estado, uint32_t total_paquetes,
                        uint32_t paquetes_descargados, uint32_t xmls_procesados, const CambiosSolicitud& cambios = {});

// The newest request of an RFC that has not ended, that is whose state is none of 'Terminada',
// 'Error' and 'Parcial' (ended with some packages the SAT will not give again); ties within one
// second go to the one stored last. Nothing when there is none. Fails with the database layer's
// text.
Result<std::optional<SolicitudGuardada>> pending_solicitud(sqlite3* db, const std::string& rfc);

// The 50 newest requests of an RFC, newest first (ties by insertion order).
Result<std::vector<SolicitudGuardada>> solicitud_history(sqlite3* db, const std::string& rfc);

// Records the names of the files a download of package `id_paquete` holds in its folder, in place
// of an earlier download's. All at once; fails with the engine's message, keeping the old names.
Status save_package_files(sqlite3* db, const std::string& id_paquete, const std::vector<std::string>& names);

// The names recorded for package `id_paquete` (none for a package downloaded before they were
// recorded). Fails with the database layer's text.
Result<std::vector<std::string>> package_files(sqlite3* db, const std::string& id_paquete);

}  // namespace dorvex::sat
