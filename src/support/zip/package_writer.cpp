#include "support/zip/package_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "support/io/fd.h"
#include "support/io/file.h"
#include "support/text/utf8_describe.h"
#include "support/text/utf8_text.h"
#include "support/zip/archive_read.h"

namespace dorvex {

namespace {

// 256 MiB, 8 GiB: a limit in the largest whole unit.
std::string size_text(uint64_t bytes) {
    if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Error damaged(archive* a, const char* fallback) {
    const char* msg = archive_error_string(a);
    return fail(std::string(kPaqueteDanado) + (msg && *msg ? msg : fallback));
}

Error unwritable(const std::string& cause) { return fail(std::string(kSinEscritura) + cause); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A name leads out of the folder when it is absolute or one of its parts is "..".
bool leaves_folder(std::string_view name) {
    if (!name.empty() && is_separator(name.front())) return true;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !is_separator(name[i])) continue;
        if (name.substr(start, i - start) == "..") return true;
        start = i + 1;
    }
    return false;
}

// The last part of a name (after its folders); empty for a folder entry.
std::string_view last_part(std::string_view name) {
    size_t i = name.size();
    while (i > 0 && !is_separator(name[i - 1])) --i;
    return name.substr(i);
}

bool has_xml_extension_any_case(std::string_view leaf) {
    if (leaf.size() < 4) return false;
    std::string ext(leaf.substr(leaf.size() - 4));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xml";
}

// The longest name a file of the folder may have.
size_t name_room(int folder) {
    long name_max = ::fpathconf(folder, _PC_NAME_MAX);
    return name_max > 0 ? static_cast<size_t>(name_max) : 255;
}

// The first `n` bytes of a name, not cutting a UTF-8 character in two.
std::string beginning(std::string_view name, size_t n) {
    if (n >= name.size()) return std::string(name);
    if (is_valid_utf8(name))
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

// The k-th name for an entry of `stem`: "stem.xml", then "stem (2).xml"... A name too long for
// `room` keeps as much of the stem as leaves space for any " (k)"; `prefix` is set to the part
// before the " (k)" (the stem or its beginning). Empty when nothing fits.
std::string candidate(const std::string& stem, uint32_t k, size_t room, std::string& prefix) {
    static constexpr size_t kLongestSuffix = sizeof(" (4294967295).xml") - 1;
    std::string suffix = (k < 2 ? std::string() : " (" + std::to_string(k) + ")") + ".xml";
    if (stem.size() + suffix.size() <= room) {
        prefix = stem;
        return stem + suffix;
    }
    if (room <= kLongestSuffix) return {};
    prefix = beginning(stem, room - kLongestSuffix);
    return prefix.empty() ? std::string() : prefix + suffix;
}

// What the folder holds under a name the entry might take. NotAFile: a folder, FIFO, socket or
// device, which no entry may replace.
enum class InFolder { Absent, Same, Other, NotAFile, Unusable };

InFolder look_in_folder(int folder, const std::string& name, std::string_view content) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? InFolder::Absent : InFolder::Unusable;
    // A link is left for the writer, which refuses it with the system's text.
    if (S_ISLNK(st.st_mode)) return InFolder::Unusable;
    if (!S_ISREG(st.st_mode)) return InFolder::NotAFile;
    if (static_cast<uint64_t>(st.st_size) != content.size()) return InFolder::Other;
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return InFolder::Unusable;
    char buf[64 * 1024];
    size_t at = 0;
    InFolder found = InFolder::Same;
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            found = InFolder::Unusable;
            break;
        }
        if (n == 0) break;
        const auto got = static_cast<size_t>(n);
        if (at + got > content.size() || content.compare(at, got, buf, got) != 0) {
            found = InFolder::Other;
            break;
        }
        at += got;
    }
    if (found == InFolder::Same && at != content.size()) found = InFolder::Other;
    return found;
}

}  // namespace

