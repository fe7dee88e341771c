// The enveloped XML signature of the download-service messages: reproduced against a peer's
// signed message, checked with the openssl CLI, and its exact text.
#include "support/crypto/signature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../helpers/test_pki.h"
#include "../../test_support.h"
#include "support/crypto/key.h"
#include "support/text/base64.h"
#include "support/text/xml_text.h"

namespace dorvex {
namespace {

using testing::read_file;
using testing::run_command;
using testing::test_pki_dir;

// The stream is a temporary, so it is flushed and closed at the end of this statement. The openssl
// commands run afterwards therefore find the whole file. Binary mode keeps the bytes as given,
// since one changed byte would give another digest.
void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Signature, ReproducesThePeersPackageDownloadSignature) {
    auto key = decrypt_private_key(read_file(testing::sat_test_key()), testing::sat_test_password());
    ASSERT_TRUE(key) << key.error();
    const std::string cer = read_file(testing::sat_test_cer());
    const std::string peer = read_file(testing::fixtures_dir() / "sat-peer" / "download" / "request.xml");
    // The text is already in canonical form: the namespace is declared on the element that uses
    // it, the attributes are in alphabetical order and the empty element has an explicit end tag.
    // The digest covers these bytes, so reformatting the literal would break the match with the
    // peer.
    const std::string element =
        "<des:PeticionDescargaMasivaTercerosEntrada xmlns:des=\"http://DescargaMasivaTerceros.sat.gob.mx\">"
        "<des:peticionDescarga IdPaquete=\"4e80345d-917f-40bb-a98f-4a73939343c5_01\" RfcSolicitante=\"EKU9003173C9\">"
        "</des:peticionDescarga></des:PeticionDescargaMasivaTercerosEntrada>";
    auto sig = build_signature(element, cer, key->get());
    ASSERT_TRUE(sig) << sig.error();
    // Only these values are compared, so the peer's message may differ in layout. The digest
    // depends on the element, the signature value on the signed block and the key, and the last
    // two on the certificate.
    for (const char* tag : {"DigestValue", "SignatureValue", "X509SerialNumber", "X509Certificate"})
        EXPECT_EQ(extract_xml_tag(*sig, tag), extract_xml_tag(peer, tag)) << tag;
    // RSASSA-PKCS1-v1_5 is deterministic.
    EXPECT_EQ(*sig, *build_signature(element, cer, key->get()));
}

TEST(Signature, ExactTextVerifiedWithTheOpensslCli) {
    testing::TempDir tmp;
    const auto dir = test_pki_dir();
    auto key = decrypt_private_key(read_file(dir / "moral_pbes2_3des.key"), testing::kTestPassword);
    ASSERT_TRUE(key);
    const std::string cer = read_file(dir / "moral.cer");
    // The escaped ampersand in the attribute shows that the digest covers the element as written,
    // without unescaping.
    const std::string element = "<des:X xmlns:des=\"urn:x\"><des:y A=\"&amp;\"></des:y></des:X>";
    auto sig = build_signature(element, cer, key->get());
    ASSERT_TRUE(sig) << sig.error();

    write_file(tmp.path() / "element.xml", element);
    // The raw 20-byte SHA-1 goes through base64 with wrapping off, which also leaves out the final
    // newline, so the output can be placed between tags as it is.
    const std::string digest =
        run_command("openssl dgst -sha1 -binary '" + (tmp.path() / "element.xml").string() + "' | base64 -w0");
    const std::string ds = "http://www.w3.org/2000/09/xmldsig#", exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
    // The start tag of SignedInfo is left out because it has two forms: with its own namespace
    // declaration when signed, without it inside Signature, which already declares the namespace.
    const std::string inner =
        "<CanonicalizationMethod Algorithm=\"" + exc + "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"" +
        ds + "rsa-sha1\"></SignatureMethod><Reference URI=\"\"><Transforms><Transform Algorithm=\"" + exc +
        "\"></Transform></Transforms><DigestMethod Algorithm=\"" + ds + "sha1\"></DigestMethod><DigestValue>" + digest +
        "</DigestValue></Reference></SignedInfo>";
    // Canonicalizing SignedInfo on its own writes the inherited namespace on it, so these are the
    // bytes to sign, not those that appear in the message.
    write_file(tmp.path() / "si.xml", "<SignedInfo xmlns=\"" + ds + "\">" + inner);
    const std::string value = run_command("openssl dgst -sha1 -sign '" + (dir / "moral.pem").string() + "' '" +
                                          (tmp.path() / "si.xml").string() + "' | base64 -w0");
    // The issuer is compared as text, so labels, order and separators all count: CN and O are
    // joined by a plus sign, the others by commas, and the ampersand is escaped. The serial number
    // is in decimal.
    const std::string want =
        "<Signature xmlns=\"" + ds + "\"><SignedInfo>" + inner + "<SignatureValue>" + value +
        "</SignatureValue><KeyInfo><X509Data><X509IssuerSerial><X509IssuerName>CN=AC DE PRUEBAS &amp; CO + "
        "O=Servicio de Pruebas, OU=Administracion de Pruebas, Email=ac@pruebas.test, streetAddress=Av. Prueba 1, "
        "postalCode=06300, x500UniqueIdentifier=SAT970701NN3, unstructuredName=responsable: pruebas, C=MX"
        "</X509IssuerName><X509SerialNumber>292233162870206001759766198462772978647714508853</X509SerialNumber>"
        "</X509IssuerSerial><X509Certificate>" +
        base64_encode(cer) + "</X509Certificate></X509Data></KeyInfo></Signature>";
    EXPECT_EQ(*sig, want);
}

TEST(Signature, CertificateBytesAreSentAsPassedAndGarbageIsRefused) {
    const auto dir = test_pki_dir();
    auto key = decrypt_private_key(read_file(dir / "moral_plain_pkcs8.key"), "");
    ASSERT_TRUE(key);
    // The four extra bytes follow the end of the certificate's own structure, so it still parses,
    // and the encoded text must include them.
    const std::string cer = read_file(dir / "moral.cer") + "TAIL";
    auto sig = build_signature("<a></a>", cer, key->get());
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(extract_xml_tag(*sig, "X509Certificate"), base64_encode(cer));

    auto bad = build_signature("<a></a>", "garbage", key->get());
    ASSERT_FALSE(bad);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the next check requires some detail after the prefix.
    EXPECT_EQ(bad.error().rfind("Error parseando certificado: ", 0), 0u) << bad.error();
    EXPECT_GT(bad.error().size(), std::string("Error parseando certificado: ").size());
}

}  // namespace
}  // namespace dorvex
