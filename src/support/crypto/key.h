// The e.firma's private key: turns the bytes of a ".key" file and the password into an RSA key.
// Accepts PKCS #8 EncryptedPrivateKeyInfo with the PKCS #12 3DES scheme (decrypted by our own
// DER walk and key derivation) or with PBES2, and unencrypted PKCS #8 or PKCS #1 keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/crypto/handles.h"
#include "support/result.h"

namespace dorvex {

inline constexpr const char* kOidPkcs12Pbe3Des = "1.2.840.113549.1.12.1.3";
inline constexpr const char* kOidPbes2 = "1.2.840.113549.1.5.13";

// One DER element at the start of some bytes; `content` and `rest` view the caller's bytes.
struct DerElement {
    unsigned char tag = 0;
    std::string_view content;
    std::string_view rest;
};

// Reads one tag-length-value element (single-octet tags only). Failures:
// "DER: datos insuficientes ({n} bytes)", "DER: longitud truncada",
// "DER: contenido truncado (necesita {header+length} bytes, hay {size})".
Result<DerElement> der_tlv(std::string_view data);

// Object identifier content bytes as dotted decimal text; "" when no subidentifier is complete.
std::string oid_bytes_to_string(std::string_view content);

// RFC 7292 appendix B.2 key derivation with SHA-1 (u = 20, v = 64). An iteration count of 0
// leaves A as D || I unhashed. Returns exactly `length` bytes.
SecretBytes pkcs12_kdf(std::string_view password, std::string_view salt, unsigned char id, uint32_t iterations,
                       size_t length);

// The password as UTF-16BE code units (surrogate pairs above U+FFFF) followed by 00 00.
SecretBytes bmp_password(std::string_view utf8_password);

// Decrypts a pbeWithSHAAnd3-KeyTripleDES-CBC EncryptedPrivateKeyInfo to its plaintext. Any
// structure, decryption or padding failure is
// "Contraseña incorrecta para el archivo .key (PKCS#12 PBE)".
Result<SecretBytes> decrypt_pkcs12_pbe(std::string_view key_file, std::string_view password);

// The RSA private key in `key_file`, owned by the caller. Failures (texts shown to the user):
// "Formato de .key no soportado (OID: {oid}). Contacta al desarrollador.",
// "Contraseña incorrecta para el archivo .key (PKCS#12 PBE)",
// "El .key se descifró pero no pudo parsearse como RSA: {cause}",
// "Contraseña incorrecta para el archivo .key (PBES2)",
// "Error leyendo .key sin cifrado: {cause}". No text ever holds the password. Thread-safe.
Result<EvpPkeyPtr> decrypt_private_key(std::string_view key_file, std::string_view password);

}  // namespace dorvex
