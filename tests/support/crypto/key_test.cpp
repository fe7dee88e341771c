// e.firma key decryption: the DER walk, the PKCS #12 key derivation, and every key form the SAT
// and the openssl CLI produce, with the exact failure texts.
#include "support/crypto/key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "../../helpers/test_pki.h"
#include "../../test_support.h"
#include "support/crypto/certificate.h"

namespace dorvex {
namespace {

using testing::read_file;
using testing::test_pki_dir;

// Two digits make one byte, so "300501" gives 30 05 01. An odd last digit is dropped.
std::string hex(std::string_view h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

// Builds one DER element. Contents under 128 bytes have a single length byte; longer ones have a
// count byte and then the length: 128 gives 81 80, and 300 gives 82 01 2C.
std::string tlv(unsigned char tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        while (n) {
            // The lowest byte is taken first and each later one goes in front, which leaves the
            // length big-endian.
            len.insert(len.begin(), static_cast<char>(n & 0xFF));
            n >>= 8;
        }
        // The high bit marks the long form and the low bits count the length bytes that follow.
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + std::string(content);
}

// An EncryptedPrivateKeyInfo with the PKCS #12 3DES scheme, from its parts.
std::string pkcs12_pbe_file(std::string_view salt, std::string_view iter_content, std::string_view data,
                            std::string_view oid_content = hex("2A864886F70D010C0103")) {
    // The iteration count goes in as raw INTEGER content, so tests can give it leading zeros or
    // more than four bytes.
    std::string params = tlv(0x30, tlv(0x04, salt) + tlv(0x02, iter_content));
    std::string alg = tlv(0x30, tlv(0x06, oid_content) + params);
    return tlv(0x30, alg + tlv(0x04, data));
}

// False also when the certificate cannot be parsed. EVP_PKEY_eq can return negative values for
// keys it cannot compare, so only 1 counts as equal.
bool same_key(EVP_PKEY* key, const std::string& cer_name) {
    auto cert = parse_certificate(read_file(test_pki_dir() / cer_name));
    return cert && EVP_PKEY_eq(X509_get0_pubkey(cert->get()), key) == 1;
}

TEST(Key, DerTlvReadsOneElement) {
    // The elements view their input, so each input outlives its element.
    const std::string long_form = hex("3081") + std::string(1, '\x80') + std::string(128, 'x');
    // 81 announces one length byte and 80 is that byte, 128, not the indefinite form.
    auto e = der_tlv(long_form);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tag, 0x30);
    EXPECT_EQ(e->content.size(), 128u);
    EXPECT_TRUE(e->rest.empty());
    const std::string two = hex("0201050400");
    auto r = der_tlv(two);
    ASSERT_TRUE(r);
    // The first element takes 02 01 05; the remaining 04 00 is handed back unread for the next
    // call.
    EXPECT_EQ(r->content, "\x05");
    EXPECT_EQ(r->rest, hex("0400"));
    // The indefinite form reads as length 0.
    const std::string indefinite = hex("308000");
    auto indef = der_tlv(indefinite);
    ASSERT_TRUE(indef);
    // The low bits of 80 announce no length bytes, so nothing is added to a length that starts at
    // 0.
    EXPECT_EQ(indef->content.size(), 0u);
}

// 30 82 01 announces two length bytes and has one. 30 05 01 needs 2 + 5 = 7 bytes. In the huge
// case the header is 10 bytes, and 10 plus 2^64 - 1 would wrap to 9, which would seem to fit in
// the 11 bytes given.
TEST(Key, DerTlvFailureTexts) {
    struct Case {
        std::string in;
        const char* error;
    } cases[] = {
        {hex("30"), "DER: datos insuficientes (1 bytes)"},
        {"", "DER: datos insuficientes (0 bytes)"},
        {hex("308201"), "DER: longitud truncada"},
        {hex("300501"), "DER: contenido truncado (necesita 7 bytes, hay 3)"},
        // A huge length saturates instead of wrapping round.
        {hex("3088FFFFFFFFFFFFFFFF00"), "DER: contenido truncado (necesita 18446744073709551615 bytes, hay 11)"},
    };
    for (const auto& c : cases) {
        auto r = der_tlv(c.in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

// Each byte with its high bit set continues the number. The first number holds two arcs, 40 *
// first + second: 2A is 42, so 1.2; 27 is 39, so 0.39. 88 37 is 8 * 128 + 55 = 1079, and from 80
// up the first arc is 2, so 1079 - 80 gives 2.999.
TEST(Key, OidBytesToDottedText) {
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"2A864886F70D010C0103", "1.2.840.113549.1.12.1.3"},
        {"55042D", "2.5.4.45"},
        {"2A864886F70D01050D", "1.2.840.113549.1.5.13"},
        {"8837", "2.999"},
        {"", ""},
        {"88", ""},           // unfinished subidentifier only
        {"550488", "2.5.4"},  // unfinished trailing subidentifier dropped
        {"27", "0.39"},
        {"4F", "1.39"},
    };
    for (const auto& c : cases) EXPECT_EQ(oid_bytes_to_string(hex(c.hex)), c.text) << c.hex;
}

// The emoji lies outside the 16-bit range and takes the surrogate pair D83D DE00. The two zero
// bytes at the end are part of what is hashed, so even an empty password has two bytes.
TEST(Key, BmpPasswordIsUtf16BigEndianWithTerminator) {
    EXPECT_EQ(bmp_password("ñ").view(), hex("00F10000"));
    EXPECT_EQ(bmp_password("😀").view(), hex("D83DDE000000"));
    EXPECT_EQ(bmp_password("").view(), hex("0000"));
    EXPECT_EQ(bmp_password("a").view(), hex("00610000"));
}

// OpenSSL's own derivation is the reference. The salts are empty, shorter than SHA-1's 64-byte
// block, and one byte longer than it. The output sizes fall below one 20-byte digest, between one
// and two, and at exactly two.
TEST(Key, Pkcs12KdfMatchesOpenSslForPositiveIterations) {
    const std::string salts[] = {"", "12345678", std::string(20, 's'), std::string(65, 'z')};
    for (const auto& salt : salts) {
        for (uint32_t iter : {1u, 2u, 2048u}) {
            for (unsigned char id : {1, 2, 3}) {
                for (size_t n : {8u, 24u, 40u}) {
                    // Both sides get the same bytes, terminator included.
                    SecretBytes bmp = bmp_password("contraseñaÑ😀");
                    std::string want(n, '\0');
                    // The casts are there because this function takes non-const pointers.
                    ASSERT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(bmp.data()), static_cast<int>(bmp.size()),
                                                 reinterpret_cast<unsigned char*>(const_cast<char*>(salt.data())),
                                                 static_cast<int>(salt.size()), id, static_cast<int>(iter),
                                                 static_cast<int>(n), reinterpret_cast<unsigned char*>(want.data()),
                                                 EVP_sha1()),
                              1);
                    EXPECT_EQ(pkcs12_kdf(bmp.view(), salt, id, iter, n).view(), want)
                        << "salt " << salt.size() << " iter " << iter << " id " << int(id) << " n " << n;
                }
            }
        }
    }
}

// The expected bytes are written out here. 24 bytes is more than a SHA-1 digest, yet it still
// comes from one block, because an unhashed block is at least as long as D.
TEST(Key, Pkcs12KdfWithZeroIterationsLeavesDUnhashed) {
    // With no hashing, A = D || I, so the first 64 bytes are the id itself.
    EXPECT_EQ(pkcs12_kdf(hex("0000"), "salt", 1, 0, 24).view(), std::string(24, '\x01'));
    EXPECT_EQ(pkcs12_kdf(hex("0000"), "salt", 2, 0, 8).view(), std::string(8, '\x02'));
}

struct KeyCase {
    const char* file;
    std::string password;
    const char* error;  // nullptr: decrypts to moral.cer's key
};

// Unencrypted keys open with whatever password is given. RC4 is refused even with the right
// password, because the scheme itself is not supported, and the text names its OID.
TEST(Key, DecryptsEveryFormWithTheRightPasswordAndNamesEachFailure) {
    // The second password has accented letters and an emoji, so it tests the text encoding of both
    // schemes. Without the emoji it must fail: no part of it may be dropped.
    const std::string pw = testing::kTestPassword, utf8 = "contraseñaÑ😀";
    const KeyCase cases[] = {
        {"moral_pbes2_3des.key", pw, nullptr},
        {"moral_pbes2_aes128.key", pw, nullptr},
        {"moral_pbes2_aes256.key", pw, nullptr},
        {"moral_pbes2_aes192.key", pw, nullptr},
        {"moral_pbes2_3des_sha224.key", pw, nullptr},
        {"moral_pbes2_scrypt.key", pw, nullptr},
        {"moral_p12pbe.key", pw, nullptr},
        {"moral_pbes2_utf8.key", utf8, nullptr},
        {"moral_p12pbe_utf8.key", utf8, nullptr},
        {"moral_pbes2_empty.key", "", nullptr},
        {"moral_p12pbe_empty.key", "", nullptr},
        {"moral_plain_pkcs8.key", "", nullptr},
        {"moral_plain_pkcs8.key", "anything", nullptr},
        {"moral_plain_pkcs1.key", "anything", nullptr},
        {"moral_pbes2_3des.key", "wrong", "Contraseña incorrecta para el archivo .key (PBES2)"},
        {"moral_pbes2_3des.key", "", "Contraseña incorrecta para el archivo .key (PBES2)"},
        {"moral_pbes2_utf8.key", "contraseñaÑ", "Contraseña incorrecta para el archivo .key (PBES2)"},
        {"moral_rc4.key", pw,
         "Formato de .key no soportado (OID: 1.2.840.113549.1.12.1.1). Contacta al desarrollador."},
    };
    for (const auto& c : cases) {
        auto key = decrypt_private_key(read_file(test_pki_dir() / c.file), c.password);
        if (!c.error) {
            ASSERT_TRUE(key) << c.file << ": " << key.error();
            // Matching the certificate's public key shows that the right key came out, not merely
            // one that parses.
            EXPECT_TRUE(same_key(key->get(), "moral.cer")) << c.file;
        } else {
            ASSERT_FALSE(key) << c.file;
            EXPECT_EQ(key.error(), c.error) << c.file;
        }
    }
}

TEST(Key, WrongPasswordOnPkcs12PbeFailsAtThePadding) {
    for (const char* pw : {"wrong", "12345678b", ""}) {
        auto key = decrypt_private_key(read_file(test_pki_dir() / "moral_p12pbe.key"), pw);
        // The failure itself is certain; only its text can vary, as the next check allows.
        ASSERT_FALSE(key);
        // A wrong key gives valid padding about once in 256; then the plaintext is not a key.
        if (key.error().rfind("El .key se descifró pero no pudo parsearse como RSA: ", 0) != 0) {
            EXPECT_EQ(key.error(), "Contraseña incorrecta para el archivo .key (PKCS#12 PBE)") << pw;
        }
    }
}

// An empty file, a lone tag byte and a cut-off key have no complete structure. The PEM file does
// hold a key but is text, and only DER is read. The certificate opens with two SEQUENCEs as an
// encrypted key does, but no OID comes next.
TEST(Key, UnreadableFilesGoToTheUnencryptedPath) {
    const std::string pem = read_file(test_pki_dir() / "moral.pem");
    const std::string cases[] = {"", "\x30", read_file(test_pki_dir() / "moral_truncated.key"), pem,
                                 read_file(test_pki_dir() / "moral.cer")};
    for (const auto& bytes : cases) {
        auto key = decrypt_private_key(bytes, "x");
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().rfind("Error leyendo .key sin cifrado: ", 0), 0u) << key.error();
        // The prefix must be followed by a reason.
        EXPECT_GT(key.error().size(), std::string("Error leyendo .key sin cifrado: ").size());
    }
}

