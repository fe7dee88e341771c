// package_writer_bench: speed of writing a package whose entries all have one name against a
// baseline run side by side: a package of as many entries with names of their own. Each entry
// of one name is written as "S (k).xml"; finding k must cost no more than writing the entry,
// so the ratio stays near 1 whatever the number of entries. A third run writes a second such
// package into the folder the first one filled (two packages of one request), whose names must
// all be found taken before its own are written. The last two runs do the same with names of
// their own too long for the folder, all cut to one beginning ("LLL…0.xml", "LLL…1.xml"...),
// which take that beginning's " (k)" in turn.
//
// usage: package_writer_bench [ENTRIES ...]   (default: 2500 10000)
//
// Build (Release, no sanitizers) and run:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_SHELL=OFF -DDORVEX_BUILD_TESTS=OFF
//   cmake --build build/bench --target package_writer_bench && build/bench/bench/package_writer_bench
// The files go to a folder under the temporary directory, removed at the end of each run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/zip/package_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A ZIP archive of stored entries, in order.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string data, central;
    for (const auto& [name, content] : entries) {
        const auto offset = static_cast<uint32_t>(data.size());
        const uint32_t crc = crc32_of(content);
        const auto size = static_cast<uint32_t>(content.size());
        put32(data, 0x04034b50);
        put16(data, 20);
        put16(data, 0);
        put16(data, 0);
        put32(data, 0);
        put32(data, crc);
        put32(data, size);
        put32(data, size);
        put16(data, static_cast<uint32_t>(name.size()));
        put16(data, 0);
        data += name;
        data += content;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<uint32_t>(name.size()));
        put32(central, 0);  // extra field and comment lengths
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += name;
    }
    std::string out = data + central;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, static_cast<uint32_t>(data.size()));
    put16(out, 0);
    return out;
}

enum class Names { Own, One, LongOwn };

// `n` entries of one length, each of its own content; named "S.xml" for Names::One, else each its
// own name, 300 bytes long for Names::LongOwn. `mark` keeps the contents of two packages apart.
std::string package(unsigned n, Names names, char mark) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        char uuid[48];
        std::snprintf(uuid, sizeof uuid, "%c%07u-0000-4000-8000-000000000000", mark, i);
        std::string name = names == Names::One ? std::string("S.xml") : std::string(uuid) + ".xml";
        if (names == Names::LongOwn) name = std::string(300 - name.size(), 'L') + name;
        entries.emplace_back(name, "<cfdi:Comprobante UUID=\"" + std::string(uuid) + "\"/>");
    }
    return stored_zip(entries);
}

double write_seconds(const std::string& zip, const fs::path& folder) {
    auto t0 = Clock::now();
    auto r = dorvex::write_package_xmls(zip, folder);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r) {
        std::fprintf(stderr, "package_writer_bench: %s\n", r.error().c_str());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {2500, 10000};
    const fs::path root = fs::temp_directory_path() / ("dorvex-package-bench-" + std::to_string(::getpid()));
    std::printf("%8s %12s %12s %12s %12s %12s %10s %10s %10s %10s\n", "entries", "own names", "one name", "2nd package",
                "long names", "2nd long", "ratio", "ratio 2nd", "long", "long 2nd");
    for (unsigned n : sizes) {
        const std::string own = package(n, Names::Own, 'A');
        const std::string one = package(n, Names::One, 'A');
        const std::string second = package(n, Names::One, 'B');
        const std::string long_first = package(n, Names::LongOwn, 'A');
        const std::string long_second = package(n, Names::LongOwn, 'B');
        double best_own = 1e9, best_one = 1e9, best_second = 1e9, best_long = 1e9, best_long_second = 1e9;
        // Alternating, best of three: the folder's cache and the machine's load touch both alike.
        for (int round = 0; round < 3; ++round) {
            fs::remove_all(root);
            best_own = std::min(best_own, write_seconds(own, root / "own"));
            best_one = std::min(best_one, write_seconds(one, root / "one"));
            best_second = std::min(best_second, write_seconds(second, root / "one"));
            best_long = std::min(best_long, write_seconds(long_first, root / "long"));
            best_long_second = std::min(best_long_second, write_seconds(long_second, root / "long"));
        }
        std::printf("%8u %11.3fs %11.3fs %11.3fs %11.3fs %11.3fs %10.2f %10.2f %10.2f %10.2f\n", n, best_own, best_one,
                    best_second, best_long, best_long_second, best_one / best_own, best_second / best_own,
                    best_long / best_own, best_long_second / best_own);
    }
    fs::remove_all(root);
    return 0;
}
