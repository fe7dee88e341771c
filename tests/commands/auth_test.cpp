// The e.firma commands: validation and key inspection over openssl-made e.firmas and the SAT's
// test e.firma, the authentication message (golden against a peer, verified by xmlsec1), and
// the authentication and connection test against the fake SAT.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>

#include "../helpers/fake_sat.h"
#include "../helpers/test_pki.h"
#include "../test_support.h"
#include "commands/auth.h"
#include "support/crypto/key.h"
#include "support/text/base64.h"
#include "support/text/xml_text.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::FielInfo;
using testing::CoreFixture;
using testing::FakeAnswer;
using testing::FakeSat;
using testing::FakeTls;
using testing::read_file;
using testing::ScopedSatEndpoints;
using testing::test_pki_dir;

constexpr const char* kWsuNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kAuthPath = "/Autenticacion/Autenticacion.svc";
constexpr int64_t kJune2025 = 1748736000;  // 2025-06-01T00:00:00Z

std::string pki(const char* name) { return (test_pki_dir() / name).string(); }

void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int64_t parse_utc_ms(const char* text) {
    struct tm tm {};
    strptime(text, "%Y-%m-%dT%H:%M:%S", &tm);
    return static_cast<int64_t>(timegm(&tm)) * 1000;
}

// ---- validar_fiel ----

struct FielCase {
    const char* cer;
    const char* key;
    Json want;
};

TEST(Auth, ValidarFielDescribesEachHolder) {
    const std::string far = "Thu, 01 Jan 2099 00:00:00 +0000";
    const FielCase cases[] = {
        {"moral.cer", "moral_pbes2_3des.key",
         {{"rfc", "EKU9003173C9"}, {"rfc_representante", "VADA800927DJ3"}, {"nombre", "EMPRESA DE PRUEBA SA DE CV"},
          {"tipo", "Moral"}, {"vigente", true}, {"fecha_vencimiento", far}}},
        {"moral11.cer", "moral11_pbes2_3des.key",
         {{"rfc", "EKU9003173C9"}, {"rfc_representante", nullptr}, {"nombre", "EMPRESA ONCE SA"},
          {"tipo", "Moral"}, {"vigente", true}, {"fecha_vencimiento", far}}},
        {"moral12.cer", "moral12_pbes2_3des.key",
         {{"rfc", "EKU9003173C9"}, {"rfc_representante", "ABC010101AB1"}, {"nombre", "EMPRESA DOCE SA"},
          {"tipo", "Moral"}, {"vigente", true}, {"fecha_vencimiento", far}}},
        {"fisica.cer", "fisica_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"}, {"rfc_representante", nullptr}, {"nombre", "JUAN PEREZ LOPEZ"},
          {"tipo", "Física"}, {"vigente", true}, {"fecha_vencimiento", far}}},
        {"fisica_cn.cer", "fisica_cn_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"}, {"rfc_representante", nullptr}, {"nombre", "PELJ800101AB1 / JUAN PEREZ LOPEZ"},
          {"tipo", "Física"}, {"vigente", true}, {"fecha_vencimiento", far}}},
        {"vencida.cer", "vencida_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"}, {"rfc_representante", nullptr}, {"nombre", "VENCIDA"},
          {"tipo", "Física"}, {"vigente", false}, {"fecha_vencimiento", "Mon, 01 Jan 2024 00:00:00 +0000"}}},
        {"futura.cer", "futura_pbes2_3des.key",
         {{"rfc", "PELJ800101AB1"}, {"rfc_representante", nullptr}, {"nombre", "FUTURA"},
          {"tipo", "Física"}, {"vigente", false}, {"fecha_vencimiento", far}}},
    };
    for (const auto& c : cases) {
        auto info = commands::validar_fiel_impl(pki(c.cer), pki(c.key), testing::kTestPassword, kJune2025);
        ASSERT_TRUE(info) << c.cer << ": " << info.error();
        EXPECT_EQ(dump_json(commands::to_json(*info)), dump_json(c.want)) << c.cer;
    }
    // A BMPString commonName reads as empty.
    auto bmp = commands::validar_fiel_impl(pki("bmp_cn.cer"), pki("bmp_cn_pbes2_3des.key"), testing::kTestPassword,
                                           kJune2025);
    ASSERT_TRUE(bmp) << bmp.error();
    EXPECT_EQ(bmp->rfc, "");
    EXPECT_EQ(bmp->nombre, "");
    EXPECT_EQ(bmp->tipo, "Física");
}

