// minisign signatures (Ed25519) checked with OpenSSL 3: the legacy form signs the file itself,
// the prehashed form its BLAKE2b-512 digest. The key id must match, and the global signature
// binds the trusted comment to the file's signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

// Reads a public key as the manifest holds it: Base64 of a minisign public-key file ("untrusted
// comment: …" then the key line). Fails with "Clave pública de actualización no válida".
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);

// Verifies `data` against a signature given as Base64 of a .minisig file. Returns the trusted
// comment. Failures, all beginning "La firma de la actualización no es válida: ": "formato
// incorrecto", "algoritmo no reconocido", "fue hecha con otra clave", "el archivo no coincide
// con su firma", "el comentario de confianza no coincide".
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view base64_signature,
                                    std::string_view data);

}  // namespace dorvex
