/*
 * Finds an entry of an in-memory ZIP by name and returns its content up to a byte limit. An
 * archive without entries is answered before libarchive is involved; otherwise the headers are
 * walked until the caller's predicate accepts a name, and that entry alone is read in chunks. An
 * empty optional means nothing was chosen, which callers can tell from a failure.
 */
#include "support/zip/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include "support/zip/archive_read.h"

namespace dorvex {

Result<std::optional<ZipEntryText>> read_first_zip_entry(std::string_view zip_bytes,
                                                         const std::function<bool(std::string_view name)>& choose,
                                                         uint64_t max_bytes) {
    if (is_empty_zip(zip_bytes)) return std::optional<ZipEntryText>();

    // Declared before the reader so that it is still in force while names are converted in the
    // loop.
    Utf8ThreadLocale utf8_names;
    ArchiveReadPtr a(archive_read_new());
    if (!a) return fail("Couldn't allocate archive object");
    // The seekable reader goes by the central directory: the entries and names the archive declares.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), zip_bytes.data(), zip_bytes.size()) != ARCHIVE_OK)
        return reader_error(a.get(), "Not a ZIP archive");

    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return std::optional<ZipEntryText>();
        // A warning here concerns the name's charset; a name that could not be read is refused below.
        if (r < ARCHIVE_WARN) return reader_error(a.get(), "Damaged ZIP entry header");
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        if (!raw) return reader_error(a.get(), "ZIP entry name could not be read");
        if (!choose(raw)) continue;

        ZipEntryText out;
        out.name = raw;
        char buf[64 * 1024];
        for (;;) {
            la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) return reader_error(a.get(), "ZIP entry could not be read");
            // Cannot wrap, as content never grows past max_bytes. With a limit of 100000 and 65536
            // bytes kept, room is 34464: a further chunk of 40000 is cut to that and marked
            // truncated. An entry of exactly max_bytes ends on the zero read instead, unmarked.
            uint64_t room = max_bytes - out.content.size();
            if (static_cast<uint64_t>(n) > room) {
                out.content.append(buf, static_cast<size_t>(room));
                out.truncated = true;
                break;
            }
            out.content.append(buf, static_cast<size_t>(n));
        }
        return std::optional<ZipEntryText>(std::move(out));
    }
}

}  // namespace dorvex
