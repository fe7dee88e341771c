// The update manifest that the update server publishes: the version on offer, its notes and
// date, and per platform the package's URL and signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.h"
#include "support/result.h"

namespace dorvex {

// The platform this build updates: the package is the gzip-compressed executable.
inline constexpr const char* kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
    std::string version;          // as the manifest gives it
    std::string current_version;  // the running version
    std::string date;             // "pub_date", empty when absent
    std::string body;             // "notes", empty when absent
    Json raw;                     // the whole manifest
    std::string url;              // the package of this platform
    std::string signature;        // Base64 of its .minisig file
};

// Reads the server's answer to the check. Nothing on offer: status 204, or a version not newer
// than `current_version`. The platform's entry under "platforms", or "url" and "signature" at
// the top level when there is no "platforms". Failures (the check fails):
// "El servidor de actualizaciones respondió HTTP {status}", "El manifiesto de actualización no
// es válido: {what}", or the version's own text.
Result<std::optional<UpdateOffer>> read_update_manifest(long status, std::string_view body,
                                                        std::string_view current_version,
                                                        std::string_view platform = kUpdatePlatform);

}  // namespace dorvex
