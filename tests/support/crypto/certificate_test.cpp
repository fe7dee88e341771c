// Certificate fields as the SAT messages write them: serial in decimal from the raw content
// bytes, the issuer display, validity and the RFC 2822 expiry.
#include "support/crypto/certificate.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include "../../helpers/test_pki.h"
#include "../../test_support.h"

namespace dorvex {
namespace {

using testing::read_file;
using testing::test_pki_dir;

// The content is read big-endian, so 01 00 gives 1 * 256 + 0 = 256. Empty content and zero bytes
// both give "0".
TEST(Certificate, SerialIsTheUnsignedContentInDecimal) {
    struct Case {
        // Contents holding a 00 byte are built with an explicit length, as a plain literal would
        // end at the first zero byte.
        std::string content;
        const char* dec;
    } cases[] = {
        {std::string("\x00\xff", 2), "255"},
        {std::string("\x01\x00", 2), "256"},
        {std::string("\x00\x00", 2), "0"},
        {"", "0"},
        {"\x80", "128"},  // read unsigned even with the sign bit set
    };
    for (const auto& c : cases) EXPECT_EQ(serial_decimal(c.content), c.dec);
    // 20 bytes: the whole value, not a value cut to 64 bits.
    std::string twenty = "\x7f\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13";
    // OpenSSL's bignum is the independent reference; it reads the same bytes as an unsigned
    // big-endian number.
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(twenty.data()), 20, nullptr);
    char* dec = BN_bn2dec(bn);
    EXPECT_EQ(serial_decimal(twenty), dec);
    // BN_bn2dec allocates the text, so it is released only after the comparison has used it.
    OPENSSL_free(dec);
    BN_free(bn);
}

TEST(Certificate, SatTestCertificateSerialMatchesThePeersMessages) {
    std::string der = read_file(testing::sat_test_cer());
    auto walked = walk_certificate(der);
    ASSERT_TRUE(walked) << walked.error();
    // The serial has 48 digits, far beyond what a 64-bit integer holds.
    EXPECT_EQ(serial_decimal(walked->serial_content), "292233162870206001759766198462772978647764840757");
    EXPECT_EQ(display_name(walked->issuer),
              "CN=AC UAT, O=SERVICIO DE ADMINISTRACION TRIBUTARIA, OU=SAT-IES Authority, "
              "Email=oscar.martinez@sat.gob.mx, streetAddress=3ra cerrada de caliz, postalCode=06370, C=MX, "
              "ST=CIUDAD DE MEXICO, L=COYOACAN, x500UniqueIdentifier=2.5.4.45, "
              "unstructuredName=responsable: ACDMA-SAT");
}

TEST(Certificate, IssuerDisplayOfTheTestCa) {
    std::string der = read_file(test_pki_dir() / "moral.cer");
    auto walked = walk_certificate(der);
    ASSERT_TRUE(walked) << walked.error();
    // CN and O share one RDN and are joined by " + ", while separate RDNs are joined by ", ". The
    // & is not escaped.
    EXPECT_EQ(display_name(walked->issuer),
              "CN=AC DE PRUEBAS & CO + O=Servicio de Pruebas, OU=Administracion de Pruebas, Email=ac@pruebas.test, "
              "streetAddress=Av. Prueba 1, postalCode=06300, x500UniqueIdentifier=SAT970701NN3, "
              "unstructuredName=responsable: pruebas, C=MX");
    // Serial 33 30 30 … 35 (20 bytes, as the SAT's are).
    EXPECT_EQ(serial_decimal(walked->serial_content), "292233162870206001759766198462772978647714508853");
    // The certificate with serial 00 FF.
    std::string fisica = read_file(test_pki_dir() / "fisica.cer");
    // The leading 00 keeps the DER integer positive; it adds nothing to the value, 0 * 256 + 255.
    EXPECT_EQ(serial_decimal(walk_certificate(fisica)->serial_content), "255");
}

// The numbers are ASN.1 string tags. Tag 30 is BMPString, two bytes a character: 00 D1 00 61 gives
// "Ña". A single byte is half a character and D8 00 is a lone surrogate, so both are refused, as
// are tag 20 bytes that are not UTF-8.
TEST(Certificate, IssuerValueTypes) {
    auto name = [](std::vector<NameAttribute> attrs) { return std::vector<Rdn>{Rdn(std::move(attrs))}; };
    struct Case {
        std::vector<Rdn> n;
        const char* want;
    } cases[] = {
        {name({{"2.5.4.3", 12, "Ñandú"}}), "CN=Ñandú"},
        {name({{"2.5.4.3", 30,
                std::string_view("\x00\xd1\x00"
                                 "a",
                                 4)}}),
         "CN=Ña"},
        {name({{"0.9.2342.19200300.100.1.25", 22, "mx"}}), "DC=mx"},
        {name({{"1.2.3.4.5", 19, "x"}}), "OID(1.2.3.4.5)=x"},
        {name({{"2.5.4.3", 3, std::string_view("\x00\xab", 2)}}), "CN=00AB"},  // BIT STRING: hex
        {name({{"2.5.4.3", 20, "\xe9t\xe9"}}), "<X509Error: Invalid X.509 name>"},
        {name({{"2.5.4.3", 30, std::string_view("\x00", 1)}}), "<X509Error: Invalid X.509 name>"},
        {name({{"2.5.4.3", 30, std::string_view("\xd8\x00", 2)}}), "<X509Error: Invalid X.509 name>"},
        {{Rdn{{"2.5.4.6", 19, "MX"}}, Rdn{{"2.5.4.8", 12, "CDMX"}, {"2.5.4.7", 12, "Coyoacán"}}},
         "C=MX, ST=CDMX + L=Coyoacán"},
        {{}, ""},
    };
    // A name that cannot be decoded still yields text: the error marker stands where the display
    // would be.
    for (const auto& c : cases) EXPECT_EQ(display_name(c.n), c.want);
}

TEST(Certificate, ValidityBoundsAreInclusive) {
    Validity v{1000, 2000};
    struct Case {
        int64_t now;
        bool want;
    } cases[] = {{999, false}, {1000, true}, {2000, true}, {2001, false}};
    // Both ends belong to the period: 1000 and 2000 are valid, 999 and 2001 are not.
    for (const auto& c : cases) EXPECT_EQ(vigente_at(v, c.now), c.want) << c.now;
}

TEST(Certificate, ExpiryInRfc2822) {
    EXPECT_EQ(rfc2822(4070908800), "Thu, 01 Jan 2099 00:00:00 +0000");
    EXPECT_EQ(rfc2822(1780425000), "Tue, 02 Jun 2026 18:30:00 +0000");
    // The lower limit is the start of 1900: one second earlier gives no text, the next second
    // formats.
    EXPECT_EQ(rfc2822(-2208988801), std::nullopt);  // 1899-12-31T23:59:59Z
    EXPECT_EQ(rfc2822(-2208988800), "Mon, 01 Jan 1900 00:00:00 +0000");
    auto cert = parse_certificate(read_file(test_pki_dir() / "vencida.cer"));
    ASSERT_TRUE(cert);
    EXPECT_EQ(not_after_rfc2822(cert->get()), "Mon, 01 Jan 2024 00:00:00 +0000");
}

TEST(Certificate, ReadsDerWithTrailingBytesAndRefusesGarbage) {
    std::string der = read_file(test_pki_dir() / "moral.cer");
    // The outer DER length says where the certificate ends, so the eight extra bytes are ignored.
    EXPECT_TRUE(parse_certificate(der + "trailing"));
    auto bad = parse_certificate("not a certificate");
    ASSERT_FALSE(bad);
    // The letter n is taken as the tag and o, 0x6F, as a length of 111, but only 15 bytes follow.
    EXPECT_EQ(bad.error(), "error:0680009B:asn1 encoding routines::too long");  // OpenSSL's own text
    auto empty = parse_certificate("");
    ASSERT_FALSE(empty);
    // With no input there is not even a tag and length to read, hence a different text.
    EXPECT_EQ(empty.error(), "error:068000E0:asn1 encoding routines::too small");
}

}  // namespace
}  // namespace dorvex
