// XML digital signatures for the SAT's messages, written as text in one fixed form (no XML
// library, no canonicaliser): the SignedInfo, the RSA-SHA1 signature over it, and the enveloped
// Signature element of the download-service messages.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

inline constexpr const char* kXmlDsigNs = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";

// SHA-1 of `bytes`, in Base64 (28 characters).
std::string sha1_base64(std::string_view bytes);

// The SignedInfo text, declaring the XML-DSig namespace, with one Reference to `uri` whose
// DigestValue is `digest_b64`. Exclusive C14N, RSA-SHA1, SHA1; no white space anywhere.
std::string signed_info(std::string_view uri, std::string_view digest_b64);

// RSASSA-PKCS1-v1_5 with SHA-1 over `bytes` with `key`, in Base64. Fails with
// "No se pudo generar la firma: {cause}" (a key too small for a SHA-1 DigestInfo).
Result<std::string> rsa_sha1_sign_base64(std::string_view bytes, EVP_PKEY* key);

// The enveloped Signature element over `element` (digested byte for byte, Reference URI ""),
// with the certificate's issuer (escaped), serial number in decimal and the certificate bytes
// as passed. Fails with "Error parseando certificado: {cause}" or the signing failure.
// Deterministic: the same inputs give the same text.
Result<std::string> build_signature(std::string_view element, std::string_view cer_der, EVP_PKEY* key);

}  // namespace dorvex
