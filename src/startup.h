// The set-up step shared by the window and the test bridge: resolve and create the data
// directory, open the database, build AppState. Failures carry the whole line that start-up
// writes to standard error before ending with a failure status.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_state.h"
#include "support/result.h"

namespace dorvex {

inline constexpr const char* kAppIdentifier = "com.dorvex.desktop";
inline constexpr const char* kAppVersion = "1.3.3";

// $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the application identifier.
// Fails with "No se pudo obtener el directorio de datos" when no home folder is known.
Result<std::filesystem::path> resolve_data_dir();

// Creates `data_dir` with its parents and opens the database in it (open_store: for reading only
// when the folder or the file cannot be written).
// Failures: "Failed to setup app: error encountered during setup hook: {system text}" when the
// folder cannot be made; "No se pudo inicializar la base de datos: {engine text}".
Result<std::unique_ptr<AppState>> setup_step(const std::filesystem::path& data_dir);

// What start-up says (on standard error; the window shows it too) when the database could only be
// opened for reading: "Dorvex no puede escribir en la carpeta de datos {dir} ({cause}): …"
// (OpenedStore); nothing when it can be written. Called before any command runs.
std::optional<std::string> read_only_notice(const AppState& state);

}  // namespace dorvex
