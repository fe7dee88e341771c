#include "minisign_tool.h"

#include <fstream>

#include "../test_support.h"
#include "support/text/base64.h"

namespace dorvex::testing {

namespace fs = std::filesystem;

namespace {
std::string shq(const fs::path& p) { return "'" + p.string() + "'"; }
}  // namespace

MinisignTool::MinisignTool(const fs::path& dir, const std::string& name)
    : m_dir(dir), m_pub(dir / (name + ".pub")), m_sec(dir / (name + ".key")) {
    run_command("minisign -G -W -f -p " + shq(m_pub) + " -s " + shq(m_sec) + " >/dev/null 2>&1");
}

std::string MinisignTool::public_key() const { return run_command("base64 -w0 " + shq(m_pub)); }

std::string MinisignTool::sign(const fs::path& file, bool legacy, const std::string& trusted_comment) const {
    fs::path sig = m_dir / (file.filename().string() + (legacy ? ".legacy" : ".hashed") + ".minisig");
    run_command(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + shq(m_sec) + " -m " + shq(file) + " -x " +
                shq(sig) + " -t " + shq(trusted_comment) + " </dev/null >/dev/null 2>&1");
    return run_command("base64 -w0 " + shq(sig));
}

bool MinisignTool::tool_verifies(const fs::path& file, const std::string& minisig_base64) const {
    auto text = base64_decode(minisig_base64);
    if (!text) return false;
    fs::path sig = m_dir / "check.minisig";
    std::ofstream(sig, std::ios::binary) << *text;
    int status = 0;
    run_command("minisign -V -p " + shq(m_pub) + " -m " + shq(file) + " -x " + shq(sig) + " >/dev/null 2>&1", &status);
    return status == 0;
}

}  // namespace dorvex::testing
