#include "support/update/update_manifest.h"

#include "support/update/version.h"

namespace dorvex {

Result<std::optional<UpdateOffer>> read_update_manifest(long status, std::string_view body,
                                                        std::string_view current_version, std::string_view platform) {
    using Offer = std::optional<UpdateOffer>;
    if (status == 204) return Offer();
    if (status < 200 || status > 299)
        return fail("El servidor de actualizaciones respondió HTTP " + std::to_string(status));
    auto invalid = [](const std::string& what) { return fail("El manifiesto de actualización no es válido: " + what); };
    Json root = parse_json(body);
    if (!root.is_object()) return invalid("no es un objeto JSON");
    auto text = [](const Json& o, const char* key) -> const std::string* {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* version = text(root, "version");
    if (!version) return invalid("falta \"version\"");
    auto offered = parse_semver(*version);
    if (!offered) return offered.take_error();
    auto running = parse_semver(current_version);
    if (!running) return running.take_error();
    if (compare_semver(*offered, *running) <= 0) return Offer();

    const Json* entry = &root;
    if (auto p = root.find("platforms"); p != root.end()) {
        if (!p->is_object()) return invalid("\"platforms\" no es un objeto");
        auto e = p->find(std::string(platform));
        if (e == p->end() || !e->is_object()) return invalid("no hay paquete para " + std::string(platform));
        entry = &*e;
    }
    const std::string* url = text(*entry, "url");
    const std::string* signature = text(*entry, "signature");
    if (!url) return invalid("falta \"url\"");
    if (!signature) return invalid("falta \"signature\"");

    UpdateOffer offer;
    offer.version = *version;
    offer.current_version = std::string(current_version);
    if (const std::string* d = text(root, "pub_date")) offer.date = *d;
    if (const std::string* n = text(root, "notes")) offer.body = *n;
    offer.url = *url;
    offer.signature = *signature;
    offer.raw = std::move(root);
    return Offer(std::move(offer));
}

}  // namespace dorvex
