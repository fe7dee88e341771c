// An independent check of a download-service message, with the openssl and xmllint tools only:
// nothing of the core's signing code is used.
#pragma once

#include <filesystem>
#include <string>

namespace dorvex::testing {

// The text between the first `open` and the next `close`, or "".
std::string between(const std::string& s, const std::string& open, const std::string& close);

enum class C14nCheck { On, Off };

// Checks with gtest expectations: the DigestValue is the SHA-1 (by openssl) of the operation
// element without its Signature and with xmlns:des on its start tag; that text and the
// SignedInfo are already in exclusive canonical form (xmllint), unless `c14n` is Off for the
// first; the SignatureValue verifies (openssl) against the certificate `cer`; the embedded
// certificate is `cer`'s bytes.
void verify_independently(const std::string& envelope, const std::filesystem::path& cer,
                          C14nCheck c14n = C14nCheck::On);

// Runs xmlsec1 over the authentication message `body` with the certificate `cer` (its Timestamp
// as the signed element) and answers whether it verified.
bool xmlsec_verifies(const std::string& body, const std::filesystem::path& cer);

}  // namespace dorvex::testing
