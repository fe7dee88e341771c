#include "test_pki.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "../test_support.h"

namespace dorvex::testing {

namespace fs = std::filesystem;

const fs::path& test_pki_dir() {
    static const fs::path dir = [] {
        fs::path script = fs::path(DORVEX_SOURCE_DIR) / "tests" / "helpers" / "make_test_pki.sh";
        // Named after the script's text, so a changed script makes a fresh folder.
        const std::string tag = std::to_string(std::hash<std::string>{}(read_file(script)) % 1000000007u);
        fs::path base = fs::canonical("/proc/self/exe").parent_path() / ("test-pki-" + tag);
        // Made into a scratch folder and renamed, so a half-made folder is never used.
        std::string cmd = "flock '" + base.string() + ".lock' sh -c 'test -f \"" + base.string() +
                          "/done\" || { rm -rf \"" + base.string() + ".tmp\" && bash \"" + script.string() + "\" \"" +
                          base.string() + ".tmp\" >/dev/null && rm -rf \"" + base.string() + "\" && mv \"" +
                          base.string() + ".tmp\" \"" + base.string() + "\"; }'";
        if (std::system(cmd.c_str()) != 0 || !fs::exists(base / "done"))
            throw std::runtime_error("make_test_pki.sh failed");
        return base;
    }();
    return dir;
}

fs::path sat_test_cer() { return fixtures_dir() / "sat-peer" / "fake-fiel" / "EKU9003173C9.cer"; }
fs::path sat_test_key() { return fixtures_dir() / "sat-peer" / "fake-fiel" / "EKU9003173C9.key"; }
std::string sat_test_password() {
    return read_file(fixtures_dir() / "sat-peer" / "fake-fiel" / "EKU9003173C9-password.txt");
}

}  // namespace dorvex::testing
