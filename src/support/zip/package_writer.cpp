#include "support/zip/package_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "support/io/file.h"
#include "support/text/utf8_describe.h"
#include "support/text/utf8_text.h"
#include "support/zip/archive_read.h"

namespace dorvex {

namespace {

bool ends_with_xml(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".xml"; }

}  // namespace

namespace {
// 256 MiB, 8 GiB: a limit in the largest whole unit.
std::string size_text(uint64_t bytes) {
    if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}
}  // namespace

Result<uint32_t> write_package_xmls(std::string_view zip_bytes, const std::filesystem::path& destino,
                                    const PackageLimits& limits) {
    std::error_code ec;
    std::filesystem::create_directories(destino, ec);
    if (ec) return fail(ec.message());

    if (is_empty_zip(zip_bytes)) return 0u;

    Utf8ThreadLocale utf8_names;
    ArchiveReadPtr a(archive_read_new());
    if (!a) return fail("Couldn't allocate archive object");
    // The seekable reader works from the central directory, so names, sizes and the entry count
    // are those the archive declares rather than whatever the local headers say.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), zip_bytes.data(), zip_bytes.size()) != ARCHIVE_OK)
        return reader_error(a.get(), "Not a ZIP archive");

    const std::string base = destino.string() + "/";
    uint32_t count = 0;
    uint64_t unpacked = 0;
    std::string content;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning here concerns the name's charset; a name that could not be read is refused below.
        if (r < ARCHIVE_WARN) return reader_error(a.get(), "Damaged ZIP entry header");
        ++count;
        if (archive_entry_is_encrypted(entry)) return fail("Encrypted file is unsupported");

        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        // A name the reader could not decode is not quietly taken for a non-XML entry.
        if (!raw) return reader_error(a.get(), "ZIP entry name could not be read");
        std::string_view name = raw;
        if (!ends_with_xml(name)) continue;
        if (name.find('/') != std::string_view::npos) continue;

        content.clear();
        // Room for the declared size at once (within the limit): growing by doubling would hold
        // two copies of a large entry for a moment.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            content.reserve(static_cast<size_t>(std::min<uint64_t>(archive_entry_size(entry), limits.entry)));
        char buf[64 * 1024];
        for (;;) {
            la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) return reader_error(a.get(), "ZIP entry could not be read");
            // Counted before the bytes are kept: a small archive may unpack to gigabytes.
            unpacked += static_cast<uint64_t>(n);
            if (content.size() + static_cast<uint64_t>(n) > limits.entry)
                return fail("Paquete rechazado: " + std::string(is_valid_utf8(name) ? name : "un archivo") +
                            " pasa de " + size_text(limits.entry) + " al descomprimirse");
            if (unpacked > limits.package)
                return fail("Paquete rechazado: su contenido pasa de " + size_text(limits.package) +
                            " al descomprimirse");
            content.append(buf, static_cast<size_t>(n));
        }
        if (auto bad = utf8_error(content)) return fail(*bad);
        if (auto w = write_file_replacing(base + std::string(name), content, 0644); !w) return w.take_error();
    }
    return count;
}

}  // namespace dorvex
