// The CFDI reader: any bytes give a record or a text, and a record read survives its own JSON
// form unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cfdi = dorvex::parsear_xml_string(text);
    if (!cfdi) return 0;
    std::string written = dorvex::dump_json(dorvex::to_json(*cfdi));
    auto back = dorvex::cfdi_from_json(dorvex::parse_json(written));
    if (!back || dorvex::dump_json(dorvex::to_json(*back)) != written) std::abort();
    return 0;
}
