// Random identifiers from OpenSSL's generator.
#pragma once

#include <string>

#include "support/result.h"

namespace dorvex {

// A random (version 4) UUID in lower-case hyphenated form. Fails with
// "No se pudo generar un identificador aleatorio" when the generator fails.
Result<std::string> random_uuid_v4();

}  // namespace dorvex
