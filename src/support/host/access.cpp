#include "support/host/access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "support/io/fd.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& name) {
    std::string s = name.string();
    return !s.empty() && s[0] == '.';
}

// The names of `path` below `base`, or nothing when `path` is not below it.
bool below(const fs::path& base, const fs::path& path, std::vector<fs::path>& rest) {
    auto b = base.begin(), p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        // A trailing empty name (base "/x/") matches nothing on the path side.
        if (b->empty()) continue;
        if (p == path.end() || *b != *p) return false;
    }
    rest.assign(p, path.end());
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string refused(std::string_view path) { return "Permission denied: path not allowed: " + std::string(path); }

// A folder as the system knows it, whatever path reaches it.
struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

FolderId identity(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A path resolved for a scope check, with the last existing folder on it.
struct ResolvedPath {
    fs::path path;
    fs::path folder;                // the existing part of `path`, a folder
    FolderId folder_id{};           // and its identity
    std::optional<uint64_t> mount;  // the mount that `folder` was reached on, when the system says
};

// The mount an open file lies on, as /proc/self/fdinfo gives it (since Linux 3.15).
std::optional<uint64_t> mount_of(int fd) {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("mnt_id:")) continue;
        size_t start = line.find_first_not_of(" \t", 7);
        uint64_t id = 0;
        if (start != std::string::npos &&
            std::from_chars(line.data() + start, line.data() + line.size(), id).ec == std::errc())
            return id;
    }
    return std::nullopt;
}

// One mount as /proc/self/mountinfo lists it.
struct Mount {
    uint64_t id = 0;
    std::string device;  // "major:minor" of its file system
    fs::path root;       // the folder of that file system shown here
    fs::path point;      // where it is shown
};

// A path of /proc/self/mountinfo, whose space, tab, newline and backslash are written "\ooo".
fs::path mountinfo_path(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                octal = octal && c >= '0' && c <= '7';
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Every mount of this process's namespace; none when the system does not say.
std::vector<Mount> read_mounts() {
    std::vector<Mount> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw"
        std::string_view rest = line;
        std::string_view fields[5];
        size_t n = 0;
        for (; n < 5; ++n) {
            size_t space = rest.find(' ');
            if (space == std::string_view::npos) break;
            fields[n] = rest.substr(0, space);
            rest.remove_prefix(space + 1);
        }
        Mount m;
        if (n < 5 || std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), m.id).ec != std::errc())
            continue;
        m.device = fields[2];
        m.root = mountinfo_path(fields[3]);
        m.point = mountinfo_path(fields[4]);
        out.push_back(std::move(m));
    }
    return out;
}

// Pushes the names of `text` onto `pending` so that the first comes out first; "" and "." are
// dropped.
void push_names(std::string_view text, std::vector<std::string>& pending) {
    size_t end = text.size();
    while (end > 0) {
        size_t slash = text.rfind('/', end - 1);
        size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view name = text.substr(begin, end - begin);
        if (!name.empty() && name != ".") pending.emplace_back(name);
        if (slash == std::string_view::npos) break;
        end = slash;
    }
}