TEST(Key, CorruptEncryptedDataIsAWrongPassword) {
    std::string pbes2 = read_file(test_pki_dir() / "moral_pbes2_3des.key");
    // The file ends with the encrypted data, so this byte lies in the last 8-byte block. In CBC
    // mode a changed byte garbles its whole block on decryption, here the one with the padding.
    pbes2[pbes2.size() - 3] ^= 0x5A;
    auto a = decrypt_private_key(pbes2, testing::kTestPassword);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "Contraseña incorrecta para el archivo .key (PBES2)");
}

// In the third case an INTEGER stands where the salt's OCTET STRING belongs; in the fourth the
// parameters have tag 31 instead of 30. The OID is right in each case, so the scheme is chosen
// before the fault is met.
TEST(Key, Pkcs12PbeStructureFailuresShareOneText) {
    // 08 00 is 2048 iterations.
    const std::string salt = "saltsalt", iter = hex("0800");
    const std::string cases[] = {
        pkcs12_pbe_file(salt, iter, ""),                    // no data
        pkcs12_pbe_file(salt, iter, std::string(12, 'x')),  // not a multiple of 8
        tlv(0x30,
            tlv(0x30, tlv(0x06, hex("2A864886F70D010C0103")) + tlv(0x30, tlv(0x02, "x"))) + tlv(0x04, "12345678")),
        tlv(0x30, tlv(0x30, tlv(0x06, hex("2A864886F70D010C0103")) + tlv(0x31, ""))),
        tlv(0x30, tlv(0x30, tlv(0x06, hex("2A864886F70D010C0103")))),  // no parameters, no data
    };
    for (const auto& file : cases) {
        auto key = decrypt_private_key(file, "pw");
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), "Contraseña incorrecta para el archivo .key (PKCS#12 PBE)");
    }
}

