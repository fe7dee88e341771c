#include "support/cfdi/cfdi_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_xml.h"
#include "support/io/background.h"
#include "support/json/json.h"
#include "support/text/utf8_text.h"

namespace dorvex {

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

Error os_error(int err) { return fail(std::strerror(err)); }

Error not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return os_error(EISDIR);
    return fail(kNotRegular);
}

Error too_large() { return fail("el archivo pasa de " + std::to_string(kMaxCfdiFileBytes >> 20) + " MiB"); }

// The extension is what follows the last dot; a name whose only dot leads it has none.
bool has_xml_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "xml";
}

}  // namespace

namespace {

// `known_regular`: the folder listing already said the name is a regular file.
Result<std::string> read_file_text(const std::string& path, bool known_regular) {
    struct stat st {};
    // Checked before opening: opening a FIFO or a device may itself block or act on hardware.
    if (!known_regular) {
        if (::stat(path.c_str(), &st) != 0) return os_error(errno);
        if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
    }
    FdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) return os_error(errno);
    // Checked again on the open file, in case the name was swapped in between.
    if (::fstat(f.fd, &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
    // Checked before reading, and again while reading in case the file grows meanwhile.
    if (static_cast<uint64_t>(st.st_size) > kMaxCfdiFileBytes) return too_large();
    std::string text;
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > kMaxCfdiFileBytes) return too_large();
            text.resize(std::min<size_t>(text.size() + 4096, kMaxCfdiFileBytes + 1));
        }
        ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    if (!is_valid_utf8(text)) return fail(kNotUtf8);
    return text;
}

// A file that could not be read as text, as the list tells it; the size limit is said already.
SkipReason read_refusal(std::string error) {
    if (error == kNotUtf8) return {"no es texto UTF-8", std::move(error)};
    if (error == kNotRegular) return {"no es un archivo normal", std::move(error)};
    if (std::string_view(error).starts_with("el archivo pasa de ")) return {std::move(error), {}};
    return {"no se pudo leer el archivo", std::move(error)};
}

// A subfolder is no file of the folder: it is neither imported nor reported.
bool is_folder(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> read_utf8_file(const std::string& path) { return read_file_text(path, false); }

Status find_folder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail("Directorio no encontrado: " + dir);
    return ok_status();
}

void SkippedFiles::add(std::string name, std::string reason, std::string detail) {
    ++count;
    if (listed.size() < kMaxListedSkipped) listed.push_back({std::move(name), std::move(reason), std::move(detail)});
}

SkipReason cfdi_refusal(std::string_view text, std::string parser_error) {
    if (!std::string_view(parser_error).starts_with("Error parseando XML: ")) return {std::move(parser_error), {}};
    const bool empty = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    return {empty ? "está vacío" : "no es un XML válido", std::move(parser_error)};
}

namespace {

// One entry of the folder as listed, and what it gave once read.
struct FolderEntry {
    std::string name;
    unsigned char type;          // as readdir gave it
    bool xml;                    // the name has the "xml" extension
    std::unique_ptr<Cfdi> cfdi;  // when it gave a record; apart, so a long listing stays small
    SkipReason why;              // why it gave none (no reason for a subfolder, which is not reported)
};

// Reads and parses one listed file into its entry; with `parser`, through that thread's reader.
void parse_entry(const std::string& base, FolderEntry& e, CfdiXmlParser* parser) {
    std::string path = base + e.name;
    if (!e.xml) {
        if (!is_folder(path, e.type)) e.why.reason = kNotXmlFile;
        return;
    }
    auto text = read_file_text(path, e.type == DT_REG);
    if (!text) {
        if (!is_folder(path, e.type)) e.why = read_refusal(text.error());
        return;
    }
    auto cfdi = parser ? parser->parse(*text) : parsear_xml_string(*text);
    if (!cfdi) {
        e.why = cfdi_refusal(*text, cfdi.error());
        return;
    }
    cfdi->estatus = "Vigente";
    e.cfdi = std::make_unique<Cfdi>(std::move(*cfdi));
}

// The cores this process may run on.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

// Files a worker takes at a time: few enough to share the tail of the folder evenly.
constexpr size_t kFilesPerClaim = 16;
// How far, in claims, the workers may parse ahead of the entry being handed on: what waits to
// be handed on stays a bounded amount of memory however large the folder.
constexpr size_t kClaimsAhead = 256;

// Worker threads that parse the entries, claim by claim, no further than kClaimsAhead claims
// ahead of the one handed on; the entries are handed on in listing order by the thread that
// made them, whatever the workers' timing. Stopping or leaving the scope lets the workers go.
class OrderedParse {
public:
    OrderedParse(const std::string& base, std::vector<FolderEntry>& entries, unsigned threads)
        : m_base(base),
          m_entries(entries),
          m_claims((entries.size() + kFilesPerClaim - 1) / kFilesPerClaim),
          m_parsed(m_claims, 0) {
        // libxml2 sets up its globals once, before any thread parses.
        xmlInitParser();
        for (size_t t = 0; t < std::min<size_t>(threads, m_claims); ++t) {
            try {
                m_workers.emplace_back([this] {
                    run_in_background();
                    work();
                });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running share the rest
            }
        }
    }
    ~OrderedParse() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        for (auto& t : m_workers) t.join();
    }
    OrderedParse(const OrderedParse&) = delete;
    OrderedParse& operator=(const OrderedParse&) = delete;

