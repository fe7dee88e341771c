#include "sat_message_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "../test_support.h"

namespace dorvex::testing {

namespace fs = std::filesystem;

namespace {
const std::string kDesNs = "http://DescargaMasivaTerceros.sat.gob.mx";
}  // namespace

std::string between(const std::string& s, const std::string& open, const std::string& close) {
    size_t a = s.find(open);
    if (a == std::string::npos) return {};
    a += open.size();
    size_t b = s.find(close, a);
    return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

namespace {
void write(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
}  // namespace

void verify_independently(const std::string& envelope, const fs::path& cer, C14nCheck c14n) {
    TempDir dir;
    const fs::path d = dir.path();
    std::string op = between(envelope, "<s:Body>", "</s:Body>");
    ASSERT_FALSE(op.empty());
    std::string digest_input = std::regex_replace(op, std::regex("<Signature xmlns=\"[^\"]*\">.*</Signature>"), "");
    digest_input = std::regex_replace(digest_input, std::regex("^<([^ >]+)>"), "<$1 xmlns:des=\"" + kDesNs + "\">");
    write(d / "di.xml", digest_input);
    if (c14n == C14nCheck::On) {
        EXPECT_EQ(run_command("xmllint --exc-c14n '" + (d / "di.xml").string() + "'"), digest_input);
    }
    std::string digest = run_command("openssl dgst -sha1 -binary '" + (d / "di.xml").string() + "' | base64 -w0");
    EXPECT_EQ(digest, between(envelope, "<DigestValue>", "</DigestValue>"));

    std::string signed_info = "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">" +
                              between(envelope, "<SignedInfo>", "</SignedInfo>") + "</SignedInfo>";
    write(d / "si.xml", signed_info);
    EXPECT_EQ(run_command("xmllint --exc-c14n '" + (d / "si.xml").string() + "'"), signed_info);
    write(d / "sig.b64", between(envelope, "<SignatureValue>", "</SignatureValue>"));
    run_command("base64 -d '" + (d / "sig.b64").string() + "' > '" + (d / "sig.bin").string() + "'");
    run_command("openssl x509 -inform DER -in '" + cer.string() + "' -pubkey -noout > '" + (d / "pub.pem").string() +
                "'");
    EXPECT_EQ(run_command("openssl dgst -sha1 -verify '" + (d / "pub.pem").string() + "' -signature '" +
                          (d / "sig.bin").string() + "' '" + (d / "si.xml").string() + "'"),
              "Verified OK\n");
    write(d / "cert.b64", between(envelope, "<X509Certificate>", "</X509Certificate>"));
    EXPECT_EQ(run_command("base64 -d '" + (d / "cert.b64").string() + "'"), read_file(cer));
}

bool xmlsec_verifies(const std::string& body, const std::filesystem::path& cer) {
    TempDir tmp;
    const auto file = tmp.path() / "auth.xml";
    std::ofstream(file, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    int status = 0;
    run_command("xmlsec1 --verify --pubkey-cert-der '" + cer.string() +
                    "' --id-attr:Id 'http://docs.oasis-open.org/wss/2004/01/"
                    "oasis-200401-wss-wssecurity-utility-1.0.xsd:Timestamp' '" +
                    file.string() + "' 2>&1",
                &status);
    return status == 0;
}

}  // namespace dorvex::testing
