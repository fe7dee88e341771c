#include "startup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace dorvex {

namespace fs = std::filesystem;

Result<fs::path> resolve_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "";
    if (h.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) return fail("No se pudo obtener el directorio de datos");
    return fs::path(h) / ".local" / "share" / kAppIdentifier;
}

Result<std::unique_ptr<AppState>> setup_step(const fs::path& data_dir) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return fail("Failed to setup app: error encountered during setup hook: " + ec.message());
    auto store = open_store(data_dir);
    if (!store) return fail("No se pudo inicializar la base de datos: " + store.error());
    auto state = std::make_unique<AppState>(std::move(store->db), data_dir, std::move(store->read_only_notice));
    state->m_stamp = store->stamp;
    state->m_immutable = store->immutable;
    return state;
}

std::optional<std::string> read_only_notice(const AppState& state) {
    if (!state.m_read_only) return std::nullopt;
    return state.m_read_only_notice;
}

}  // namespace dorvex
