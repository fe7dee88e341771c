// Writes the XML files of a SAT package (a ZIP archive held in memory) into a folder. Read with
// libarchive, which handles stored, deflate, bzip2, LZMA, XZ and Zstandard members.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// How much a package may unpack to, counted on the bytes actually decompressed (the sizes an
// archive declares are not trusted). A CFDI is rarely over a few MB.
struct PackageLimits {
    uint64_t entry = uint64_t{256} << 20;
    uint64_t package = uint64_t{8} << 30;
};

// Creates `destino` with its parents, then goes through the archive's entries in order: an
// encrypted entry or a damaged header ends the call; an entry whose name does not end in ".xml"
// (byte for byte) is skipped, and so is one whose name holds "/" (a folder part, an absolute
// name, a parent reference), so nothing is written outside `destino`; every other entry is read
// whole (checksum checked), must be UTF-8, and is written to `destino`/name through the safe
// writer (never through a link), replacing a file of that name. Answers the number of entries in
// the archive, skipped ones included. Fails with the operating system's, the ZIP reader's or the
// UTF-8 check's description, or, past `limits`, with "Paquete rechazado: {name} pasa de 256 MiB
// al descomprimirse" or "Paquete rechazado: su contenido pasa de 8 GiB al descomprimirse" (the
// figures of `limits`); files written before a failure stay. Memory: the package and one entry.
// Blocking; call it from a worker.
Result<uint32_t> write_package_xmls(std::string_view zip_bytes, const std::filesystem::path& destino,
                                    const PackageLimits& limits = {});

}  // namespace dorvex
