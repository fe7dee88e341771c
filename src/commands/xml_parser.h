// Commands that read CFDI XML files into records: one file, or every XML file of a folder.
// They touch no database and take no lock.
#pragma once

#include "dispatcher.h"
#include "support/cfdi/cfdi.h"

namespace dorvex::commands {

// xmlPath -> one Cfdi. Fails with "No se pudo leer {path}: {cause}" or the parser's text.
Result<Json> parsear_xml(const CommandContext& ctx);
// dirPath -> list of Cfdi; unreadable or unparsable files are skipped. Answers the list's JSON
// text, written on every core as the files are read.
Result<std::string> parsear_directorio(const CommandContext& ctx);

}  // namespace dorvex::commands
