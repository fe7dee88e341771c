#include "support/http/endpoints.h"

#include <mutex>

namespace dorvex {

namespace {
std::mutex g_mutex;
SatEndpoints& current() {
    static SatEndpoints e = production_sat_endpoints();
    return e;
}
std::string& current_lists_base() {
    static std::string base = production_lists_base();
    return base;
}
}  // namespace

bool SatEndpoints::is_production() const {
    SatEndpoints p = production_sat_endpoints();
    return request_base == p.request_base && download_base == p.download_base && extra_ca_file.empty();
}

SatEndpoints production_sat_endpoints() {
    return SatEndpoints{std::string("https://") + kSatRequestHost, std::string("https://") + kSatDownloadHost, {}};
}

SatEndpoints sat_endpoints() {
    std::lock_guard lock(g_mutex);
    return current();
}

void set_sat_endpoints(SatEndpoints endpoints) {
    std::lock_guard lock(g_mutex);
    current() = std::move(endpoints);
}

std::string production_lists_base() { return std::string("http://") + kSatListHost; }

std::string lists_base() {
    std::lock_guard lock(g_mutex);
    return current_lists_base();
}

void set_lists_base(std::string base) {
    std::lock_guard lock(g_mutex);
    current_lists_base() = std::move(base);
}

}  // namespace dorvex
