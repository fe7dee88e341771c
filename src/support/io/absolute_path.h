// Paths that the page hands to commands must be absolute: a relative one would be resolved
// against the process's working folder, which the user never chose.
#pragma once

#include <string_view>

#include "support/result.h"

namespace dorvex {

// Fails with "La ruta debe ser absoluta: {path}" when `path` does not begin with "/" (the empty
// path included).
Status require_absolute_path(std::string_view path);

}  // namespace dorvex
