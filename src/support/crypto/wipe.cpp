/*
 * Clears a string through OPENSSL_cleanse, which compilers do not optimise away.
 */
#include "support/crypto/wipe.h"

#include <openssl/crypto.h>

namespace dorvex {

void wipe_text(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

}  // namespace dorvex
