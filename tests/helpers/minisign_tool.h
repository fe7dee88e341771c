// minisign key pairs and signatures made by the Debian `minisign` tool, for the update tests:
// the independent judge of our verification.
#pragma once

#include <filesystem>
#include <string>

namespace dorvex::testing {

class MinisignTool {
public:
    // Makes a fresh key pair (no password) in `dir`, under `name`.
    MinisignTool(const std::filesystem::path& dir, const std::string& name = "clave");

    // The public key as the manifest holds it: Base64 of the whole .pub file (152 characters).
    std::string public_key() const;

    // Signs `file` (prehashed, or the legacy form) and returns Base64 of the .minisig file.
    std::string sign(const std::filesystem::path& file, bool legacy, const std::string& trusted_comment) const;

    // True when the tool accepts `minisig_base64` for `file`.
    bool tool_verifies(const std::filesystem::path& file, const std::string& minisig_base64) const;

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_pub;
    std::filesystem::path m_sec;
};

}  // namespace dorvex::testing
