// The e.firma loader and the description of its holder, over openssl-made e.firmas and the
// SAT's test e.firma, and the key inspection.
#include "support/crypto/efirma.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>

#include "../../helpers/test_pki.h"
#include "../../test_support.h"
#include "commands/auth.h"
#include "support/crypto/key.h"
#include "support/text/base64.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;
using testing::read_file;
using testing::test_pki_dir;

// Passed as the current time, so that vigente does not depend on the day the tests run.
constexpr int64_t kJune2025 = 1748736000;  // 2025-06-01T00:00:00Z

std::string pki(const char* name) { return (test_pki_dir() / name).string(); }

// Binary mode keeps DER bytes from being changed by newline translation. The temporary stream
// closes at the end of the statement, so the file is complete when the function returns.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- validar_fiel ----

struct EfirmaCase {
    const char* cer;
    const char* key;
    // The whole object the command answers with, a null rfc_representante included.
    Json want;
};

// The rows cover companies with and without a representative, and persons. A missing
// representative is null, not an empty string, and persons have none.
TEST(Efirma, ValidarFielDescribesEachHolder) {
    // Shared by current certificates and by futura.cer, which is still not vigente: the start of
    // the period counts as well as its end.
    const std::string far = "Thu, 01 Jan 2099 00:00:00 +0000";
    const EfirmaCase cases[] = {
        {"moral.cer",
         "moral_pbes2_3des.key",
         {{"rfc", "EKU9003173C9"},
          {"rfc_representante", "VADA800927DJ3"},
          {"nombre", "EMPRESA DE PRUEBA SA DE CV"},
          {"tipo", "Moral"},
          {"vigente", true},
          {"fecha_vencimiento", far}}},
        {"moral11.cer",
         "moral11_pbes2_3des.key",
         {{"rfc", "EKU9003173C9"},
          {"rfc_representante", nullptr},
          {"nombre", "EMPRESA ONCE SA"},
          {"tipo", "Moral"},
          {"vigente", true},
          {"fecha_vencimiento", far}}},
        {"moral12.cer",
         "moral12_pbes2_3des.key",
         {{"rfc", "EKU9003173C9"},
          {"rfc_representante", "ABC010101AB1"},
          {"nombre", "EMPRESA DOCE SA"},
          {"tipo", "Moral"},
          {"vigente", true},
          {"fecha_vencimiento", far}}},
        {"fisica.cer",
         "fisica_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"},
          {"rfc_representante", nullptr},
          {"nombre", "JUAN PEREZ LOPEZ"},
          {"tipo", "Física"},
          {"vigente", true},
          {"fecha_vencimiento", far}}},
        {"fisica_cn.cer",
         "fisica_cn_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"},
          {"rfc_representante", nullptr},
          {"nombre", "PELJ800101AB1 / JUAN PEREZ LOPEZ"},
          {"tipo", "Física"},
          {"vigente", true},
          {"fecha_vencimiento", far}}},
        {"vencida.cer",
         "vencida_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"},
          {"rfc_representante", nullptr},
          {"nombre", "VENCIDA"},
          {"tipo", "Física"},
          {"vigente", false},
          {"fecha_vencimiento", "Mon, 01 Jan 2024 00:00:00 +0000"}}},
        {"futura.cer",
         "futura_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"},
          {"rfc_representante", nullptr},
          {"nombre", "FUTURA"},
          {"tipo", "Física"},
          {"vigente", false},
          {"fecha_vencimiento", far}}},
    };
    for (const auto& c : cases) {
        auto info = describe_efirma(pki(c.cer), pki(c.key), testing::kTestPassword, kJune2025);
        ASSERT_TRUE(info) << c.cer << ": " << info.error();
        // Going through to_json also fixes the field names and how an absent representative is
        // written, not just the values in the struct.
        EXPECT_EQ(dump_json(commands::to_json(*info)), dump_json(c.want)) << c.cer;
    }
    // A BMPString commonName reads as empty.
    auto bmp = describe_efirma(pki("bmp_cn.cer"), pki("bmp_cn_pbes2_3des.key"), testing::kTestPassword, kJune2025);
    // Text that cannot be used gives empty fields, not a failed call.
    ASSERT_TRUE(bmp) << bmp.error();
    EXPECT_EQ(bmp->rfc, "");
    EXPECT_EQ(bmp->nombre, "");
    EXPECT_EQ(bmp->tipo, "Física");
}