TEST(Auth, ValidarFielOnTheSatsTestEfirmaThroughTheDispatcher) {
    CoreFixture core;
    auto a = core.call("validar_fiel", {{"cerPath", testing::sat_test_cer().string()},
                                        {"keyPath", testing::sat_test_key().string()},
                                        {"password", testing::sat_test_password()}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value["rfc"], "EKU9003173C9");
    EXPECT_EQ(a.value["rfc_representante"], "VADA800927DJ3");
    EXPECT_EQ(a.value["nombre"], "ESCUELA KEMPER URGATE SA DE CV");
    EXPECT_EQ(a.value["tipo"], "Moral");
    EXPECT_EQ(a.value["fecha_vencimiento"], "Mon, 17 May 2027 04:37:14 +0000");
    std::vector<std::string> keys;
    for (auto it = a.value.begin(); it != a.value.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rfc", "rfc_representante", "nombre", "tipo", "vigente",
                                              "fecha_vencimiento"}));
    // The validity window of that certificate, both bounds inclusive.
    auto at = [](int64_t now) {
        return commands::validar_fiel_impl(testing::sat_test_cer().string(), testing::sat_test_key().string(),
                                           testing::sat_test_password(), now)->vigente;
    };
    EXPECT_FALSE(at(1684384633));  // 2023-05-18T04:37:13Z
    EXPECT_TRUE(at(1684384634));
    EXPECT_TRUE(at(1810528634));   // 2027-05-17T04:37:14Z
    EXPECT_FALSE(at(1810528635));
}