    // Hands each entry to `take` in order; stops at its first failure and answers it.
    Status hand_on(const std::function<Status(FolderEntry&)>& take) {
        CfdiXmlParser parser;  // for the claims this thread parses when no worker could start
        for (size_t c = 0; c < m_claims; ++c) {
            size_t end = std::min(m_entries.size(), (c + 1) * kFilesPerClaim);
            if (m_workers.empty()) {
                for (size_t i = c * kFilesPerClaim; i < end; ++i) parse_entry(m_base, m_entries[i], &parser);
            } else {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return m_parsed[c] != 0; });
            }
            for (size_t i = c * kFilesPerClaim; i < end; ++i) {
                Status r = take(m_entries[i]);
                m_entries[i] = FolderEntry{};
                if (!r) return r;
            }
            {
                std::lock_guard lock(m_mutex);
                m_handed_on = c + 1;
            }
            m_room.notify_all();
        }
        return ok_status();
    }

private:
    void work() {
        CfdiXmlParser parser;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_room.wait(lock, [&] { return m_stop || m_next >= m_claims || m_next < m_handed_on + kClaimsAhead; });
            if (m_stop || m_next >= m_claims) return;
            size_t c = m_next++;
            lock.unlock();
            for (size_t i = c * kFilesPerClaim; i < std::min(m_entries.size(), (c + 1) * kFilesPerClaim); ++i)
                parse_entry(m_base, m_entries[i], &parser);
            lock.lock();
            m_parsed[c] = 1;
            m_ready.notify_one();
        }
    }

    const std::string& m_base;
    std::vector<FolderEntry>& m_entries;
    const size_t m_claims;
    std::mutex m_mutex;
    std::condition_variable m_ready;  // a claim is parsed
    std::condition_variable m_room;   // a claim was handed on, or the parse stops
    std::vector<char> m_parsed;       // per claim
    size_t m_next = 0;                // the next claim to parse
    size_t m_handed_on = 0;           // the claims handed on
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

}  // namespace

namespace {

// A folder being listed: its entries one by one, in the order the system lists them.
class FolderListing {
public:
    // Fails as find_folder does, or with the system's text when it cannot be listed.
    static Result<FolderListing> open(const std::string& dir) {
        if (Status found = find_folder(dir); !found) return found.take_error();
        DirPtr d(::opendir(dir.c_str()));
        if (!d) return os_error(errno);
        std::string base = dir;
        if (!base.empty() && base.back() != '/') base += '/';
        return FolderListing(std::move(d), std::move(base));
    }

    // The next entry (nullopt at the end). With `others` false, names without the "xml"
    // extension need no look at all and are passed over.
    Result<std::optional<FolderEntry>> next(bool others) {
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(m_dir.get());
            if (!e) {
                if (errno != 0) return os_error(errno);
                return std::optional<FolderEntry>();
            }
            std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            bool xml = has_xml_extension(name);
            if (!xml && !others) continue;
            return std::optional<FolderEntry>(FolderEntry{e->d_name, e->d_type, xml, nullptr, {}});
        }
    }

    Result<std::vector<FolderEntry>> all(bool others) {
        std::vector<FolderEntry> entries;
        for (;;) {
            auto e = next(others);
            if (!e) return e.take_error();
            if (!*e) return entries;
            entries.push_back(std::move(**e));
        }
    }

    // The folder's path with its final "/".
    const std::string& base() const { return m_base; }

private:
    FolderListing(DirPtr dir, std::string base) : m_dir(std::move(dir)), m_base(std::move(base)) {}
    DirPtr m_dir;
    std::string m_base;
};

}  // namespace

Status each_cfdi_in_folder(const std::string& dir, SkippedFiles* skipped, unsigned threads,
                           const std::function<Status(Cfdi&&)>& take) {
    auto listing = FolderListing::open(dir);
    if (!listing) return listing.take_error();
    if (threads == 0) threads = usable_cores();
    // Hands an entry's outcome on: its record to `take`, or its name to the skipped files.
    auto hand_on = [&](FolderEntry& e) -> Status {
        if (e.cfdi) return take(std::move(*e.cfdi));
        if (skipped && !e.why.reason.empty()) skipped->add(std::move(e.name), std::move(e.why));
        return ok_status();
    };
    if (threads <= 1) {
        for (;;) {
            auto e = listing->next(skipped != nullptr);
            if (!e) return e.take_error();
            if (!*e) return ok_status();
            parse_entry(listing->base(), **e, nullptr);
            if (Status r = hand_on(**e); !r) return r;
        }
    }
    auto entries = listing->all(skipped != nullptr);
    if (!entries) return entries.take_error();
    OrderedParse parse(listing->base(), *entries, threads);
    return parse.hand_on(hand_on);
}

Result<std::string> cfdi_folder_json(const std::string& dir, unsigned threads) {
    auto listing = FolderListing::open(dir);
    if (!listing) return listing.take_error();
    auto entries = listing->all(false);
    if (!entries) return entries.take_error();
    if (threads == 0) threads = usable_cores();
    // libxml2 sets up its globals once, before any thread parses.
    xmlInitParser();
    std::vector<CfdiXmlParser> parsers(threads);
    // Each record is written, and let go, by the thread that read it.
    return json_list_text(entries->size(), threads, [&](size_t i, std::string& out, unsigned worker) {
        FolderEntry& e = (*entries)[i];
        parse_entry(listing->base(), e, &parsers[worker]);
        if (e.cfdi) out += dump_json(to_json(std::move(*e.cfdi)));
        e = FolderEntry{};
    });
}

Result<std::vector<Cfdi>> parse_cfdi_folder(const std::string& dir, SkippedFiles* skipped, unsigned threads) {
    std::vector<Cfdi> out;
    Status r = each_cfdi_in_folder(dir, skipped, threads, [&](Cfdi&& c) {
        out.push_back(std::move(c));
        return ok_status();
    });
    if (!r) return r.take_error();
    return out;
}

}  // namespace dorvex
