// The window's access list to the host services: which operations the page may call, which
// files it may write and which links it may open. Paths are made absolute-normal and their
// symbolic links resolved before any scope is matched, so "..", symlinks and hidden folders
// cannot lead a write out of the scope. No GTK here: the shell and the test bridge share it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/host/manifest.h"
#include "support/result.h"

namespace dorvex {

// The user folders that the scope variables stand for; an empty path leaves its patterns out.
struct ScopeFolders {
    std::filesystem::path home;       // $HOME
    std::filesystem::path documents;  // $DOCUMENT
    std::filesystem::path downloads;  // $DOWNLOAD
    std::filesystem::path desktop;    // $DESKTOP
    // The application's own data and cache folders: never written, whatever their names and
    // wherever they lie, also when picked in a dialog.
    std::vector<std::filesystem::path> own;
};

// The refusal of an operation the list does not grant, e.g. for "window|close":
// "Permission denied: plugin:window|close is not allowed on window main".
std::string operation_refused(std::string_view op, std::string_view window);

// Resolves a path for a scope check: fails with "File name too long" when it has PATH_MAX bytes
// or more, before any other work; fails unless it is absolute and free of NUL bytes; then
// normalises it and resolves every symbolic link of its existing part (the final name too),
// one name at a time, in time linear in its length.
Result<std::filesystem::path> resolve_path(std::string_view path);

// Not thread-safe: the shell and the test bridge use it from their one event-loop thread.
class AccessList {
public:
    // The list of `manifest` for `window`; a window the manifest does not name gets nothing.
    AccessList(const Manifest& manifest, std::string_view window, const ScopeFolders& folders);

    const std::string& window() const { return m_window; }

    // True when the operation ("service|op") is granted.
    bool grants(std::string_view op) const;

    // True when the URL's scheme is one of the allowed ones (mailto:, tel:, http:, https:).
    bool url_allowed(std::string_view url) const;

    // The resolved path when writing `path` is allowed: outside the application's own folders
    // (by name, and, for the folder written in, at every path where a mount shows its place in
    // its file system, so a second mount of an own folder, or of a folder above or inside one,
    // is no way in), and inside a scope folder with no hidden name below it or picked in a
    // dialog. Reads /proc/self/mountinfo; where it cannot, the folder written in is compared
    // by device and inode with every folder inside the own folders. Fails with
    // "Permission denied: path not allowed: {path}" or with the resolution's own text.
    Result<std::filesystem::path> check_write(std::string_view path) const;

    // Dialog rule: a picked file, or a picked folder with the entries directly inside it,
    // may be written for the rest of the run.
    void allow_picked_file(std::string_view path);
    void allow_picked_folder(std::string_view path);

private:
    struct Base {
        std::filesystem::path folder;  // resolved
        bool below;                    // "/**": everything below, at any depth
    };
    std::string m_window;
    std::vector<std::string> m_operations;
    std::vector<std::string> m_schemes;
    std::vector<Base> m_scope;
    std::vector<std::filesystem::path> m_own;
    std::vector<std::filesystem::path> m_picked_files;
    std::vector<std::filesystem::path> m_picked_folders;
};

}  // namespace dorvex