TEST(Auth, ValidarFielFailuresInTheirOrder) {
    testing::TempDir tmp;
    const std::string garbage = (tmp.path() / "garbage.cer").string();
    write_file(garbage, "not a certificate");
    const std::string missing = (tmp.path() / "missing").string();
    const std::string pw = testing::kTestPassword;
    struct Case { std::string cer, key, password, error; bool prefix_only; } cases[] = {
        {missing, missing, pw, "No such file or directory", false},
        {pki("moral.cer"), missing, pw, "No such file or directory", false},
        {garbage, missing, pw, "No such file or directory", false},
        {tmp.path().string(), pki("moral_pbes2_3des.key"), pw, "Is a directory", false},
        {garbage, pki("moral_pbes2_3des.key"), "wrong", "No se pudo leer el .cer: ", true},
        {pki("moral.cer"), pki("moral_pbes2_3des.key"), "wrong",
         "Contraseña incorrecta o .key inválido: Contraseña incorrecta para el archivo .key (PBES2)", false},
        {pki("moral.cer"), pki("moral_rc4.key"), pw,
         "Contraseña incorrecta o .key inválido: Formato de .key no soportado (OID: 1.2.840.113549.1.12.1.1). "
         "Contacta al desarrollador.", false},
        {pki("moral.cer"), pki("moral_truncated.key"), pw,
         "Contraseña incorrecta o .key inválido: Error leyendo .key sin cifrado: ", true},
        // Keys of another e.firma are refused here, not later at the SAT.
        {pki("moral.cer"), pki("fisica_pbes2_3des.key"), pw,
         "La llave privada (.key) no corresponde al certificado (.cer)", false},
        {testing::sat_test_cer().string(), pki("moral_plain_pkcs8.key"), "",
         "La llave privada (.key) no corresponde al certificado (.cer)", false},
    };
    for (const auto& c : cases) {
        auto r = commands::validar_fiel_impl(c.cer, c.key, c.password, kJune2025);
        ASSERT_FALSE(r) << c.cer << " " << c.key;
        if (c.prefix_only) {
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
            EXPECT_GT(r.error().size(), c.error.size());
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
        EXPECT_EQ(r.error().find("wrong"), std::string::npos);
    }
}

// A self-signed certificate over moral.pem's key with the subject written attribute by
// attribute, raw string types included.
std::string make_cert(const std::vector<std::tuple<const char*, int, std::string>>& subject) {
    BIO* bio = BIO_new_file(pki("moral.pem").c_str(), "r");
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    for (const auto& [oid, type, value] : subject) {
        ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
        X509_NAME_add_entry_by_OBJ(name, obj, type, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
        ASN1_OBJECT_free(obj);
    }
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

TEST(Auth, ValidarFielSubjectRules) {
    testing::TempDir tmp;
    struct Case {
        std::vector<std::tuple<const char*, int, std::string>> subject;
        const char* rfc;
        const char* nombre;
    } cases[] = {
        // An empty name does not take the slot: the later surname does.
        {{{"2.5.4.3", V_ASN1_UTF8STRING, "CN"}, {"2.5.4.41", V_ASN1_UTF8STRING, ""},
          {"2.5.4.4", V_ASN1_UTF8STRING, "PEREZ"}, {"2.5.4.41", V_ASN1_UTF8STRING, "LATER"}},
         "CN", "PEREZ"},
        // The last commonName wins, even when empty.
        {{{"2.5.4.3", V_ASN1_UTF8STRING, "FIRST/X"}, {"2.5.4.3", V_ASN1_UTF8STRING, ""}}, "", ""},
        // Only the four string types count; a T61String reads as empty.
        {{{"2.5.4.3", V_ASN1_T61STRING, "T61 NAME"}}, "", ""},
        {{{"2.5.4.3", V_ASN1_IA5STRING, "  IA5 / name "}}, "IA5", "IA5 / name"},
        // A white-space-only unique identifier counts as empty: the commonName gives the RFC.
        {{{"2.5.4.3", V_ASN1_PRINTABLESTRING, "AAA010101AAA / X"}, {"2.5.4.45", V_ASN1_UTF8STRING, "   "}},
         "AAA010101AAA", "AAA010101AAA / X"},
        {{{"2.5.4.45", V_ASN1_UTF8STRING, " / REP"}, {"2.5.4.3", V_ASN1_UTF8STRING, "N"}}, "", "N"},
    };
    int i = 0;
    for (const auto& c : cases) {
        fs::path cer = tmp.path() / ("c" + std::to_string(i++) + ".cer");
        write_file(cer, make_cert(c.subject));
        auto info = commands::validar_fiel_impl(cer.string(), pki("moral_plain_pkcs8.key"), "", kJune2025);
        ASSERT_TRUE(info) << i << ": " << info.error();
        EXPECT_EQ(info->rfc, c.rfc) << i;
        EXPECT_EQ(info->nombre, c.nombre) << i;
        EXPECT_EQ(info->tipo, "Física");
        EXPECT_FALSE(info->rfc_representante.has_value());
    }
    // OpenSSL's reader refuses a UTF8String that is not UTF-8: the certificate is unreadable.
    fs::path bad = tmp.path() / "bad.cer";
    write_file(bad, make_cert({{"2.5.4.3", V_ASN1_UTF8STRING, "BAD \xff UTF8"}}));
    auto refused = commands::validar_fiel_impl(bad.string(), pki("moral_plain_pkcs8.key"), "", kJune2025);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("No se pudo leer el .cer: ", 0), 0u) << refused.error();
    // A BMPString organisation name reads as empty, so the holder is a person.
    fs::path co = tmp.path() / "co.cer";
    write_file(co, make_cert({{"2.5.4.10", V_ASN1_BMPSTRING, std::string("\0E", 2)},
                              {"2.5.4.45", V_ASN1_UTF8STRING, "AAA010101AAA / ABCD0101011"}}));
    auto info = commands::validar_fiel_impl(co.string(), pki("moral_plain_pkcs8.key"), "", kJune2025);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tipo, "Física");
    EXPECT_EQ(info->rfc, "AAA010101AAA");
}

// ---- inspeccionar_key ----

TEST(Auth, InspeccionarKeyNamesTheScheme) {
    testing::TempDir tmp;
    auto file = [&](const char* name, std::string bytes) {
        fs::path p = tmp.path() / name;
        write_file(p, bytes);
        return p.string();
    };
    struct Case { std::string path; bool ok; std::string text; } cases[] = {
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
        auto r = commands::inspeccionar_key_impl(c.path);
        ASSERT_EQ(r.ok(), c.ok) << c.path;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text);
    }
    CoreFixture core;
    auto a = core.call("inspeccionar_key", {{"keyPath", pki("moral_p12pbe.key")}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, "OID: 1.2.840.113549.1.12.1.3");
}

// ---- the authentication message ----

TEST(Auth, MessageMatchesThePeersRequestByteForByte) {
    auto key = decrypt_private_key(read_file(testing::sat_test_key()), testing::sat_test_password());
    ASSERT_TRUE(key) << key.error();
    const std::string cer = read_file(testing::sat_test_cer());
    const std::string peer = read_file(testing::fixtures_dir() / "sat-peer" / "authenticate" / "request.xml");
    const std::string uuid = "cf6c80fb-00ae-44c0-af56-54ec65decbaa";
    auto m = commands::build_auth_message(cer, key->get(), parse_utc_ms("2019-08-01T03:38:19"), uuid);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->expires, "2019-08-01T03:43:19.000Z");
    // The same timestamp and key give the peer's digest and signature.
    EXPECT_EQ(extract_xml_tag(m->body, "DigestValue"), extract_xml_tag(peer, "DigestValue"));
    EXPECT_EQ(extract_xml_tag(m->body, "SignatureValue"), extract_xml_tag(peer, "SignatureValue"));
    ASSERT_TRUE(extract_xml_tag(peer, "SignatureValue"));

    const std::string ds = "http://www.w3.org/2000/09/xmldsig#", exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
    const std::string x509 = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
    const std::string want =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:u=\"" + kWsuNs + "\"><s:Header>"
        "<o:Security xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
        "s:mustUnderstand=\"1\"><u:Timestamp xmlns:u=\"" + kWsuNs + "\" u:Id=\"_0\">"
        "<u:Created>2019-08-01T03:38:19.000Z</u:Created><u:Expires>2019-08-01T03:43:19.000Z</u:Expires>"
        "</u:Timestamp><o:BinarySecurityToken u:Id=\"uuid-" + uuid + "-1\" ValueType=\"" + x509 +
        "\" EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"
        "#Base64Binary\">" + base64_encode(cer) + "</o:BinarySecurityToken><Signature xmlns=\"" + ds + "\">"
        "<SignedInfo xmlns=\"" + ds + "\"><CanonicalizationMethod Algorithm=\"" + exc + "\"></CanonicalizationMethod>"
        "<SignatureMethod Algorithm=\"" + ds + "rsa-sha1\"></SignatureMethod><Reference URI=\"#_0\"><Transforms>"
        "<Transform Algorithm=\"" + exc + "\"></Transform></Transforms><DigestMethod Algorithm=\"" + ds +
        "sha1\"></DigestMethod><DigestValue>nQnU35aTer+opzz7HKZiemZZRj8=</DigestValue></Reference></SignedInfo>"
        "<SignatureValue>" + *extract_xml_tag(peer, "SignatureValue") + "</SignatureValue><KeyInfo>"
        "<o:SecurityTokenReference><o:Reference ValueType=\"" + x509 + "\" URI=\"#uuid-" + uuid + "-1\"/>"
        "</o:SecurityTokenReference></KeyInfo></Signature></o:Security></s:Header><s:Body>"
        "<Autentica xmlns=\"http://DescargaMasivaTerceros.gob.mx\"/></s:Body></s:Envelope>";
    EXPECT_EQ(m->body, want);
    // The peer sends the same certificate.
    EXPECT_NE(peer.find(base64_encode(cer)), std::string::npos);
}

