#include "support/io/absolute_path.h"

#include <string>

#include "support/json/json.h"

namespace dorvex {

Status require_absolute_path(std::string_view path) {
    if (path.starts_with('/')) return ok_status();
    return fail("La ruta debe ser absoluta: " + lossy_utf8(path));
}

}  // namespace dorvex
