// What the ZIP readers share over libarchive: the reader's owner, UTF-8 entry names whatever the
// process locale, and the one archive libarchive refuses although it is valid (no entries).
#pragma once

#include <archive.h>
#include <locale.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReadPtr = std::unique_ptr<archive, ArchiveReadFree>;

// The reader's own description of its last failure, or `fallback` when it gives none.
inline Error reader_error(archive* a, const char* fallback) {
    const char* msg = archive_error_string(a);
    return fail(msg && *msg ? msg : fallback);
}

// Makes this thread's character set UTF-8 while libarchive reads names. libarchive converts names
// flagged as UTF-8 to the thread's locale charset, and in the "C" locale (the test bridge, any
// program that never calls setlocale) that conversion fails and the name is lost.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() : m_utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (m_utf8) m_previous = uselocale(m_utf8);
    }
    ~Utf8ThreadLocale() {
        if (!m_utf8) return;
        uselocale(m_previous);
        freelocale(m_utf8);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t m_utf8;
    locale_t m_previous = static_cast<locale_t>(0);
};

// True for an archive whose end record declares no entries at all. libarchive refuses to
// recognise such an archive, yet it is a valid (empty) one.
inline bool is_empty_zip(std::string_view z) {
    if (z.size() < 22) return false;
    size_t lowest = z.size() > 22 + 0xFFFF ? z.size() - 22 - 0xFFFF : 0;
    for (size_t i = z.size() - 22 + 1; i-- > lowest;) {
        if (z.compare(i, 4, "PK\x05\x06") != 0) continue;
        auto u16 = [&](size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(z[at])) |
                   static_cast<unsigned>(static_cast<unsigned char>(z[at + 1])) << 8;
        };
        // The comment must run exactly to the end, as it does in a well-formed archive.
        if (i + 22 + u16(i + 20) != z.size()) continue;
        return u16(i + 8) == 0 && u16(i + 10) == 0 && z.compare(i + 12, 4, std::string(4, '\0')) == 0;
    }
    return false;
}

}  // namespace dorvex
