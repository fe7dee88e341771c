// Writes the XML files of a SAT package (a ZIP archive held in memory) into a folder. Read with
// libarchive, which handles stored, deflate, bzip2, LZMA, XZ and Zstandard members.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// Creates `destino` with its parents, then goes through the archive's entries in order: an
// encrypted entry or a damaged header ends the call; an entry whose name does not end in ".xml"
// (byte for byte) is skipped, and so is one whose name holds "/" (a folder part, an absolute
// name, a parent reference), so nothing is written outside `destino`; every other entry is read
// whole (checksum checked), must be UTF-8, and is written to `destino`/name, replacing a file of
// that name. Answers the number of entries in the archive, skipped ones included. Fails with the
// operating system's, the ZIP reader's or the UTF-8 check's description; files written before a
// failure stay. Blocking; call it from a worker.
Result<uint32_t> write_package_xmls(std::string_view zip_bytes, const std::filesystem::path& destino);

}  // namespace dorvex
