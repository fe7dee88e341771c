// The history of download requests (`solicitud_descarga`), kept so that an interrupted
// download can be resumed: every statement over that table. The caller holds the AppState lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace dorvex::sat {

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
// row of the same id whole. Fails with the engine's message.
Status save_solicitud(sqlite3* db, const NuevaSolicitud& s);

// Stores the state and the three counters of a request and stamps updated_at. An unknown id
// changes nothing and is no failure.
Status update_solicitud(sqlite3* db, const std::string& id, const std::string& estado, uint32_t total_paquetes,
                        uint32_t paquetes_descargados, uint32_t xmls_procesados);

// The newest request of an RFC that is neither 'Terminada' nor 'Error' (ties within one second
// go to the one stored last), or nothing. Fails with the database layer's text.
Result<std::optional<SolicitudGuardada>> pending_solicitud(sqlite3* db, const std::string& rfc);

// The 50 newest requests of an RFC, newest first (ties by insertion order).
Result<std::vector<SolicitudGuardada>> solicitud_history(sqlite3* db, const std::string& rfc);

}  // namespace dorvex::sat
