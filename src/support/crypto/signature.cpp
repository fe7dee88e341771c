/*
 * Builds the enveloped XML signature by joining strings. Control runs in one chain: the element is
 * hashed, the hash is set into a SignedInfo text, that text is signed, and the result is wrapped
 * with the certificate's data. The hashes cover these exact bytes, so the strings must already be
 * in canonical form; a changed quote, space or attribute order would alter what is signed.
 */
#include "support/crypto/signature.h"

#include <openssl/err.h>

#include "support/crypto/certificate.h"
#include "support/crypto/handles.h"
#include "support/text/base64.h"
#include "support/text/xml_text.h"

namespace dorvex {

std::string sha1_base64(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha1(), nullptr);
    // n is the 20 bytes that SHA-1 wrote, not the size of md, which has room for the largest
    // digest.
    return base64_encode(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::string signed_info(std::string_view uri, std::string_view digest_b64) {
    const std::string ds = kXmlDsigNs;
    std::string s;
    s += "<SignedInfo xmlns=\"" + ds + "\">";
    // Empty elements get a start and an end tag because canonical XML has no self-closing form.
    s += "<CanonicalizationMethod Algorithm=\"" + std::string(kExcC14n) + "\"></CanonicalizationMethod>";
    s += "<SignatureMethod Algorithm=\"" + ds + "rsa-sha1\"></SignatureMethod>";
    s += "<Reference URI=\"" + std::string(uri) + "\">";
    s += "<Transforms><Transform Algorithm=\"" + std::string(kExcC14n) + "\"></Transform></Transforms>";
    s += "<DigestMethod Algorithm=\"" + ds + "sha1\"></DigestMethod>";
    s += "<DigestValue>" + std::string(digest_b64) + "</DigestValue>";
    s += "</Reference></SignedInfo>";
    return s;
}

Result<std::string> rsa_sha1_sign_base64(std::string_view bytes, EVP_PKEY* key) {
    // Errors left in the queue by earlier calls could otherwise be reported as the cause here.
    ERR_clear_error();
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    size_t len = 0;
    // With a null output buffer EVP_DigestSign only reports the largest signature size in len; the
    // second call signs.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) !=
            1)
        return fail("No se pudo generar la firma: " + openssl_error_text("error de RSA"));
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        return fail("No se pudo generar la firma: " + openssl_error_text("error de RSA"));
    // The first length is an upper bound, so the text is cut to what was written.
    sig.resize(len);
    return base64_encode(sig);
}

Result<std::string> build_signature(std::string_view element, std::string_view cer_der, EVP_PKEY* key) {
    const std::string info = signed_info("", sha1_base64(element));
    // The signature covers the text with its own xmlns, the form a verifier gets when it
    // canonicalises SignedInfo alone.
    auto value = rsa_sha1_sign_base64(info, key);
    if (!value) return value.take_error();

    auto cert = parse_certificate(cer_der);
    if (!cert) return fail("Error parseando certificado: " + cert.error());
    auto der = walk_certificate(cer_der);
    if (!der) return fail("Error parseando certificado: " + der.error());

    // The embedded copy inherits the namespace from Signature, so it drops its own declaration.
    const std::string open_tag = "<SignedInfo xmlns=\"" + std::string(kXmlDsigNs) + "\">";
    // The cut relies on info starting with exactly open_tag, so that string must change together
    // with the first line of signed_info.
    std::string embedded = "<SignedInfo>" + info.substr(open_tag.size());

    std::string s;
    s += "<Signature xmlns=\"" + std::string(kXmlDsigNs) + "\">";
    s += embedded;
    s += "<SignatureValue>" + *value + "</SignatureValue>";
    s += "<KeyInfo><X509Data><X509IssuerSerial>";
    s += "<X509IssuerName>" + xml_escape(display_name(der->issuer)) + "</X509IssuerName>";
    s += "<X509SerialNumber>" + serial_decimal(der->serial_content) + "</X509SerialNumber>";
    s += "</X509IssuerSerial>";
    s += "<X509Certificate>" + base64_encode(cer_der) + "</X509Certificate>";
    s += "</X509Data></KeyInfo></Signature>";
    return s;
}

}  // namespace dorvex
