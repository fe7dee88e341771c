// Writes the XML files of a SAT package (a ZIP archive held in memory) into a folder. Read with
// libarchive, which handles stored, deflate, bzip2, LZMA, XZ and Zstandard members.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cfdi/cfdi_files.h"
#include "support/io/fd.h"
#include "support/result.h"

namespace dorvex {

// How much a package may unpack to, counted on the bytes actually decompressed (the sizes an
// archive declares are not trusted). A CFDI is rarely over a few MB.
struct PackageLimits {
    uint64_t entry = uint64_t{256} << 20;
    uint64_t package = uint64_t{8} << 30;
};

// What a package gave: the XML files written, and every other file entry with why it was left out.
struct PackageContents {
    uint32_t written = 0;
    // The names of the files in the folder that hold its XML entries, one per entry written (a
    // file kept because it held the very same content included), in the archive's order.
    std::vector<std::string> names;
    SkippedFiles skipped;
};

// Looks at an XML entry's text (valid UTF-8) before it is written: nullopt writes it, a reason
// leaves it out.
using EntryCheck = std::function<std::optional<SkipReason>(std::string_view text)>;

// The starts of the failure texts, so that a reader can tell a damaged package from a folder
// that cannot be written (which would fail every package alike).
inline constexpr std::string_view kPaqueteDanado = "Paquete dañado o incompleto: ";
inline constexpr std::string_view kSinEscritura = "No se pudieron guardar los XMLs en la carpeta de descarga: ";

// The reasons given for entries left out.
inline constexpr const char* kFueraDeCarpeta = "su ruta sale de la carpeta del paquete";
inline constexpr const char* kCifrado = "está cifrado y no se puede leer";
inline constexpr const char* kSinNombre = "no tiene nombre de archivo";
inline constexpr const char* kNombreSinCabida = "su nombre no cabe en la carpeta de descarga";
inline constexpr const char* kNombreOcupado =
    "en la carpeta de descarga ya hay una carpeta u otro elemento que no es un archivo con su nombre";

// Creates `destino` with its parents, then goes through the archive's entries in order. Folder
// entries are passed over. A file entry is written when its name ends in ".xml" in any case; it is
// written directly in `destino` under the last part of its name with the extension as ".xml",
// through the safe writer (never through a link). A name already taken by this package, or by a
// file of the folder with other content (another package of the request), gets " (2)", " (3)"...
// before the extension; a file with the very same content is the entry's own (an earlier download
// of it) and is kept. A name longer than the folder allows keeps its beginning. The search for a
// free name is linear in the entries and files of that name, also when many names cut to one
// beginning. An entry is left out, and noted with its name and reason, when its name has another
// extension (kNotXmlFile), leads out of the folder (kFueraDeCarpeta), has no name before ".xml"
// (kSinNombre) or cannot be read as a name, when it is encrypted (kCifrado), when its content is
// not UTF-8, when the folder allows no name long enough (kNombreSinCabida), when the folder holds a
// folder, FIFO or other thing that is no file (a link aside) under its name (kNombreOcupado), or
// when `check` refuses it. Fails, keeping the files already written, with kPaqueteDanado and the
// ZIP reader's description when the archive or an entry's data cannot be read (checksums included),
// with kSinEscritura and the operating system's description when the folder or a file cannot be
// written, or, past `limits`, with "Paquete rechazado: {name} pasa de 256 MiB al descomprimirse" or
// "Paquete rechazado: su contenido pasa de 8 GiB al descomprimirse" (the figures of `limits`).
// Memory: the package and one entry. Blocking; call it from a worker.
Result<PackageContents> write_package_xmls(std::string_view zip_bytes, const std::filesystem::path& destino,
                                           const EntryCheck& check = {}, const PackageLimits& limits = {});

// What a package's folder is when the files written there are looked for.
enum class FolderState {
    Readable,
    Missing,     // nothing at its path (deleted or moved)
    NotAFolder,  // a file or other thing in its place
    Unreadable,  // it cannot be listed or searched (permissions)
};

// A package's folder, opened to look for the files written there. The path is followed as the
// writer and the folder's import follow it; the names in it are not.
class PackageFolder {
public:
    explicit PackageFolder(const std::filesystem::path& destino);
    FolderState state() const { return m_state; }
    // Whether the folder holds a file (not a link, folder or other thing) named `name`. False
    // while the state is not Readable; a name that cannot be searched for sets it Unreadable.
    bool holds(const std::string& name);

private:
    FolderState m_state;
    Fd m_fd;
};

}  // namespace dorvex
