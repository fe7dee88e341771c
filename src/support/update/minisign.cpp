#include "support/update/minisign.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "support/crypto/handles.h"
#include "support/text/base64.h"

namespace dorvex {

namespace {

constexpr const char* kBadSignature = "La firma de la actualización no es válida: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a small text file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool ed25519_verify(const std::array<uint8_t, 32>& key, const uint8_t* sig, std::string_view message) {
    EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    int rc =
        EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    ERR_clear_error();  // a refused signature leaves an entry on the queue
    return rc == 1;
}

bool blake2b512(std::string_view data, unsigned char out[64]) {
    unsigned int n = 0;
    return EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr) == 1 && n == 64;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
    auto invalid = [] { return fail("Clave pública de actualización no válida"); };
    auto file = base64_decode(base64_file);
    if (!file) return invalid();
    auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return invalid();
    auto raw = base64_decode(lines[1]);
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return invalid();
    MinisignPublicKey k;
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view base64_signature,
                                    std::string_view data) {
    auto bad = [](const char* why) { return fail(std::string(kBadSignature) + why); };
    auto file = base64_decode(base64_signature);
    if (!file) return bad("formato incorrecto");
    auto lines = lines_of(*file);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
        return bad("formato incorrecto");
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad("formato incorrecto");
    bool prehashed;
    if (sig->compare(0, 2, "ED") == 0)
        prehashed = true;
    else if (sig->compare(0, 2, "Ed") == 0)
        prehashed = false;
    else
        return bad("algoritmo no reconocido");
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return bad("fue hecha con otra clave");
    const auto* signature = reinterpret_cast<const uint8_t*>(sig->data() + 10);

    bool valid;
    if (prehashed) {
        unsigned char digest[64];
        valid = blake2b512(data, digest) &&
                ed25519_verify(key.key, signature, std::string_view(reinterpret_cast<char*>(digest), 64));
    } else {
        valid = ed25519_verify(key.key, signature, data);
    }
    if (!valid) return bad("el archivo no coincide con su firma");

    std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    std::string signed_comment(sig->data() + 10, 64);
    signed_comment.append(comment);
    if (!ed25519_verify(key.key, reinterpret_cast<const uint8_t*>(global->data()), signed_comment))
        return bad("el comentario de confianza no coincide");
    return std::string(comment);
}

}  // namespace dorvex
