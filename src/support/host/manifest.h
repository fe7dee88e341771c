// The application manifest: identity, the one window, the page's security policy and the
// window's access list to the host services. Written once in manifest/dorvex.json, compiled
// in; the running application reads no configuration file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace dorvex {

struct ManifestWindow {
    std::string label;
    std::string title;
    std::string page;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct Manifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    ManifestWindow window;
    // The full policy for a response header; the document's meta tag carries all but
    // frame-ancestors, which only a header can set.
    std::string content_security_policy;
    std::string permissions_window;
    std::vector<std::string> operations;   // "service|op" the window may call
    std::vector<std::string> write_scope;  // "$HOME", "$HOME/**", ...
    std::vector<std::string> url_schemes;  // "https", ...
    // The update channel (build settings): the manifest URL, empty when none is configured, and
    // Base64 of the minisign public-key file that packages must verify against.
    std::string update_endpoint;
    std::string update_pubkey;
};

// The manifest's JSON text as compiled in.
std::string_view manifest_text();

// Reads a manifest text; fails with "invalid manifest: {what}" when a field is missing or of
// the wrong type.
Result<Manifest> parse_manifest(std::string_view json);

// The compiled-in manifest, read once. The build and a test guarantee that it is valid.
const Manifest& app_manifest();

}  // namespace dorvex
