#include "support/host/manifest.h"

#include <cstdlib>
#include <iostream>

#include "support/json/json.h"

namespace dorvex {

namespace {

struct Reader {
    const Json& root;
    std::string error;

    const Json* at(std::initializer_list<const char*> path) {
        const Json* j = &root;
        std::string where;
        for (const char* k : path) {
            where += where.empty() ? k : std::string(".") + k;
            if (!j->is_object() || !j->contains(k)) {
                if (error.empty()) error = "invalid manifest: missing " + where;
                return nullptr;
            }
            j = &(*j)[k];
        }
        return j;
    }
    std::string text(std::initializer_list<const char*> path) {
        const Json* j = at(path);
        if (j && j->is_string()) return j->get<std::string>();
        if (j && error.empty()) error = "invalid manifest: a text expected at " + std::string(*(path.end() - 1));
        return {};
    }
    int number(std::initializer_list<const char*> path) {
        const Json* j = at(path);
        if (j && j->is_number_integer()) return j->get<int>();
        if (j && error.empty()) error = "invalid manifest: a number expected at " + std::string(*(path.end() - 1));
        return 0;
    }
    std::vector<std::string> texts(std::initializer_list<const char*> path) {
        std::vector<std::string> out;
        const Json* j = at(path);
        if (!j) return out;
        if (j->is_array()) {
            for (const auto& e : *j) {
                if (!e.is_string()) break;
                out.push_back(e.get<std::string>());
            }
            if (out.size() == j->size()) return out;
        }
        if (error.empty()) error = "invalid manifest: a list of texts expected at " + std::string(*(path.end() - 1));
        return {};
    }
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view json) {
    Json root = parse_json(json);
    if (!root.is_object()) return fail("invalid manifest: not a JSON object");
    Reader r{root, {}};
    Manifest m;
    m.product_name = r.text({"identity", "productName"});
    m.version = r.text({"identity", "version"});
    m.identifier = r.text({"identity", "identifier"});
    m.window.label = r.text({"window", "label"});
    m.window.title = r.text({"window", "title"});
    m.window.page = r.text({"window", "page"});
    m.window.width = r.number({"window", "width"});
    m.window.height = r.number({"window", "height"});
    m.window.min_width = r.number({"window", "minWidth"});
    m.window.min_height = r.number({"window", "minHeight"});
    std::string csp = r.text({"security", "contentSecurityPolicy"});
    std::string ancestors = r.text({"security", "frameAncestors"});
    m.content_security_policy = csp + "; " + ancestors;
    m.permissions_window = r.text({"permissions", "window"});
    m.operations = r.texts({"permissions", "operations"});
    m.write_scope = r.texts({"permissions", "writeScope"});
    m.url_schemes = r.texts({"permissions", "urlSchemes"});
    std::vector<std::string> endpoints = r.texts({"updater", "endpoints"});
    if (endpoints.size() > 1 && r.error.empty()) r.error = "invalid manifest: more than one update endpoint";
    if (!endpoints.empty()) m.update_endpoint = endpoints.front();
    m.update_pubkey = r.text({"updater", "pubkey"});
    if (!r.error.empty()) return fail(r.error);
    return m;
}

const Manifest& app_manifest() {
    static const Manifest manifest = [] {
        auto m = parse_manifest(manifest_text());
        if (!m) {
            // Only a broken build gets here; the manifest test catches it first.
            std::cerr << m.error() << "\n";
            std::abort();
        }
        return std::move(m).value();
    }();
    return manifest;
}

}  // namespace dorvex