Result<ResolvedPath> resolve_path_with_folders(std::string_view path) {
    // PATH_MAX counts the final NUL. Nothing longer reaches the system, so nothing longer is
    // worth any work, nor worth echoing in a refusal.
    if (path.size() >= PATH_MAX) return fail(std::strerror(ENAMETOOLONG));
    if (size_t nul = path.find('\0'); nul != std::string_view::npos) return fail(refused(path.substr(0, nul)));
    if (path.empty() || path[0] != '/') return fail(refused(path));

    // ".." of the given text goes back one name, as its normal form reads.
    std::vector<std::string> given;
    for (size_t begin = 1; begin <= path.size();) {
        size_t slash = std::min(path.find('/', begin), path.size());
        std::string_view name = path.substr(begin, slash - begin);
        if (name == "..") {
            if (!given.empty()) given.pop_back();
        } else if (!name.empty() && name != ".") {
            given.emplace_back(name);
        }
        begin = slash + 1;
    }
    std::vector<std::string> pending(std::make_move_iterator(given.rbegin()), std::make_move_iterator(given.rend()));

    // One name at a time from the root, each looked up in the folder reached before it, so the
    // work grows with the path's length. `names` is the answer so far; its first `existing`
    // names are folders that exist, the last of them held open in `dir`.
    ResolvedPath out;
    std::vector<std::string> names;
    size_t existing = 0;
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (dir.get() < 0) return fail(std::strerror(errno));
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == "..") {  // from a link's target: the folder the link lies in goes back one
            if (names.empty()) continue;
            names.pop_back();
            if (existing > names.size()) {
                --existing;
                dir.reset(::openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (dir.get() < 0) return fail(std::strerror(errno));
            }
            continue;
        }
        names.push_back(std::move(name));
        // Below a name that does not exist, or that is no folder, the rest is only text.
        if (existing + 1 != names.size()) continue;
        const char* last = names.back().c_str();
        if (::fstatat(dir.get(), last, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            return fail(std::strerror(errno));
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) return fail(std::strerror(ELOOP));
            char target[PATH_MAX];
            ssize_t n = ::readlinkat(dir.get(), last, target, sizeof target);
            if (n < 0) return fail(std::strerror(errno));
            if (static_cast<size_t>(n) == sizeof target) return fail(std::strerror(ENAMETOOLONG));
            if (n == 0) return fail(std::strerror(ENOENT));
            names.pop_back();
            if (target[0] == '/') {
                names.clear();
                existing = 0;
                dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (dir.get() < 0) return fail(std::strerror(errno));
            }
            push_names(std::string_view(target, static_cast<size_t>(n)), pending);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        int next = ::openat(dir.get(), last, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(std::strerror(errno));
        dir.reset(next);
        ++existing;
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i == existing) out.folder = text.empty() ? fs::path("/") : fs::path(text);
        text += "/" + names[i];
    }
    out.path = text.empty() ? fs::path("/") : fs::path(text);
    if (existing == names.size()) out.folder = out.path;
    if (::fstat(dir.get(), &st) != 0) return fail(std::strerror(errno));
    out.folder_id = identity(st);
    out.mount = mount_of(dir.get());
    return out;
}

// Whether the folder that `resolved` writes in lies inside one of `own` on its file system,
// however it was reached: a second mount of an own folder, of a folder above it or of one
// inside it (a bind mount) shows the same file system's folders under other paths. Every
// path at which a mount of that file system shows the folder is matched against `own` by
// name. Nothing when the mount table does not say where the folder lies (no /proc).
std::optional<bool> inside_own_folder(const ResolvedPath& resolved, const std::vector<fs::path>& own) {
    if (!resolved.mount) return std::nullopt;
    std::vector<Mount> mounts = read_mounts();
    auto at = std::find_if(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.id == *resolved.mount; });
    std::vector<fs::path> rest;
    if (at == mounts.end() || !below(at->point, resolved.folder, rest)) return std::nullopt;
    // The folder within its file system.
    fs::path in_fs = at->root;
    for (const fs::path& name : rest) in_fs /= name;
    for (const Mount& m : mounts) {
        if (m.device != at->device || !below(m.root, in_fs, rest)) continue;
        fs::path shown = m.point;
        for (const fs::path& name : rest) shown /= name;
        std::vector<fs::path> ignored;
        for (const fs::path& f : own)
            if (below(f, shown, ignored)) return true;
    }
    return false;
}

// True when the open folder `fd` (taken over) or a folder inside it is `id`, across the
// mounts inside it, following no link; also true when one of them cannot be read.
bool holds_folder(int fd, FolderId id) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fd < 0 ? nullptr : ::fdopendir(fd), ::closedir);
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || identity(st) == id) return true;
    for (errno = 0; const dirent* e = ::readdir(dir.get()); errno = 0) {
        // A file is known by its entry alone: the walk spends no call on it.
        if ((e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) || !std::strcmp(e->d_name, ".") ||
            !std::strcmp(e->d_name, ".."))
            continue;
        int inside = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Removed meanwhile, or no folder (a link, or a file where the entry gives no type).
        if (inside < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) continue;
        if (holds_folder(inside, id)) return true;
    }
    return errno != 0;
}

