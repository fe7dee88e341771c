#include "support/io/file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace dorvex {

namespace {
// 64 KiB, 256 MiB: a limit in the largest whole unit.
std::string size_text(size_t bytes) {
    if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (size_t{1} << 10) && bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}
}  // namespace

Result<std::string> read_whole_file(const std::string& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    auto too_large = [&] { return fail("El archivo pasa de " + size_text(max_bytes) + ": " + path); };
    std::string out;
    // Sized up front so that a key file is not left behind in buffers freed while growing.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > max_bytes) {
            ::close(fd);
            return too_large();
        }
        out.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    char buf[65536];
    int error = 0;
    bool over = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        // A file that grew since, or a device that never ends.
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            over = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    OPENSSL_cleanse(buf, sizeof buf);
    ::close(fd);
    if (error || over) OPENSSL_cleanse(out.data(), out.size());
    if (over) return too_large();
    if (error) return fail(std::strerror(error));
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

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    struct stat st {};
    // rename() would replace a link rather than follow it; refusing keeps the old answer for a
    // link planted where the user's file should be.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(std::strerror(ELOOP));

    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string base = "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
    std::string temp;
    int fd = -1;
    // O_EXCL with a fresh name each try: never an existing file, never a link.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (dir / (base + std::to_string(g_temp_counter.fetch_add(1)))).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return fail(std::strerror(errno));
    }
    if (fd < 0) return fail(std::strerror(EEXIST));
    Status written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) written = fail(std::strerror(errno));
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(std::strerror(errno));
    if (!written) ::unlink(temp.c_str());
    return written;
}

}  // namespace dorvex