// Rows with two faults show which check comes first. A garbage .cer with a missing .key reports
// the missing file, so both files are read before the certificate is parsed. A garbage .cer with a
// wrong password reports the certificate, so parsing comes before decryption. The match between
// key and certificate is tested last, since it needs both.
TEST(Efirma, ValidarFielFailuresInTheirOrder) {
    testing::TempDir tmp;
    const std::string garbage = (tmp.path() / "garbage.cer").string();
    write_file(garbage, "not a certificate");
    // Nothing is created at this path, so opening it fails.
    const std::string missing = (tmp.path() / "missing").string();
    const std::string pw = testing::kTestPassword;
    struct Case {
        std::string cer, key, password, error;
        // Set where the text ends in a detail that is not fixed here; only its start is compared
        // then.
        bool prefix_only;
    } cases[] = {
        {missing, missing, pw, "No such file or directory", false},
        {pki("moral.cer"), missing, pw, "No such file or directory", false},
        {garbage, missing, pw, "No such file or directory", false},
        {tmp.path().string(), pki("moral_pbes2_3des.key"), pw, "Is a directory", false},
        {garbage, pki("moral_pbes2_3des.key"), "wrong", "No se pudo leer el .cer: ", true},
        {pki("moral.cer"), pki("moral_pbes2_3des.key"), "wrong",
         "Contraseña incorrecta o .key inválido: Contraseña incorrecta para el archivo .key (PBES2)", false},
        {pki("moral.cer"), pki("moral_rc4.key"), pw,
         "Contraseña incorrecta o .key inválido: Formato de .key no soportado (OID: 1.2.840.113549.1.12.1.1). "
         "Contacta al desarrollador.",
         false},
        {pki("moral.cer"), pki("moral_truncated.key"), pw,
         "Contraseña incorrecta o .key inválido: Error leyendo .key sin cifrado: ", true},
        // Keys of another e.firma are refused here, not later at the SAT.
        {pki("moral.cer"), pki("fisica_pbes2_3des.key"), pw,
         "La llave privada (.key) no corresponde al certificado (.cer)", false},
        {testing::sat_test_cer().string(), pki("moral_plain_pkcs8.key"), "",
         "La llave privada (.key) no corresponde al certificado (.cer)", false},
    };
    for (const auto& c : cases) {
        auto r = describe_efirma(c.cer, c.key, c.password, kJune2025);
        ASSERT_FALSE(r) << c.cer << " " << c.key;
        if (c.prefix_only) {
            // Searching backwards from position 0 can match only at the start, so this is a
            // starts-with test.
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
            // The prefix alone is not enough: some reason has to follow it.
            EXPECT_GT(r.error().size(), c.error.size());
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
        // The password must not show up in the error text. This has effect in the rows whose
        // password is "wrong".
        EXPECT_EQ(r.error().find("wrong"), std::string::npos);
    }
}

// A self-signed certificate over moral.pem's key with the subject written attribute by
// attribute, raw string types included.
std::string make_cert(const std::vector<std::tuple<const char*, int, std::string>>& subject) {
    // The callers pair the result with moral_plain_pkcs8.key, so the certificate has to carry that
    // same key or describe_efirma would refuse the pair.
    BIO* bio = BIO_new_file(pki("moral.pem").c_str(), "r");
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    // Valid from an hour before to an hour after the real clock, not around kJune2025. Tests using
    // these certificates therefore cannot expect a fixed vigente.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    // This pointer belongs to the certificate: entries added to it change the subject directly,
    // and it is not freed here.
    X509_NAME* name = X509_get_subject_name(cert);
    for (const auto& [oid, type, value] : subject) {
        // The 1 accepts only dotted numbers, not attribute names.
        ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
        // A plain V_ASN1 type stores the bytes as given, without conversion, so invalid text can
        // be written too. The explicit size keeps empty values and embedded zero bytes. The -1
        // appends, and the 0 puts each attribute in an RDN of its own.
        X509_NAME_add_entry_by_OBJ(name, obj, type, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
        ASN1_OBJECT_free(obj);
    }
    // The issuer is a copy of the subject, so this has to follow the loop; before it, the copy
    // would lack the attributes.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(cert, key, EVP_sha256());
    // Starting from null makes i2d_X509 allocate the buffer, which is freed once its bytes are
    // copied into the string.
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// The RFC is the trimmed text before the slash: "  IA5 / name " gives "IA5", and the name is the
// whole value trimmed. In the last row the unique identifier " / REP" is not blank, so it is used;
// its part before the slash is empty, and the commonName is not tried instead.
TEST(Efirma, ValidarFielSubjectRules) {
    testing::TempDir tmp;
    struct Case {
        std::vector<std::tuple<const char*, int, std::string>> subject;
        const char* rfc;
        const char* nombre;
    } cases[] = {
        // An empty name does not take the slot: the later surname does.
        {{{"2.5.4.3", V_ASN1_UTF8STRING, "CN"},
          {"2.5.4.41", V_ASN1_UTF8STRING, ""},
          {"2.5.4.4", V_ASN1_UTF8STRING, "PEREZ"},
          {"2.5.4.41", V_ASN1_UTF8STRING, "LATER"}},
         "CN",
         "PEREZ"},
        // The last commonName wins, even when empty.
        {{{"2.5.4.3", V_ASN1_UTF8STRING, "FIRST/X"}, {"2.5.4.3", V_ASN1_UTF8STRING, ""}}, "", ""},
        // Only the four string types count; a T61String reads as empty.
        {{{"2.5.4.3", V_ASN1_T61STRING, "T61 NAME"}}, "", ""},
        {{{"2.5.4.3", V_ASN1_IA5STRING, "  IA5 / name "}}, "IA5", "IA5 / name"},
        // A white-space-only unique identifier counts as empty: the commonName gives the RFC.
        {{{"2.5.4.3", V_ASN1_PRINTABLESTRING, "AAA010101AAA / X"}, {"2.5.4.45", V_ASN1_UTF8STRING, "   "}},
         "AAA010101AAA",
         "AAA010101AAA / X"},
        {{{"2.5.4.45", V_ASN1_UTF8STRING, " / REP"}, {"2.5.4.3", V_ASN1_UTF8STRING, "N"}}, "", "N"},
    };
    int i = 0;
    for (const auto& c : cases) {
        // The counter goes up while the path is built, so the messages below show one more than
        // the file number: a failure on c0.cer prints 1.
        fs::path cer = tmp.path() / ("c" + std::to_string(i++) + ".cer");
        write_file(cer, make_cert(c.subject));
        // The key file is not encrypted, so an empty password serves.
        auto info = describe_efirma(cer.string(), pki("moral_plain_pkcs8.key"), "", kJune2025);
        ASSERT_TRUE(info) << i << ": " << info.error();
        EXPECT_EQ(info->rfc, c.rfc) << i;
        EXPECT_EQ(info->nombre, c.nombre) << i;
        EXPECT_EQ(info->tipo, "Física");
        // This holds for " / REP" as well: a person gets no representative even when text follows
        // the slash.
        EXPECT_FALSE(info->rfc_representante.has_value());
    }
    // OpenSSL's reader refuses a UTF8String that is not UTF-8: the certificate is unreadable.
    fs::path bad = tmp.path() / "bad.cer";
    // The byte FF never occurs in UTF-8. make_cert writes it unchecked, so the refusal comes when
    // the file is read back.
    write_file(bad, make_cert({{"2.5.4.3", V_ASN1_UTF8STRING, "BAD \xff UTF8"}}));
    auto refused = describe_efirma(bad.string(), pki("moral_plain_pkcs8.key"), "", kJune2025);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("No se pudo leer el .cer: ", 0), 0u) << refused.error();
    // A BMPString organisation name reads as empty, so the holder is a person.
    fs::path co = tmp.path() / "co.cer";
    // The two bytes 00 45 are a well-formed BMPString "E"; the explicit length keeps the leading
    // zero. The value is refused for its type, not its content.
    write_file(co, make_cert({{"2.5.4.10", V_ASN1_BMPSTRING, std::string("\0E", 2)},
                              {"2.5.4.45", V_ASN1_UTF8STRING, "AAA010101AAA / ABCD0101011"}}));
    auto info = describe_efirma(co.string(), pki("moral_plain_pkcs8.key"), "", kJune2025);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tipo, "Física");
    // The holder's type does not change the split: the RFC is still the part of the unique
    // identifier before the slash.
    EXPECT_EQ(info->rfc, "AAA010101AAA");
}

// ---- inspeccionar_key ----

TEST(Efirma, InspeccionarKeyNamesTheScheme) {
    testing::TempDir tmp;
    // Writes the bytes under the temporary directory and returns the path, so handmade files fit
    // in the same table as the PKI ones. In "short", 30 05 announces 2 + 5 = 7 bytes and only 3
    // exist.
    auto file = [&](const char* name, std::string bytes) {
        fs::path p = tmp.path() / name;
        write_file(p, bytes);
        return p.string();
    };
    struct Case {
        std::string path;
        bool ok;
        // The OID line when ok is true, the error text otherwise.
        std::string text;
    } cases[] = {
        {pki("moral_p12pbe.key"), true, "OID: 1.2.840.113549.1.12.1.3"},
        {pki("moral_pbes2_3des.key"), true, "OID: 1.2.840.113549.1.5.13"},
        {pki("moral_rc4.key"), true, "OID: 1.2.840.113549.1.12.1.1"},
        {testing::sat_test_key().string(), true, "OID: 1.2.840.113549.1.5.13"},
        {pki("moral_plain_pkcs8.key"), false, "Estructura inesperada: tag=0x02"},
        {pki("moral_plain_pkcs1.key"), false, "Estructura inesperada: tag=0x02"},
        {file("alg05", std::string("\x30\x04\x30\x02\x05\x00", 6)), false, "Se esperaba OID, encontrado tag=0x05"},
        {file("one", "\x30"), false, "DER: datos insuficientes (1 bytes)"},
        {file("short", std::string("\x30\x05\x01", 3)), false, "DER: contenido truncado (necesita 7 bytes, hay 3)"},
        {(tmp.path() / "none").string(), false, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto r = key_encryption_oid(c.path);
        // Checked first and fatal, because the next line reads either the value or the error
        // according to c.ok.
        ASSERT_EQ(r.ok(), c.ok) << c.path;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text);
    }
    CoreFixture core;
    // The command gives the same text as the direct call, taking the path as keyPath.
    auto a = core.call("inspeccionar_key", {{"keyPath", pki("moral_p12pbe.key")}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, "OID: 1.2.840.113549.1.12.1.3");
}

}  // namespace
}  // namespace dorvex