Result<PackageContents> write_package_xmls(std::string_view zip_bytes, const std::filesystem::path& destino,
                                           const EntryCheck& check, const PackageLimits& limits) {
    std::error_code ec;
    std::filesystem::create_directories(destino, ec);
    if (ec) return unwritable(ec.message());

    PackageContents out;
    if (is_empty_zip(zip_bytes)) return out;

    Utf8ThreadLocale utf8_names;
    ArchiveReadPtr a(archive_read_new());
    if (!a) return fail("Couldn't allocate archive object");
    // The seekable reader works from the central directory, so names, sizes and the entry count
    // are those the archive declares rather than whatever the local headers say.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), zip_bytes.data(), zip_bytes.size()) != ARCHIVE_OK)
        return damaged(a.get(), "Not a ZIP archive");

    const std::string base = destino.string() + "/";
    Fd folder(::open(destino.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return unwritable(std::strerror(errno));
    const size_t room = name_room(folder.get());
    std::unordered_set<std::string> used;  // names written by this package
    // For each prefix of a name (the stem, or its beginning when cut), the " (k)" to try next: the
    // names before it are taken, so a package of many entries of one name, or of long names cut
    // to one beginning, never looks at the same name twice.
    std::unordered_map<std::string, uint32_t> next_k;
    uint64_t unpacked = 0;
    uint32_t index = 0;
    std::string content;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning here concerns the name's charset; a name that could not be read is noted below.
        if (r < ARCHIVE_WARN) return damaged(a.get(), "Damaged ZIP entry header");
        ++index;
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        if (!raw) {
            const char* why = archive_error_string(a.get());
            out.skipped.add("(archivo " + std::to_string(index) + " del paquete)", "su nombre no se puede leer",
                            why && *why ? std::string(why) : std::string());
            continue;
        }
        const std::string name = raw;
        const std::string_view leaf = last_part(name);
        if (leaf.empty() || archive_entry_filetype(entry) == AE_IFDIR) continue;  // a folder, not a file
        if (!has_xml_extension_any_case(leaf)) {
            out.skipped.add(name, kNotXmlFile);
            continue;
        }
        if (leaves_folder(name)) {
            out.skipped.add(name, kFueraDeCarpeta);
            continue;
        }
        const std::string stem(leaf.substr(0, leaf.size() - 4));
        if (stem.empty()) {
            out.skipped.add(name, kSinNombre);
            continue;
        }
        if (archive_entry_is_encrypted(entry)) {
            out.skipped.add(name, kCifrado);
            continue;
        }

        content.clear();
        // Room for the declared size at once (within the limit): growing by doubling would hold
        // two copies of a large entry for a moment.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            content.reserve(static_cast<size_t>(std::min<uint64_t>(archive_entry_size(entry), limits.entry)));
        char buf[64 * 1024];
        for (;;) {
            la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) return damaged(a.get(), "ZIP entry could not be read");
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
        if (auto bad = utf8_error(content)) {
            out.skipped.add(name, "no es texto UTF-8", *bad);
            continue;
        }
        if (check) {
            if (auto refused = check(content)) {
                out.skipped.add(name, std::move(*refused));
                continue;
            }
        }
        // Entries of one name in different folders of the package, or in other packages of the
        // request, all land in one folder: none may take another's file.
        std::string target;
        std::string prefix;
        std::string counted = stem;  // the prefix whose count `k` follows
        uint32_t k = next_k.try_emplace(stem, 1).first->second;
        bool from_count = true;  // every name of `counted` before k is known taken
        InFolder there = InFolder::Absent;
        for (;; ++k) {
            target = candidate(stem, k, room, prefix);
            if (target.empty()) break;
            if (prefix != counted) {
                // Cut from here on: go on from where other entries of that beginning stopped.
                next_k[counted] = k;
                counted = prefix;
                const uint32_t shared = next_k.try_emplace(prefix, 1).first->second;
                from_count = shared >= k;
                if (shared > k) {
                    k = shared;
                    target = candidate(stem, k, room, prefix);
                    if (target.empty()) break;
                }
            }
            if (used.count(target)) continue;
            there = look_in_folder(folder.get(), target, content);
            if (there == InFolder::Other) continue;
            if (there == InFolder::NotAFile) break;
            if (there != InFolder::Same) {
                if (auto w = write_file_replacing(base + target, content, 0644); !w) return unwritable(w.error());
            }
            break;
        }
        if (target.empty()) {
            out.skipped.add(name, kNombreSinCabida);
            continue;
        }
        if (from_count) next_k[counted] = k + 1;
        if (there == InFolder::NotAFile) {
            out.skipped.add(name, kNombreOcupado);
            continue;
        }
        out.names.push_back(target);
        used.insert(std::move(target));
        ++out.written;
    }
    return out;
}

PackageFolder::PackageFolder(const std::filesystem::path& destino) : m_state(FolderState::Readable) {
    struct stat st {};
    if (::stat(destino.c_str(), &st) != 0) {
        m_state = errno == ENOENT || errno == ENOTDIR ? FolderState::Missing : FolderState::Unreadable;
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        m_state = FolderState::NotAFolder;
        return;
    }
    // Opened for reading, as the import that follows must list it.
    m_fd.reset(::open(destino.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_fd.get() < 0) m_state = errno == ENOENT ? FolderState::Missing : FolderState::Unreadable;
}

bool PackageFolder::holds(const std::string& name) {
    // Names come from the writer, which writes none with a folder part.
    if (m_state != FolderState::Readable || name.find('/') != std::string::npos) return false;
    struct stat st {};
    if (::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISREG(st.st_mode);
    if (errno == EACCES) m_state = FolderState::Unreadable;
    return false;
}

}  // namespace dorvex