// Runs xmlsec1 over `body` with `cer` and answers whether it verified.
bool xmlsec_verifies(const std::string& body, const fs::path& cer) {
    testing::TempDir tmp;
    write_file(tmp.path() / "auth.xml", body);
    int status = 0;
    testing::run_command("xmlsec1 --verify --pubkey-cert-der '" + cer.string() + "' --id-attr:Id '" + kWsuNs +
                             ":Timestamp' '" + (tmp.path() / "auth.xml").string() + "' 2>&1",
                         &status);
    return status == 0;
}

TEST(Auth, MessageVerifiesWithXmlsec1) {
    auto key = decrypt_private_key(read_file(test_pki_dir() / "moral_p12pbe.key"), testing::kTestPassword);
    ASSERT_TRUE(key);
    auto m = commands::build_auth_message(read_file(test_pki_dir() / "moral.cer"), key->get(),
                                          parse_utc_ms("2025-12-31T23:57:30") + 999, "00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(xmlsec_verifies(m->body, test_pki_dir() / "moral.cer"));
    std::string tampered = m->body;
    tampered.replace(tampered.find("2026-01-01T00:02:30.999Z"), 24, "2026-01-01T00:09:30.999Z");
    EXPECT_FALSE(xmlsec_verifies(tampered, test_pki_dir() / "moral.cer"));
    // Another e.firma's certificate does not verify it.
    EXPECT_FALSE(xmlsec_verifies(m->body, test_pki_dir() / "fisica.cer"));
}

TEST(Auth, TimestampsAreUtcMillisecondsFiveMinutesApart) {
    struct Case { int64_t ms; const char* created; const char* expires; } cases[] = {
        {parse_utc_ms("2025-12-31T23:57:30") + 999, "2025-12-31T23:57:30.999Z", "2026-01-01T00:02:30.999Z"},
        {parse_utc_ms("2024-02-28T23:58:00") + 500, "2024-02-28T23:58:00.500Z", "2024-02-29T00:03:00.500Z"},
        {parse_utc_ms("2019-08-01T03:38:19"), "2019-08-01T03:38:19.000Z", "2019-08-01T03:43:19.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands::auth_timestamp(c.ms), c.created);
        EXPECT_EQ(commands::auth_timestamp(c.ms + 300000), c.expires);
    }
    auto key = decrypt_private_key(read_file(test_pki_dir() / "moral_plain_pkcs1.key"), "");
    ASSERT_TRUE(key);
    const std::string cer = read_file(test_pki_dir() / "moral.cer");
    auto seams = commands::system_auth_seams();
    auto a = commands::build_auth_message(cer, key->get(), cases[0].ms, *seams.uuid());
    auto b = commands::build_auth_message(cer, key->get(), cases[0].ms, *seams.uuid());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->expires, "2026-01-01T00:02:30.999Z");
    // Same millisecond, different token identifiers.
    EXPECT_NE(a->body, b->body);
    auto tid = [](const std::string& body) {
        size_t at = body.find("u:Id=\"uuid-") + 11;
        return body.substr(at, 36);
    };
    EXPECT_NE(tid(a->body), tid(b->body));
    EXPECT_EQ(tid(a->body)[14], '4');  // version 4
    EXPECT_NE(std::string("89ab").find(tid(a->body)[19]), std::string::npos);

    auto bad = commands::build_auth_message("garbage", key->get(), cases[0].ms, "u");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Error leyendo cer: ", 0), 0u) << bad.error();
}

TEST(Auth, ReadsTheTokenFromTheAnswer) {
    const fs::path dir = testing::fixtures_dir() / "sat-peer" / "authenticate";
    auto token = commands::read_auth_answer(read_file(dir / "response-with-token.xml"));
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->rfind("eyJhbGciOiJodHRwOi8vd3d3LnczLm9yZy8yMDAxLzA0L3htbGRzaWctbW9yZSNobWFj", 0), 0u);
    EXPECT_TRUE(token->ends_with("%26wrap_subject%3d3330303031303030303030333030303233363835"));

    const std::string error = read_file(dir / "response-with-error.xml");
    auto fault = commands::read_auth_answer(error);
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error(), "Token no encontrado. Respuesta SAT: " + error);

    struct Case { std::string body; const char* token; std::string excerpt; } cases[] = {
        {"<r>\n   <AutenticaResult>\n  tok en==  \n</AutenticaResult></r>", "tok en==", ""},
        {"<AutenticaResult></AutenticaResult>", nullptr, "<AutenticaResult></AutenticaResult>"},  // empty: no token
        {"<AutenticaResult> \n\t </AutenticaResult>", nullptr, "<AutenticaResult> \n\t </AutenticaResult>"},
        {"<AutenticaResult/>", nullptr, "<AutenticaResult/>"},
        // A token in a form that is not recognised is not shown in the error.
        {"<a:AutenticaResult>SECRET</a:AutenticaResult>", nullptr, "<a:AutenticaResult>[token omitido]</a:AutenticaResult>"},
        {"<AutenticaResult xmlns=\"urn:x\">SECRET</AutenticaResult><f>AutenticaResult</f>", nullptr,
         "<AutenticaResult xmlns=\"urn:x\">[token omitido]</AutenticaResult><f>AutenticaResult</f>"},
        {"<a:AutenticaResult>SECRET-CUT", nullptr, "<a:AutenticaResult>[token omitido]"},
    };
    for (const auto& c : cases) {
        auto r = commands::read_auth_answer(c.body);
        if (c.token) {
            ASSERT_TRUE(r) << c.body;
            EXPECT_EQ(*r, c.token);
        } else {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error(), "Token no encontrado. Respuesta SAT: " + c.excerpt);
        }
    }
    const std::string exact(500, 'x');
    EXPECT_EQ(commands::read_auth_answer(exact).error(), "Token no encontrado. Respuesta SAT: " + exact);
    const std::string split = std::string(499, 'x') + "ñ" + std::string(100, 'y');
    EXPECT_EQ(commands::read_auth_answer(split).error(), "Token no encontrado. Respuesta SAT: " + std::string(499, 'x'));
}

