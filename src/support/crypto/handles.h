// Owners for the OpenSSL handles of the e.firma code, and a byte buffer for secrets that wipes
// itself on release (passwords, derived keys, decrypted key material).
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace dorvex {

struct EvpPkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct EvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct X509SigFree {
    void operator()(X509_SIG* p) const { X509_SIG_free(p); }
};
struct Pkcs8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree>;
using X509SigPtr = std::unique_ptr<X509_SIG, X509SigFree>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Bytes that must not outlive their use: cleansed with OPENSSL_cleanse when destroyed or
// reassigned. Move-only, so no stray copy is left behind.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes) : m_bytes(bytes) {}
    explicit SecretBytes(size_t n) : m_bytes(n, '\0') {}
    SecretBytes(SecretBytes&& o) noexcept : m_bytes(std::move(o.m_bytes)) { o.wipe(); }
    SecretBytes& operator=(SecretBytes&& o) noexcept {
        if (this != &o) {
            wipe();
            m_bytes = std::move(o.m_bytes);
            o.wipe();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    // Appends without reallocating behind the caller's back: grows into a fresh buffer and
    // cleanses the old one.
    void append(std::string_view more) {
        if (m_bytes.size() + more.size() > m_bytes.capacity()) {
            std::string bigger;
            bigger.reserve((m_bytes.size() + more.size()) * 2);
            bigger.append(m_bytes);
            wipe();
            m_bytes = std::move(bigger);
        }
        m_bytes.append(more);
    }
    void resize(size_t n) {
        if (n > m_bytes.capacity()) {
            std::string bigger;
            bigger.reserve(n);
            bigger.append(m_bytes);
            wipe();
            m_bytes = std::move(bigger);
        }
        m_bytes.resize(n, '\0');
    }

    std::string_view view() const { return m_bytes; }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_bytes.data()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(m_bytes.data()); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

private:
    void wipe() {
        // Within capacity, resize never reallocates: the whole buffer is cleansed in place.
        m_bytes.resize(m_bytes.capacity());
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }
    std::string m_bytes;
};

// The text of the oldest error on this thread's OpenSSL queue (then the queue is cleared), or
// `fallback` when the queue is empty.
std::string openssl_error_text(std::string_view fallback);

}  // namespace dorvex
