#include "support/crypto/key.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <limits>
#include <vector>

namespace dorvex {

namespace {

const char* kPkcs12Failure = "Contraseña incorrecta para el archivo .key (PKCS#12 PBE)";
const char* kPbes2Failure = "Contraseña incorrecta para el archivo .key (PBES2)";

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool sha1(std::string_view in, unsigned char out[20]) {
    unsigned int n = 0;
    return EVP_Digest(in.data(), in.size(), out, &n, EVP_sha1(), nullptr) == 1 && n == 20;
}

// A PrivateKeyInfo whose algorithm is rsaEncryption, as an RSA key.
Result<EvpPkeyPtr> read_pkcs8_rsa(std::string_view der) {
    ERR_clear_error();
    const unsigned char* p = bytes_of(der);
    Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!info) return fail(openssl_error_text("PKCS#8 PrivateKeyInfo inválido"));
    EvpPkeyPtr key(EVP_PKCS82PKEY(info.get()));
    if (!key) return fail(openssl_error_text("PKCS#8 PrivateKeyInfo inválido"));
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return fail("la llave no es RSA (rsaEncryption)");
    return key;
}

// A bare PKCS #1 RSAPrivateKey.
Result<EvpPkeyPtr> read_pkcs1_rsa(std::string_view der) {
    ERR_clear_error();
    const unsigned char* p = bytes_of(der);
    EvpPkeyPtr key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
    if (!key) return fail(openssl_error_text("RSAPrivateKey inválido"));
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return fail("la llave no es RSA");
    return key;
}

// The algorithm OID of an EncryptedPrivateKeyInfo, or "" when the bytes do not have that shape.
std::string probe_encryption_oid(std::string_view file) {
    auto outer = der_tlv(file);
    if (!outer) return {};
    auto first = der_tlv(outer->content);
    if (!first || first->tag != 0x30) return {};
    auto alg = der_tlv(first->content);
    if (!alg || alg->tag != 0x06) return {};
    return oid_bytes_to_string(alg->content);
}

struct Pkcs12PbeParams {
    std::string_view salt;
    uint32_t iterations = 0;
    std::string_view data;
};

Result<Pkcs12PbeParams> walk_pkcs12_pbe(std::string_view file) {
    auto outer = der_tlv(file);
    if (!outer) return outer.take_error();
    auto alg_id = der_tlv(outer->content);
    if (!alg_id) return alg_id.take_error();
    if (alg_id->tag != 0x30) return fail("algId");
    auto oid = der_tlv(alg_id->content);
    if (!oid) return oid.take_error();
    if (oid->tag != 0x06 || oid_bytes_to_string(oid->content) != kOidPkcs12Pbe3Des) return fail("oid");
    auto params = der_tlv(oid->rest);
    if (!params) return params.take_error();
    if (params->tag != 0x30) return fail("params");
    auto salt = der_tlv(params->content);
    if (!salt) return salt.take_error();
    if (salt->tag != 0x04) return fail("salt");
    auto iter = der_tlv(salt->rest);
    if (!iter) return iter.take_error();
    if (iter->tag != 0x02) return fail("iter");
    auto data = der_tlv(alg_id->rest);
    if (!data) return data.take_error();
    if (data->tag != 0x04) return fail("data");
    Pkcs12PbeParams out;
    out.salt = salt->content;
    // Folded into 32 bits: only the last four bytes count.
    for (unsigned char b : iter->content) out.iterations = out.iterations * 256u + b;
    out.data = data->content;
    return out;
}

// Decodes UTF-8 into code points; a byte that starts no well-formed character becomes U+FFFD.
template <class Emit>
void for_each_code_point(std::string_view s, Emit emit) {
    size_t i = 0;
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        unsigned char c = b(i);
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        char32_t v = n == 1 ? c : (c & (0x7F >> n));
        bool good = n > 0 && c <= 0xF4 && i + n <= s.size();
        for (size_t k = 1; good && k < n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80)
                good = false;
            else
                v = (v << 6) | (b(i + k) & 0x3F);
        }
        if (good &&
            ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)))
            good = false;
        if (!good) {
            emit(U'\uFFFD');
            ++i;
        } else {
            emit(v);
            i += n;
        }
    }
}

}  // namespace

Result<DerElement> der_tlv(std::string_view data) {
    if (data.size() < 2) return fail("DER: datos insuficientes (" + std::to_string(data.size()) + " bytes)");
    const auto* b = bytes_of(data);
    DerElement el;
    el.tag = b[0];
    uint64_t length = 0;
    size_t header = 2;
    if (b[1] < 0x80) {
        length = b[1];
    } else {
        size_t n = b[1] & 0x7F;
        header = 2 + n;
        if (data.size() < header) return fail("DER: longitud truncada");
        for (size_t i = 0; i < n; ++i) length = (length << 8) | b[2 + i];
    }
    uint64_t total =
        length > std::numeric_limits<uint64_t>::max() - header ? std::numeric_limits<uint64_t>::max() : header + length;
    if (total > data.size())
        return fail("DER: contenido truncado (necesita " + std::to_string(total) + " bytes, hay " +
                    std::to_string(data.size()) + ")");
    el.content = data.substr(header, static_cast<size_t>(length));
    el.rest = data.substr(static_cast<size_t>(total));
    return el;
}

std::string oid_bytes_to_string(std::string_view content) {
    std::vector<uint64_t> subs;
    uint64_t value = 0;
    bool open = false;
    for (unsigned char c : content) {
        value = (value << 7) | (c & 0x7F);
        open = true;
        if (!(c & 0x80)) {
            subs.push_back(value);
            value = 0;
            open = false;
        }
    }
    (void)open;  // an unfinished subidentifier at the end is dropped
    if (subs.empty()) return {};
    uint64_t s = subs[0];
    std::string out = s < 40 ? "0" : s < 80 ? "1" : "2";
    out += '.';
    out += std::to_string(s < 40 ? s : s < 80 ? s - 40 : s - 80);
    for (size_t i = 1; i < subs.size(); ++i) {
        out += '.';
        out += std::to_string(subs[i]);
    }
    return out;
}

