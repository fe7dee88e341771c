#include "support/host/host_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "dispatcher.h"
#include "support/json/json.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

void answer_ok(const CommandDispatcher::Reply& reply, const Json& value) { reply(true, dump_json(value)); }
void answer_error(const CommandDispatcher::Reply& reply, const std::string& text) { reply(false, dump_json(Json(text))); }

Result<bool> flag(const Args& args, std::string_view key, const Json* object, bool fallback) {
    if (!object || !object->contains(std::string(key))) return fallback;
    auto v = args.value(key);
    if (!v) return v.take_error();
    if (!(*v)->is_boolean()) return args.invalid(key, "invalid type: " + describe_json(**v) + ", expected a boolean");
    return (*v)->get<bool>();
}

Result<std::optional<std::string>> optional_text(const Args& args, std::string_view key, const Json* object) {
    if (!object || !object->contains(std::string(key)) || (*object)[std::string(key)].is_null())
        return std::optional<std::string>();
    auto t = args.text(key);
    if (!t) return t.take_error();
    return std::optional<std::string>(*t);
}

Result<std::vector<DialogFilter>> filters(const Args& args, const Json* object) {
    std::vector<DialogFilter> out;
    if (!object || !object->contains("filters")) return out;
    return args.record<std::vector<DialogFilter>>("filters", [](const Json& j) -> Result<std::vector<DialogFilter>> {
        if (!j.is_array()) return fail("invalid type: " + describe_json(j) + ", expected a sequence");
        std::vector<DialogFilter> list;
        for (const Json& f : j) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array())
                return fail("invalid type: " + describe_json(f) + ", expected a filter with name and extensions");
            DialogFilter d{f["name"].get<std::string>(), {}};
            for (const Json& e : f["extensions"]) {
                if (!e.is_string()) return fail("invalid type: " + describe_json(e) + ", expected a string");
                d.extensions.push_back(e.get<std::string>());
            }
            list.push_back(std::move(d));
        }
        return list;
    });
}

Json path_or_null(const std::optional<std::string>& p) { return p ? Json(*p) : Json(nullptr); }

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

namespace {

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok_status();
}

// A fresh name beside the target, so the rename stays within one file system.
std::string temp_name(const fs::path& path, unsigned attempt) {
    std::random_device rd;
    char tag[32];
    std::snprintf(tag, sizeof tag, "%08x%02x", rd(), attempt & 0xffu);
    return "." + path.filename().string() + "." + tag + ".tmp";
}

}  // namespace

Status write_file_bytes(const fs::path& path, std::string_view bytes) {
    auto cause = [](const std::string& why) { return fail("No se pudo escribir el archivo: " + why); };
    // The whole file is written beside the target first and renamed over it: a failed write
    // leaves the user's old file as it was, never half replaced.
    struct stat old {};
    bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) return cause(std::strerror(ELOOP));
    if (exists && S_ISDIR(old.st_mode)) return cause(std::strerror(EISDIR));
    if (!exists && errno != ENOENT) return cause(std::strerror(errno));

    fs::path temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = path.parent_path() / temp_name(path, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return cause(std::strerror(errno));
    }
    if (fd < 0) return cause(std::strerror(EEXIST));
    auto discard = [&](const std::string& why) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return cause(why);
    };
    // A replaced file keeps its permissions.
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) return discard(std::strerror(errno));
    if (auto w = write_all(fd, bytes); !w) return discard(w.error());
    if (::fsync(fd) != 0) return discard(std::strerror(errno));
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return discard(std::strerror(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return discard(std::strerror(errno));
    return ok_status();
}

bool HostServiceCore::handle(std::string_view name, std::string_view body, const CommandDispatcher::Reply& reply) {
    std::string_view op = name.substr(std::string_view("plugin:").size());
    if (!m_access.grants(op)) {
        answer_error(reply, operation_refused(op, m_access.window()));
        return true;
    }
    Json parsed = parse_json(body.empty() ? std::string_view("{}") : body);
    const Json* object = parsed.is_object() ? &parsed : nullptr;
    std::string command(name);
    Args args(command, object);

    if (op == "app|version") {
        answer_ok(reply, m_manifest.version);
        return true;
    }
    if (op == "dialog|message") {
        auto text = args.text("message");
        if (!text) return answer_error(reply, text.error()), true;
        m_platform.message(*text);
        answer_ok(reply, nullptr);
        return true;
    }
    if (op == "dialog|confirm") {
        auto text = args.text("message");
        if (!text) return answer_error(reply, text.error()), true;
        m_platform.confirm(*text, [reply](bool yes) { answer_ok(reply, yes); });
        return true;
    }
    if (op == "dialog|open") {
        auto title = optional_text(args, "title", object);
        auto list = filters(args, object);
        auto directory = flag(args, "directory", object, false);
        auto multiple = flag(args, "multiple", object, false);
        auto start = optional_text(args, "defaultPath", object);
        for (const std::string* e : {title ? nullptr : &title.error(), list ? nullptr : &list.error(),
                                     directory ? nullptr : &directory.error(), multiple ? nullptr : &multiple.error(),
                                     start ? nullptr : &start.error()})
            if (e) return answer_error(reply, *e), true;
        if (*multiple) return answer_error(reply, "Solo se puede elegir un elemento"), true;
        OpenDialog d{title->value_or(""), std::move(*list), *directory, *start};
        bool folder = *directory;
        m_platform.open_dialog(d, [this, reply, folder](std::optional<std::string> picked) {
            if (picked) {
                if (folder) m_access.allow_picked_folder(*picked);
                else m_access.allow_picked_file(*picked);
            }
            answer_ok(reply, path_or_null(picked));
        });
        return true;
    }
    if (op == "dialog|save") {
        auto title = optional_text(args, "title", object);
        auto list = filters(args, object);
        auto proposed = optional_text(args, "defaultPath", object);
        for (const std::string* e :
             {title ? nullptr : &title.error(), list ? nullptr : &list.error(), proposed ? nullptr : &proposed.error()})
            if (e) return answer_error(reply, *e), true;
        SaveDialog d{title->value_or(""), std::move(*list), *proposed};
        m_platform.save_dialog(d, [this, reply](std::optional<std::string> picked) {
            if (picked) m_access.allow_picked_file(*picked);
            answer_ok(reply, path_or_null(picked));
        });
        return true;
    }
    if (op == "fs|write_file") {
        auto path = args.text("path");
        if (!path) return answer_error(reply, path.error()), true;
        auto data = args.text("data");
        if (!data) return answer_error(reply, data.error()), true;
        auto bytes = decode_base64(*data);
        if (!bytes) return answer_error(reply, args.invalid("data", "invalid value: not Base64").text), true;
        auto target = m_access.check_write(*path);
        if (!target) return answer_error(reply, target.error()), true;
        auto written = write_file_bytes(*target, *bytes);
        if (!written) return answer_error(reply, written.error()), true;
        answer_ok(reply, nullptr);
        return true;
    }
    if (op == "opener|open_url") {
        auto url = args.text("url");
        if (!url) return answer_error(reply, url.error()), true;
        // The start script checks the scheme too; the host does not trust the page for it.
        if (!m_access.url_allowed(*url)) return answer_error(reply, "Permission denied: URL not allowed: " + *url), true;
        m_platform.open_url(*url);
        answer_ok(reply, nullptr);
        return true;
    }
    if (op == "process|restart") {
        auto done = m_platform.relaunch();
        if (!done) return answer_error(reply, done.error()), true;
        answer_ok(reply, nullptr);
        return true;
    }
    return false;
}

}  // namespace dorvex
