// Reads one chosen entry of a ZIP archive held in memory (libarchive: stored, deflate, bzip2,
// LZMA, XZ and Zstandard members), with a bound on the bytes it decompresses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

struct ZipEntryText {
    std::string name;        // the whole stored path, as UTF-8
    std::string content;     // at most max_bytes bytes
    bool truncated = false;  // the entry holds more than max_bytes bytes
};

// Goes through the entries in the archive's order and reads the first one whose name `choose`
// accepts: at most `max_bytes` bytes of it, never more, so a small archive that inflates to
// gigabytes costs no more memory than the bound. nullopt when no entry is chosen (an archive
// without entries included). Fails with the ZIP reader's own description when the archive
// cannot be opened, an entry's header is damaged, or the chosen entry cannot be read.
// Blocking; any thread.
Result<std::optional<ZipEntryText>> read_first_zip_entry(std::string_view zip_bytes,
                                                         const std::function<bool(std::string_view name)>& choose,
                                                         uint64_t max_bytes);

}  // namespace dorvex