// True when the folder `id` is one of `own` or any folder inside them: without the mount
// table, a folder that a mount shows elsewhere is known by its identity. Also true when a
// folder inside cannot be read, so that what cannot be checked is not written.
bool among_own_folders(FolderId id, const std::vector<fs::path>& own) {
    for (const fs::path& top : own) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;  // nothing there for a mount to show
        if (holds_folder(fd, id)) return true;
    }
    return false;
}

}  // namespace

std::string operation_refused(std::string_view op, std::string_view window) {
    return "Permission denied: plugin:" + std::string(op) + " is not allowed on window " + std::string(window);
}

Result<fs::path> resolve_path(std::string_view path) {
    auto resolved = resolve_path_with_folders(path);
    if (!resolved) return resolved.take_error();
    return std::move(resolved->path);
}

AccessList::AccessList(const Manifest& manifest, std::string_view window, const ScopeFolders& folders)
    : m_window(window) {
    if (manifest.permissions_window != window) return;
    m_operations = manifest.operations;
    m_schemes = manifest.url_schemes;
    for (const std::string& pattern : manifest.write_scope) {
        std::string_view var = pattern;
        bool all_below = var.ends_with("/**");
        if (all_below) var.remove_suffix(3);
        const fs::path* folder = var == "$HOME"       ? &folders.home
                                 : var == "$DOCUMENT" ? &folders.documents
                                 : var == "$DOWNLOAD" ? &folders.downloads
                                 : var == "$DESKTOP"  ? &folders.desktop
                                                      : nullptr;
        if (!folder || folder->empty()) continue;
        auto resolved = resolve_path(folder->string());
        if (!resolved) continue;
        m_scope.push_back({*resolved, all_below});
    }
    for (const fs::path& folder : folders.own)
        if (auto resolved = resolve_path(folder.string())) m_own.push_back(*resolved);
}

bool AccessList::grants(std::string_view op) const {
    return std::find(m_operations.begin(), m_operations.end(), op) != m_operations.end();
}

bool AccessList::url_allowed(std::string_view url) const {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme = lower(url.substr(0, colon));
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return false;
    return std::find(m_schemes.begin(), m_schemes.end(), scheme) != m_schemes.end();
}

Result<fs::path> AccessList::check_write(std::string_view path) const {
    auto resolved = resolve_path_with_folders(path);
    if (!resolved) return resolved.take_error();
    const fs::path& p = resolved->path;
    std::vector<fs::path> rest;
    // The database and the web view's files: a write there breaks the application.
    for (const fs::path& f : m_own)
        if (below(f, p, rest)) return fail(refused(path));
    if (!m_own.empty()) {
        std::optional<bool> mounted = inside_own_folder(*resolved, m_own);
        if (mounted ? *mounted : among_own_folders(resolved->folder_id, m_own)) return fail(refused(path));
    }
    for (const fs::path& f : m_picked_files)
        if (p == f) return p;
    for (const fs::path& f : m_picked_folders) {
        if (p == f) return p;
        // The entries directly inside a picked folder; a wildcard skips hidden names.
        if (below(f, p, rest) && rest.size() == 1 && !hidden(rest[0])) return p;
    }
    for (const Base& b : m_scope) {
        if (!below(b.folder, p, rest)) continue;
        if (rest.empty()) return p;
        if (b.below && std::none_of(rest.begin(), rest.end(), hidden)) return p;
    }
    return fail(refused(path));
}

void AccessList::allow_picked_file(std::string_view path) {
    if (auto r = resolve_path(path)) m_picked_files.push_back(*r);
}

void AccessList::allow_picked_folder(std::string_view path) {
    if (auto r = resolve_path(path)) m_picked_folders.push_back(*r);
}

}  // namespace dorvex
