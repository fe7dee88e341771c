#include "commands/xml_parser.h"

#include "support/cfdi/cfdi_files.h"
#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_xml.h"
#include "support/io/absolute_path.h"

namespace dorvex::commands {

Result<Json> parsear_xml(const CommandContext& ctx) {
    auto path = ctx.args.text("xmlPath");
    if (!path) return path.take_error();
    auto text = read_utf8_file(*path);
    if (!text) return fail("No se pudo leer " + *path + ": " + text.error());
    auto cfdi = parsear_xml_string(*text);
    if (!cfdi) return cfdi.take_error();
    cfdi->estatus = "Vigente";
    return to_json(std::move(*cfdi));
}

Result<std::string> parsear_directorio(const CommandContext& ctx) {
    auto dir = ctx.args.text("dirPath");
    if (!dir) return dir.take_error();
    if (auto r = require_absolute_path(*dir); !r) return r.take_error();
    return cfdi_folder_json(*dir);
}

}  // namespace dorvex::commands