SecretBytes pkcs12_kdf(std::string_view password, std::string_view salt, unsigned char id, uint32_t iterations,
                       size_t length) {
    constexpr size_t v = 64, u = 20;
    auto stretch = [](std::string_view src, SecretBytes& dst) {
        if (src.empty()) return;
        size_t n = (src.size() + v - 1) / v * v;
        dst.resize(n);
        for (size_t i = 0; i < n; ++i) dst.data()[i] = static_cast<unsigned char>(src[i % src.size()]);
    };
    SecretBytes s, p;
    stretch(salt, s);
    stretch(password, p);
    SecretBytes i_block;
    i_block.append(s.view());
    i_block.append(p.view());

    SecretBytes out;
    SecretBytes a;
    while (out.size() < length) {
        a = SecretBytes(std::string(v, static_cast<char>(id)));
        a.append(i_block.view());
        for (uint32_t r = 0; r < iterations; ++r) {
            SecretBytes next(u);
            sha1(a.view(), next.data());
            a = std::move(next);
        }
        out.append(a.view());
        unsigned char b[v];
        for (size_t k = 0; k < v; ++k) b[k] = a.data()[k % u];
        for (size_t j = 0; j < i_block.size(); j += v) {
            // I_j = (I_j + B + 1) mod 2^512, big-endian.
            unsigned carry = 1;
            for (size_t k = v; k-- > 0;) {
                unsigned sum = i_block.data()[j + k] + b[k] + carry;
                i_block.data()[j + k] = static_cast<unsigned char>(sum & 0xFF);
                carry = sum >> 8;
            }
        }
        OPENSSL_cleanse(b, sizeof b);
    }
    out.resize(length);
    return out;
}

SecretBytes bmp_password(std::string_view utf8_password) {
    SecretBytes out;
    auto unit = [&](char16_t u) {
        char pair[2] = {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
        out.append(std::string_view(pair, 2));
        OPENSSL_cleanse(pair, 2);
    };
    for_each_code_point(utf8_password, [&](char32_t c) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (c >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(c));
        }
    });
    out.append(std::string_view("\0\0", 2));
    return out;
}

Result<SecretBytes> decrypt_pkcs12_pbe(std::string_view key_file, std::string_view password) {
    auto params = walk_pkcs12_pbe(key_file);
    if (!params) return fail(kPkcs12Failure);
    SecretBytes bmp = bmp_password(password);
    SecretBytes key = pkcs12_kdf(bmp.view(), params->salt, 1, params->iterations, 24);
    SecretBytes iv = pkcs12_kdf(bmp.view(), params->salt, 2, params->iterations, 8);
    std::string_view data = params->data;
    if (data.empty() || data.size() % 8 != 0) return fail(kPkcs12Failure);

    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail(kPkcs12Failure);
    SecretBytes plain(data.size() + 8);
    int n1 = 0, n2 = 0;
    // Padding is checked by hand below, so every failure maps to the one text.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &n1, bytes_of(data), static_cast<int>(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + n1, &n2) != 1) {
        ERR_clear_error();
        return fail(kPkcs12Failure);
    }
    size_t len = static_cast<size_t>(n1 + n2);
    if (len == 0) return fail(kPkcs12Failure);
    unsigned pad = plain.data()[len - 1];
    if (pad < 1 || pad > 8 || pad > len) return fail(kPkcs12Failure);
    for (size_t k = len - pad; k < len; ++k)
        if (plain.data()[k] != pad) return fail(kPkcs12Failure);
    plain.resize(len - pad);
    return plain;
}

Result<EvpPkeyPtr> decrypt_private_key(std::string_view key_file, std::string_view password) {
    std::string oid = probe_encryption_oid(key_file);
    if (oid.empty()) {
        if (auto key = read_pkcs8_rsa(key_file)) return std::move(*key);
        auto key = read_pkcs1_rsa(key_file);
        if (!key) return fail("Error leyendo .key sin cifrado: " + key.error());
        return std::move(*key);
    }
    if (oid == kOidPkcs12Pbe3Des) {
        auto plain = decrypt_pkcs12_pbe(key_file, password);
        if (!plain) return plain.take_error();
        if (auto key = read_pkcs8_rsa(plain->view())) return std::move(*key);
        auto key = read_pkcs1_rsa(plain->view());
        if (!key) return fail("El .key se descifró pero no pudo parsearse como RSA: " + key.error());
        return std::move(*key);
    }
    if (oid == kOidPbes2) {
        ERR_clear_error();
        const unsigned char* p = bytes_of(key_file);
        X509SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(key_file.size())));
        if (!sig) {
            ERR_clear_error();
            return fail(kPbes2Failure);
        }
        // The password's UTF-8 bytes as typed, with an explicit length (an embedded NUL stays).
        Pkcs8Ptr info(
            PKCS8_decrypt_ex(sig.get(), password.data(), static_cast<int>(password.size()), nullptr, nullptr));
        if (!info) {
            ERR_clear_error();
            return fail(kPbes2Failure);
        }
        EvpPkeyPtr key(EVP_PKCS82PKEY(info.get()));
        ERR_clear_error();
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return fail(kPbes2Failure);
        return key;
    }
    return fail("Formato de .key no soportado (OID: " + oid + "). Contacta al desarrollador.");
}

}  // namespace dorvex
