// The e.firma commands: key inspection, validation of a certificate and key pair, the SAT
// authentication and the connection test. The work is in support/crypto/efirma.h and
// support/sat/auth.h.
#pragma once

#include "dispatcher.h"
#include "support/crypto/efirma.h"
#include "support/sat/auth.h"

namespace dorvex::commands {

Json to_json(const EfirmaInfo& info);
Json to_json(const sat::TokenResult& token);

Result<Json> inspeccionar_key(const CommandContext& ctx);
Result<Json> validar_fiel(const CommandContext& ctx);
Result<Json> obtener_token_sat(const CommandContext& ctx);
Result<Json> probar_conexion_sat(const CommandContext& ctx);

}  // namespace dorvex::commands
