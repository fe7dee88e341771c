// The tests' e.firmas and TLS material, made once per build folder (and script version) by make_test_pki.sh with
// the openssl CLI (runs from parallel test processes are serialised with flock).
#pragma once

#include <filesystem>
#include <string>

namespace dorvex::testing {

// The folder holding moral.cer, moral_pbes2_3des.key, tls-ca.pem, … (see make_test_pki.sh).
const std::filesystem::path& test_pki_dir();

// The password of the test e.firmas made by the script.
inline const std::string kTestPassword = "12345678a";

// The SAT's own test e.firma in the shared fixtures (RFC EKU9003173C9).
std::filesystem::path sat_test_cer();
std::filesystem::path sat_test_key();
std::string sat_test_password();

}  // namespace dorvex::testing