// ---- against the fake SAT ----

Json efirma_args() {
    return {{"cerPath", testing::sat_test_cer().string()},
            {"keyPath", testing::sat_test_key().string()},
            {"password", testing::sat_test_password()}};
}

TEST(Auth, ObtenerTokenSatAgainstTheFakeSat) {
    FakeSat sat;
    const std::string answer = read_file(testing::fixtures_dir() / "sat-peer" / "authenticate" / "response-with-token.xml");
    sat.answer("http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica", FakeAnswer{200, answer});
    ScopedSatEndpoints use(sat.endpoints());
    CoreFixture core;
    ::testing::internal::CaptureStderr();
    auto a = core.call("obtener_token_sat", efirma_args());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.ok) << a.error;
    const std::string token = a.value["token"];
    EXPECT_EQ(token, *commands::read_auth_answer(answer));
    std::vector<std::string> keys;
    for (auto it = a.value.begin(); it != a.value.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"token", "expira"}));

    auto reqs = sat.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, kAuthPath);
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("SOAPAction"), "http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica");
    EXPECT_EQ(r.header("User-Agent"), "Dorvex/0.1");
    EXPECT_EQ(r.header("Expect"), std::nullopt);
    EXPECT_EQ(extract_xml_tag(r.body, "u:Expires"), a.value["expira"].get<std::string>());
    EXPECT_TRUE(xmlsec_verifies(r.body, testing::sat_test_cer()));

    // One diagnostic line, without the token or the password.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find(token.substr(0, 20)), std::string::npos);
    EXPECT_EQ(err.find(testing::sat_test_password()), std::string::npos);
}

