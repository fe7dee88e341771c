// The e.firma: its two files (".cer" and ".key") and password, loaded once for every use
// (validation, the SAT authentication, the download service), and the page's arguments
// that name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/crypto/certificate.h"
#include "support/crypto/handles.h"
#include "support/json/args.h"
#include "support/result.h"

namespace dorvex {

// The largest .cer or .key file read; real ones are a few KB.
inline constexpr size_t kMaxEfirmaFileBytes = 64 * 1024;

// How much `load_efirma` checks beyond decrypting the key.
enum class EfirmaCheck {
    // Signing: the certificate is read later by the message builder, which words its failure.
    KeyOnly,
    // Validation: the certificate is parsed and walked, and the key must belong to it.
    Pair,
};

// A loaded e.firma. `certificate` and `der` are set by EfirmaCheck::Pair only.
struct Efirma {
    std::string cer_der;
    EvpPkeyPtr key;
    X509Ptr certificate;
    std::optional<CertificateDer> der;
};

// Reads both files (".cer" first), decrypts the key and, for EfirmaCheck::Pair, checks the
// pair; every copy of the key file's bytes is wiped. Failures in this order: the system's text
// for an unreadable file, or "El archivo pasa de 64 KiB: {path}"; with Pair, "No se pudo leer el .cer: {cause}"; the
// key's own text (KeyOnly) or "Contraseña incorrecta o .key inválido: {cause}" (Pair); with Pair, "La llave privada
// (.key) no corresponde al certificado (.cer)". Thread-safe.
Result<Efirma> load_efirma(const std::string& cer_path, const std::string& key_path, std::string_view password,
                           EfirmaCheck check);

// What validar_fiel says about an e.firma; serialised in this field order.
struct EfirmaInfo {
    std::string rfc;
    std::optional<std::string> rfc_representante;
    std::string nombre;
    std::string tipo;  // "Moral" or "Física"
    bool vigente = false;
    std::string fecha_vencimiento;  // RFC 2822
};

// Loads the e.firma with the pair check, then describes its holder from the certificate.
// Failures: those of load_efirma with EfirmaCheck::Pair. `now` is seconds since the epoch (UTC).
Result<EfirmaInfo> describe_efirma(const std::string& cer_path, const std::string& key_path, std::string_view password,
                                   int64_t now);

// "OID: {dotted}" for the encryption algorithm of the key file at `key_path`, or the DER walk's
// own texts, "Estructura inesperada: tag=0x{HH}", "Se esperaba OID, encontrado tag=0x{HH}".
Result<std::string> key_encryption_oid(const std::string& key_path);

// The e.firma arguments of a command: the two paths and the password, which goes into wiped
// storage at once.
struct EfirmaArgs {
    std::string cer_path;
    std::string key_path;
    SecretBytes password;
};

// Decodes "cerPath", "keyPath" and "password" in that order; fails with the first refusal.
Result<EfirmaArgs> decode_efirma_args(const Args& args);

// Decodes a text argument that is a secret (the password, the SAT token) into wiped storage.
Result<SecretBytes> decode_secret(const Args& args, std::string_view key);

}  // namespace dorvex