// Encrypts `plain` the way the PKCS #12 scheme does, with our derivation and OpenSSL's 3DES.
std::string pkcs12_encrypt(std::string_view plain, std::string_view password, std::string_view salt, uint32_t iter) {
    SecretBytes bmp = bmp_password(password);
    // Id 1 derives the 24-byte 3DES key and id 2, just below, the 8-byte IV, from the same
    // password, salt and count.
    SecretBytes key = pkcs12_kdf(bmp.view(), salt, 1, iter, 24);
    SecretBytes iv = pkcs12_kdf(bmp.view(), salt, 2, iter, 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 8 bytes, so 16 spare bytes are enough.
    std::string out(plain.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    // Writes the last padded block after the n1 bytes already produced. A 16-byte input gives n1 =
    // 16 and n2 = 8, and the resize then cuts the buffer to 24.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

TEST(Key, Pkcs12IterationCountKeepsOnlyItsLastFourBytes) {
    const std::string plain = read_file(test_pki_dir() / "moral_plain_pkcs8.key");
    // Encrypted once with 2048 iterations; each spelling of the count below has to lead to this
    // same key.
    const std::string data = pkcs12_encrypt(plain, "pw", "NaCl1234", 2048);
    // 01 00 00 08 00 is five bytes; dropping the first leaves 00 00 08 00, which is 2048.
    for (const char* iter : {"0800", "00000800", "0100000800"}) {
        auto key = decrypt_private_key(pkcs12_pbe_file("NaCl1234", hex(iter), data), "pw");
        ASSERT_TRUE(key) << iter << ": " << key.error();
        EXPECT_TRUE(same_key(key->get(), "moral.cer"));
    }
    // 01 00 00 00 00 folds to 0 iterations.
    const std::string zero = pkcs12_encrypt(plain, "pw", "", 0);
    auto key = decrypt_private_key(pkcs12_pbe_file("", hex("0100000000"), zero), "pw");
    ASSERT_TRUE(key) << key.error();
    // A bare PKCS #1 key inside is read too.
    const std::string pkcs1 = pkcs12_encrypt(read_file(test_pki_dir() / "moral_plain_pkcs1.key"), "pw", "s", 3);
    // The plaintext may be PKCS #8 or PKCS #1, just as in an unencrypted file.
    EXPECT_TRUE(decrypt_private_key(pkcs12_pbe_file("s", hex("03"), pkcs1), "pw"));
}

TEST(Key, Pkcs12PlaintextThatIsNoKey) {
    // The password is right and the padding valid, so decryption succeeds and only the parsing
    // fails. That is why the text differs from the one for a wrong password.
    const std::string data = pkcs12_encrypt("not a key at all", "pw", "salt", 1);
    auto key = decrypt_private_key(pkcs12_pbe_file("salt", hex("01"), data), "pw");
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().rfind("El .key se descifró pero no pudo parsearse como RSA: ", 0), 0u) << key.error();
}

TEST(Key, TheSatTestEfirmaDecryptsToItsCertificatesKey) {
    auto key = decrypt_private_key(read_file(testing::sat_test_key()), testing::sat_test_password());
    ASSERT_TRUE(key) << key.error();
    auto cert = parse_certificate(read_file(testing::sat_test_cer()));
    ASSERT_TRUE(cert);
    // Compared directly, since same_key looks only in the test PKI directory.
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert->get()), key->get()), 1);
}

}  // namespace
}  // namespace dorvex