TEST(Auth, ObtenerTokenSatFailureTexts) {
    FakeSat sat;
    const std::string fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode><faultstring>Firma inválida</faultstring></s:Fault></s:Body></s:Envelope>";
    sat.answer("/fault" + std::string(kAuthPath), FakeAnswer{500, fault});
    sat.answer(kAuthPath, FakeAnswer{500, fault});
    const auto cer = testing::sat_test_cer().string(), key = testing::sat_test_key().string();
    const auto pw = testing::sat_test_password();
    auto seams = commands::system_auth_seams();
    auto run = [&](const SatEndpoints& e, std::chrono::milliseconds timeout = 10s) {
        return commands::obtener_token_impl(cer, key, pw, e, seams, timeout);
    };

    auto f = run(sat.endpoints());
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "Token no encontrado. Respuesta SAT: " + fault);

    FakeSat untrusted(FakeTls::Untrusted);
    auto t = run(untrusted.endpoints());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().rfind("Error de red al conectar con el SAT: ", 0), 0u) << t.error();

    auto refused = run(SatEndpoints{"https://127.0.0.1:" + std::to_string(testing::closed_port()), "", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Error de red al conectar con el SAT: ", 0), 0u) << refused.error();

    FakeSat slow;
    slow.answer(kAuthPath, FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Silent});
    auto silent = run(slow.endpoints(), 500ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().rfind("Error de red al conectar con el SAT: ", 0), 0u) << silent.error();

    // Headers arrived, then the body stalled: the client's description alone.
    FakeSat stall;
    stall.answer(kAuthPath, FakeAnswer{200, "<AutenticaResult>x</AutenticaResult>", "text/xml",
                                       FakeAnswer::Mode::StallAfterHeaders});
    auto stalled = run(stall.endpoints(), 5s);  // the handshake and the headers must fit in it
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().find("Error de red"), std::string::npos) << stalled.error();
    EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();

    // Local failures come before anything is sent, with their own texts unchanged.
    FakeSat quiet;
    testing::TempDir tmp;
    write_file(tmp.path() / "garbage.cer", "garbage");
    auto wrong = commands::obtener_token_impl(cer, key, "wrong", quiet.endpoints(), seams);
    EXPECT_EQ(wrong.error(), "Contraseña incorrecta para el archivo .key (PBES2)");
    auto no_key = commands::obtener_token_impl(cer, (tmp.path() / "none").string(), pw, quiet.endpoints(), seams);
    EXPECT_EQ(no_key.error(), "No such file or directory");
    auto bad_cer = commands::obtener_token_impl((tmp.path() / "garbage.cer").string(), key, pw, quiet.endpoints(), seams);
    EXPECT_EQ(bad_cer.error().rfind("Error leyendo cer: ", 0), 0u) << bad_cer.error();
    EXPECT_TRUE(quiet.requests().empty());
}

TEST(Auth, ProbarConexionSatReportsStatusOrFailureKind) {
    FakeSat sat;
    sat.answer(kAuthPath, FakeAnswer{405, "<html>method</html>"});
    {
        ScopedSatEndpoints use(sat.endpoints());
        CoreFixture core;
        auto a = core.call("probar_conexion_sat");
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value, "Conexión exitosa. HTTP 405 Method Not Allowed");
    }
    auto reqs = sat.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, kAuthPath);
    EXPECT_EQ(reqs[0].header("User-Agent"), "Dorvex/0.1");
    EXPECT_TRUE(reqs[0].body.empty());

    for (int status : {500, 599}) {
        FakeSat s;
        s.answer(kAuthPath, FakeAnswer{status, "x"});
        auto r = commands::probar_conexion_impl(s.endpoints());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, status == 500 ? "Conexión exitosa. HTTP 500 Internal Server Error"
                                    : "Conexión exitosa. HTTP 599 <unknown status code>");
    }
    // Headers then a stalled body: the body is never read, so the answer comes at once.
    FakeSat stall;
    stall.answer(kAuthPath, FakeAnswer{200, "<partial>", "text/html", FakeAnswer::Mode::StallAfterHeaders});
    EXPECT_EQ(commands::probar_conexion_impl(stall.endpoints(), 5s).value(), "Conexión exitosa. HTTP 200 OK");

    auto refused = commands::probar_conexion_impl(
        SatEndpoints{"https://127.0.0.1:" + std::to_string(testing::closed_port()), "", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Error de conexión TCP: ", 0), 0u) << refused.error();

    FakeSat untrusted(FakeTls::Untrusted);
    auto tls = commands::probar_conexion_impl(untrusted.endpoints());
    ASSERT_FALSE(tls);
    EXPECT_EQ(tls.error().rfind("Error de conexión TCP: ", 0), 0u) << tls.error();

    FakeSat silent;
    silent.answer(kAuthPath, FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Silent});
    auto timeout = commands::probar_conexion_impl(silent.endpoints(), 1s);
    ASSERT_FALSE(timeout);
    EXPECT_EQ(timeout.error(), "Timeout — el servidor no respondió en 15 segundos");

    FakeSat closing;
    closing.answer(kAuthPath, FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Close});
    auto closed = commands::probar_conexion_impl(closing.endpoints(), 5s);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().rfind("Error en la petición: ", 0), 0u) << closed.error();
}

TEST(Auth, CommandsAreInTheTable) {
    struct Row { const char* name; RunMode mode; } rows[] = {
        {"inspeccionar_key", RunMode::Sync},
        {"validar_fiel", RunMode::Async},
        {"obtener_token_sat", RunMode::Async},
        {"probar_conexion_sat", RunMode::Async},
    };
    for (const auto& r : rows) {
        const CommandEntry* e = find_command(r.name);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->mode, r.mode) << r.name;
    }
    CoreFixture core;
    auto a = core.call("validar_fiel", {{"cerPath", "a"}, {"keyPath", "b"}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error, "invalid args `password` for command `validar_fiel`: command validar_fiel missing required key password");
}

}  // namespace
}  // namespace dorvex
