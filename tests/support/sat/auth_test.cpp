// The SAT authentication: the message (golden against a peer, verified by xmlsec1), the reading
// of the answer, and the authentication and connection test against the fake SAT.
#include "support/sat/auth.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../helpers/fake_sat.h"
#include "../../helpers/sat_message_check.h"
#include "../../helpers/test_pki.h"
#include "../../test_support.h"
#include "support/crypto/key.h"
#include "support/text/base64.h"
#include "support/text/xml_text.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CoreFixture;
using testing::FakeAnswer;
using testing::FakeSat;
using testing::FakeTls;
using testing::read_file;
using testing::ScopedSatEndpoints;
using testing::test_pki_dir;
using testing::xmlsec_verifies;

// The expected message declares the prefix u with this namespace twice, on the Envelope and again
// on the Timestamp, so both places share the constant.
constexpr const char* kWsuNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
// The token request and the connection test both go to this path, so a FakeSat set to answer here
// serves either.
constexpr const char* kAuthPath = "/Autenticacion/Autenticacion.svc";

// Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of the
// statement, so the file is complete before the code under test opens it.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Turns a UTC time into milliseconds since the epoch: one minute after the epoch gives 60000. The
// text holds whole seconds, so tests that need a fraction add it to the result, as in + 999.
int64_t parse_utc_ms(const char* text) {
    // Zeroed first because strptime sets just the fields named in the format.
    struct tm tm {};
    strptime(text, "%Y-%m-%dT%H:%M:%S", &tm);
    // timegm reads the fields as UTC, where mktime would shift them by the zone of the machine
    // running the test. The cast comes before the multiplication so that the product is computed
    // in 64 bits.
    return static_cast<int64_t>(timegm(&tm)) * 1000;
}

// ---- the authentication message ----

TEST(SatAuth, MessageMatchesThePeersRequestByteForByte) {
    // The peer's recorded request was signed with this same test key, without which the signatures
    // below could not match.
    auto key = decrypt_private_key(read_file(testing::sat_test_key()), testing::sat_test_password());
    ASSERT_TRUE(key) << key.error();
    const std::string cer = read_file(testing::sat_test_cer());
    const std::string peer = read_file(testing::fixtures_dir() / "sat-peer" / "authenticate" / "request.xml");
    // Any fixed value will do, because the signature's one Reference is "#_0", the Timestamp. The
    // token identifier is outside the signed part, so it need not equal the peer's for the
    // signatures to agree.
    const std::string uuid = "cf6c80fb-00ae-44c0-af56-54ec65decbaa";
    auto m = sat::build_auth_message(cer, key->get(), parse_utc_ms("2019-08-01T03:38:19"), uuid);
    ASSERT_TRUE(m) << m.error();
    // Five minutes after the creation time: 03:38:19 becomes 03:43:19, with the milliseconds
    // written out even when they are zero.
    EXPECT_EQ(m->expires, "2019-08-01T03:43:19.000Z");
    // The same timestamp and key give the peer's digest and signature.
    EXPECT_EQ(extract_xml_tag(m->body, "DigestValue"), extract_xml_tag(peer, "DigestValue"));
    // Comparing signatures works because rsa-sha1 uses PKCS #1 v1.5 padding, which has no random
    // part: the same key and the same SignedInfo give the same bytes. One changed byte in
    // SignedInfo would change the whole value.
    EXPECT_EQ(extract_xml_tag(m->body, "SignatureValue"), extract_xml_tag(peer, "SignatureValue"));
    // Two absent tags would also compare equal above, so this shows that the peer's file really
    // has the value. It also makes the dereference further down valid.
    ASSERT_TRUE(extract_xml_tag(peer, "SignatureValue"));

    const std::string ds = "http://www.w3.org/2000/09/xmldsig#", exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
    const std::string x509 = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
    // Written out in full so that attribute order, namespace placement and spacing are all fixed.
    // The elements inside SignedInfo have separate end tags and SignedInfo repeats its xmlns,
    // because that is the form exclusive canonicalisation gives it when taken alone. Outside the
    // signed parts, short forms such as <Autentica/> are used. The digest is a literal here, so it
    // is checked independently of the peer's file.
    const std::string want =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:u=\"" + kWsuNs +
        "\"><s:Header>"
        "<o:Security xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
        "s:mustUnderstand=\"1\"><u:Timestamp xmlns:u=\"" +
        kWsuNs +
        "\" u:Id=\"_0\">"
        "<u:Created>2019-08-01T03:38:19.000Z</u:Created><u:Expires>2019-08-01T03:43:19.000Z</u:Expires>"
        "</u:Timestamp><o:BinarySecurityToken u:Id=\"uuid-" +
        uuid + "-1\" ValueType=\"" + x509 +
        "\" EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"
        "#Base64Binary\">" +
        base64_encode(cer) + "</o:BinarySecurityToken><Signature xmlns=\"" + ds +
        "\">"
        "<SignedInfo xmlns=\"" +
        ds + "\"><CanonicalizationMethod Algorithm=\"" + exc +
        "\"></CanonicalizationMethod>"
        "<SignatureMethod Algorithm=\"" +
        ds +
        "rsa-sha1\"></SignatureMethod><Reference URI=\"#_0\"><Transforms>"
        "<Transform Algorithm=\"" +
        exc + "\"></Transform></Transforms><DigestMethod Algorithm=\"" + ds +
        "sha1\"></DigestMethod><DigestValue>nQnU35aTer+opzz7HKZiemZZRj8=</DigestValue></Reference></SignedInfo>"
        "<SignatureValue>" +
        *extract_xml_tag(peer, "SignatureValue") +
        "</SignatureValue><KeyInfo>"
        "<o:SecurityTokenReference><o:Reference ValueType=\"" +
        x509 + "\" URI=\"#uuid-" + uuid +
        "-1\"/>"
        "</o:SecurityTokenReference></KeyInfo></Signature></o:Security></s:Header><s:Body>"
        "<Autentica xmlns=\"http://DescargaMasivaTerceros.gob.mx\"/></s:Body></s:Envelope>";
    EXPECT_EQ(m->body, want);
    // The peer sends the same certificate.
    EXPECT_NE(peer.find(base64_encode(cer)), std::string::npos);
}

// A check by a separate implementation with a different key. The byte comparison shows agreement
// with one recorded request, while this shows that a standard verifier accepts the signature.
TEST(SatAuth, MessageVerifiesWithXmlsec1) {
    auto key = decrypt_private_key(read_file(test_pki_dir() / "moral_p12pbe.key"), testing::kTestPassword);
    ASSERT_TRUE(key);
    // The time is chosen to cross midnight at new year with a fraction of 999: 23:57:30.999
    // expires at 00:02:30.999 in the following year.
    auto m = sat::build_auth_message(read_file(test_pki_dir() / "moral.cer"), key->get(),
                                     parse_utc_ms("2025-12-31T23:57:30") + 999, "00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(xmlsec_verifies(m->body, test_pki_dir() / "moral.cer"));
    std::string tampered = m->body;
    // Moves the expiry seven minutes later and leaves everything else alone, so verification must
    // fail on the Timestamp's digest. Both texts have 24 characters. If the expected expiry were
    // not in the message, replace would throw on the npos position, and the test could not pass by
    // tampering with nothing.
    tampered.replace(tampered.find("2026-01-01T00:02:30.999Z"), 24, "2026-01-01T00:09:30.999Z");
    EXPECT_FALSE(xmlsec_verifies(tampered, test_pki_dir() / "moral.cer"));
    // Another e.firma's certificate does not verify it.
    EXPECT_FALSE(xmlsec_verifies(m->body, test_pki_dir() / "fisica.cer"));
}

// The cases cross a year end, then the end of 28 February in a leap year, where the expiry falls
// on the 29th, and last a plain time with no fraction.
TEST(SatAuth, TimestampsAreUtcMillisecondsFiveMinutesApart) {
    struct Case {
        int64_t ms;
        const char* created;
        const char* expires;
    } cases[] = {
        {parse_utc_ms("2025-12-31T23:57:30") + 999, "2025-12-31T23:57:30.999Z", "2026-01-01T00:02:30.999Z"},
        {parse_utc_ms("2024-02-28T23:58:00") + 500, "2024-02-28T23:58:00.500Z", "2024-02-29T00:03:00.500Z"},
        {parse_utc_ms("2019-08-01T03:38:19"), "2019-08-01T03:38:19.000Z", "2019-08-01T03:43:19.000Z"},
    };
    // Adding 300000 milliseconds is the five-minute lifetime. The formatter is checked at both
    // ends here, and the message's own expiry separately below.
    for (const auto& c : cases) {
        EXPECT_EQ(sat::auth_timestamp(c.ms), c.created);
        EXPECT_EQ(sat::auth_timestamp(c.ms + 300000), c.expires);
    }
    auto key = decrypt_private_key(read_file(test_pki_dir() / "moral_plain_pkcs1.key"), "");
    ASSERT_TRUE(key);
    const std::string cer = read_file(test_pki_dir() / "moral.cer");
    // The real identifier source, not a fixed one, because the point of what follows is that two
    // calls give different values.
    auto seams = sat::system_auth_seams();
    // Both messages use the same certificate, key and millisecond, so a difference between them
    // can come just from the identifier.
    auto a = sat::build_auth_message(cer, key->get(), cases[0].ms, *seams.uuid());
    auto b = sat::build_auth_message(cer, key->get(), cases[0].ms, *seams.uuid());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->expires, "2026-01-01T00:02:30.999Z");
    // Same millisecond, different token identifiers.
    EXPECT_NE(a->body, b->body);
    // The searched text is 11 characters long, so at points to the first character of the
    // identifier, and 36 is the length of a UUID with its hyphens. The Timestamp's own u:Id is
    // "_0" and does not match, so the token's is the one found.
    auto tid = [](const std::string& body) {
        size_t at = body.find("u:Id=\"uuid-") + 11;
        return body.substr(at, 36);
    };
    EXPECT_NE(tid(a->body), tid(b->body));
    // In the 8-4-4-4-12 layout the third group starts at 8+1+4+1 = 14, and its first digit is the
    // version.
    EXPECT_EQ(tid(a->body)[14], '4');  // version 4
    // The fourth group starts at index 19. Its first digit carries the variant, which for these
    // UUIDs is 8, 9, a or b, here in lower case.
    EXPECT_NE(std::string("89ab").find(tid(a->body)[19]), std::string::npos);

    // The key is valid, so the failure comes from the certificate. The text after the prefix is
    // left open, and rfind with position 0 tests for a prefix.
    auto bad = sat::build_auth_message("garbage", key->get(), cases[0].ms, "u");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Error leyendo cer: ", 0), 0u) << bad.error();
}

TEST(SatAuth, ReadsTheTokenFromTheAnswer) {
    const fs::path dir = testing::fixtures_dir() / "sat-peer" / "authenticate";
    auto token = sat::read_auth_answer(read_file(dir / "response-with-token.xml"));
    ASSERT_TRUE(token) << token.error();
    // Just the two ends of the long token are compared. The %26 and %3d in the ending show that
    // the token is handed on as it came, without percent-decoding.
    EXPECT_EQ(token->rfind("eyJhbGciOiJodHRwOi8vd3d3LnczLm9yZy8yMDAxLzA0L3htbGRzaWctbW9yZSNobWFj", 0), 0u);
    EXPECT_TRUE(token->ends_with("%26wrap_subject%3d3330303031303030303030333030303233363835"));

    const std::string error = read_file(dir / "response-with-error.xml");
    auto fault = sat::read_auth_answer(error);
    ASSERT_FALSE(fault);
    // The whole answer appears in the message because it holds no token element and fits within
    // the excerpt limit tested at the end of this test.
    EXPECT_EQ(fault.error(), "Token no encontrado. Respuesta SAT: " + error);

    struct Case {
        std::string body;
        // nullptr means that reading must fail. The expected token of the first case shows that
        // surrounding whitespace is trimmed while the space inside "tok en==" stays.
        const char* token;
        // What must follow the error's prefix. Empty has a special meaning: the answer could not
        // be located exactly, and the error must be kAnswerNotShown. It is ignored when a token is
        // expected.
        std::string excerpt;
    } cases[] = {
        {"<r>\n   <AutenticaResult>\n  tok en==  \n</AutenticaResult></r>", "tok en==", ""},
        {"<AutenticaResult></AutenticaResult>", nullptr, "<AutenticaResult></AutenticaResult>"},  // empty: no token
        {"<AutenticaResult> \n\t </AutenticaResult>", nullptr, "<AutenticaResult> \n\t </AutenticaResult>"},
        {"<AutenticaResult/>", nullptr, "<AutenticaResult/>"},
        // A token in a form that is not recognised is not shown in the error.
        {"<a:AutenticaResult>SECRET</a:AutenticaResult>", nullptr,
         "<a:AutenticaResult>[token omitido]</a:AutenticaResult>"},
        {"<AutenticaResult xmlns=\"urn:x\">SECRET</AutenticaResult><f>AutenticaResult</f>", nullptr,
         "<AutenticaResult xmlns=\"urn:x\">[token omitido]</AutenticaResult><f>AutenticaResult</f>"},
        {"<a:AutenticaResult>SECRET-CUT", nullptr, "<a:AutenticaResult>[token omitido]"},
        // The attack: "/>" inside an attribute value is no end of the start tag.
        {R"(<AutenticaResult a0="/>" a1="">SECRET</AutenticaResult>)", nullptr,
         R"(<AutenticaResult a0="/>" a1="">[token omitido]</AutenticaResult>)"},
        {R"(<x:AutenticaResult b='>' c = "a'b">SECRET</x:AutenticaResult><f a="AutenticaResult">x</f>)", nullptr,
         R"(<x:AutenticaResult b='>' c = "a'b">[token omitido]</x:AutenticaResult><f a="AutenticaResult">x</f>)"},
        // Everything inside the element is held back, child elements and comments included.
        {"<a:AutenticaResult>SEC<b>x</b>RET<!-- c --></a:AutenticaResult><z/>", nullptr,
         "<a:AutenticaResult>[token omitido]</a:AutenticaResult><z/>"},
        {"<a:AutenticaResult><![CDATA[SECRET</a:AutenticaResult>]]></a:AutenticaResult>", nullptr,
         "<a:AutenticaResult>[token omitido]</a:AutenticaResult>"},
        {"<a:AutenticaResult/><b:AutenticaResult x=\"1\"/><c>ok</c>", nullptr,
         "<a:AutenticaResult/><b:AutenticaResult x=\"1\"/><c>ok</c>"},
        // When the element cannot be located exactly, nothing of the answer is shown.
        {"<r><a:AutenticaResult>SECRET</b></r>", nullptr, ""},
        {"<r a=\"1\" <a:AutenticaResult>SECRET</a:AutenticaResult></r>", nullptr, ""},
        {"<!DOCTYPE r [<!ENTITY t \"SECRET\">]><a:AutenticaResult>&t;</a:AutenticaResult>", nullptr, ""},
        {"<r>1 < 2<a:AutenticaResult>SECRET</a:AutenticaResult></r>", nullptr, ""},
    };
    for (const auto& c : cases) {
        auto r = sat::read_auth_answer(c.body);
        if (c.token) {
            ASSERT_TRUE(r) << c.body;
            EXPECT_EQ(*r, c.token);
        } else {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error(), c.excerpt.empty() ? std::string(sat::kAnswerNotShown)
                                                   : "Token no encontrado. Respuesta SAT: " + c.excerpt);
            // Repeats the rule apart from the exact text, so a case whose expected excerpt was
            // itself written with the token in it would still fail.
            EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << c.body;
        }
    }
    // The limit is inclusive: an answer of exactly 500 bytes is shown whole.
    const std::string exact(500, 'x');
    EXPECT_EQ(sat::read_auth_answer(exact).error(), "Token no encontrado. Respuesta SAT: " + exact);
    // The limit counts bytes and does not split a character. The ñ takes two bytes in UTF-8,
    // numbers 500 and 501, so it would be cut in half at 500, and the excerpt ends after the 499
    // x's.
    const std::string split = std::string(499, 'x') + "ñ" + std::string(100, 'y');
    EXPECT_EQ(sat::read_auth_answer(split).error(), "Token no encontrado. Respuesta SAT: " + std::string(499, 'x'));
}

// ---- against the fake SAT ----

TEST(SatAuth, ObtenerTokenSatFailureTexts) {
    FakeSat sat;
    const std::string fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode><faultstring>Firma inválida</faultstring></s:Fault></s:Body></s:Envelope>";
    sat.answer("/fault" + std::string(kAuthPath), FakeAnswer{500, fault});
    // Status 500 with a readable body: the expected error quotes the fault and not the status, so
    // request_token has to read the body of a failed response as well.
    sat.answer(kAuthPath, FakeAnswer{500, fault});
    const auto cer = testing::sat_test_cer().string(), key = testing::sat_test_key().string();
    const auto pw = testing::sat_test_password();
    auto seams = sat::system_auth_seams();
    // Changes just the endpoints and the timeout and keeps valid credentials, so each failure
    // below comes from the connection or the answer. The default of 10 seconds is shortened for
    // the servers that do not reply.
    auto run = [&](const SatEndpoints& e, std::chrono::milliseconds timeout = 10s) {
        return sat::request_token(cer, key, pw, e, seams, timeout);
    };

    auto f = run(sat.endpoints());
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "Token no encontrado. Respuesta SAT: " + fault);

    // The TLS handshake fails on the certificate, and that is reported with the same prefix as a
    // refused or silent connection.
    FakeSat untrusted(FakeTls::Untrusted);
    auto t = run(untrusted.endpoints());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().rfind("Error de red al conectar con el SAT: ", 0), 0u) << t.error();

    // Nothing listens on this port, so the connection is refused at once and no timeout is needed.
    // The other two endpoints stay empty because just the authentication one is used here.
    auto refused = run(SatEndpoints{"https://127.0.0.1:" + std::to_string(testing::closed_port()), "", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Error de red al conectar con el SAT: ", 0), 0u) << refused.error();

    FakeSat slow;
    // The server accepts the request and sends nothing, so this ends after the 500 milliseconds
    // given below.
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
    // The prefix belongs to failures before the response starts. Once the headers are in, the
    // failure is one of reading the body, and its text has no prefix.
    EXPECT_EQ(stalled.error().find("Error de red"), std::string::npos) << stalled.error();
    EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();

    // Local failures come before anything is sent, with their own texts unchanged.
    FakeSat quiet;
    testing::TempDir tmp;
    write_file(tmp.path() / "garbage.cer", "garbage");
    // In this and the next two calls one input is wrong and the others are valid, so each error
    // text can be traced to that input.
    auto wrong = sat::request_token(cer, key, "wrong", quiet.endpoints(), seams);
    EXPECT_EQ(wrong.error(), "Contraseña incorrecta para el archivo .key (PBES2)");
    auto no_key = sat::request_token(cer, (tmp.path() / "none").string(), pw, quiet.endpoints(), seams);
    // The operating system's own text for a missing file, passed on without a prefix, unlike the
    // certificate's error.
    EXPECT_EQ(no_key.error(), "No such file or directory");
    auto bad_cer = sat::request_token((tmp.path() / "garbage.cer").string(), key, pw, quiet.endpoints(), seams);
    EXPECT_EQ(bad_cer.error().rfind("Error leyendo cer: ", 0), 0u) << bad_cer.error();
    // The same server was given to all three calls, so an empty list shows that none of them sent
    // a request.
    EXPECT_TRUE(quiet.requests().empty());
}

TEST(SatAuth, ProbarConexionSatReportsStatusOrFailureKind) {
    FakeSat sat;
    // The connection test counts any HTTP answer as a success, even an error status, because it
    // asks whether the server can be reached and not whether the request was accepted.
    sat.answer(kAuthPath, FakeAnswer{405, "<html>method</html>"});
    {
        // Declared before the core, so the fake endpoints are in force for as long as the core
        // exists and are restored after it is destroyed. This part goes through the command by
        // name; the later ones call test_connection directly.
        ScopedSatEndpoints use(sat.endpoints());
        CoreFixture core;
        auto a = core.call("probar_conexion_sat");
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value, "Conexión exitosa. HTTP 405 Method Not Allowed");
    }
    auto reqs = sat.requests();
    // An ASSERT because the next lines index the first element. Exactly one request also rules out
    // a hidden retry.
    ASSERT_EQ(reqs.size(), 1u);
    // A plain GET with an empty body: no authentication message is built, so the connection can be
    // tested without any credentials.
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, kAuthPath);
    EXPECT_EQ(reqs[0].header("User-Agent"), "Dorvex/0.1");
    EXPECT_TRUE(reqs[0].body.empty());

    // 500 has a standard reason phrase and 599 has none, which covers the text used in place of
    // the phrase. Both count as a successful connection.
    for (int status : {500, 599}) {
        FakeSat s;
        s.answer(kAuthPath, FakeAnswer{status, "x"});
        auto r = sat::test_connection(s.endpoints());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, status == 500 ? "Conexión exitosa. HTTP 500 Internal Server Error"
                                    : "Conexión exitosa. HTTP 599 <unknown status code>");
    }
    // Headers then a stalled body: the body is never read, so the answer comes at once.
    FakeSat stall;
    stall.answer(kAuthPath, FakeAnswer{200, "<partial>", "text/html", FakeAnswer::Mode::StallAfterHeaders});
    // The opposite of the token request, where the same stall is an error because the token is in
    // the body. If this call did fail, value() would throw and the test would fail.
    EXPECT_EQ(sat::test_connection(stall.endpoints(), 5s).value(), "Conexión exitosa. HTTP 200 OK");

    auto refused =
        sat::test_connection(SatEndpoints{"https://127.0.0.1:" + std::to_string(testing::closed_port()), "", ""});
    ASSERT_FALSE(refused);
    // The prefix differs from the token request's "Error de red al conectar con el SAT: ",
    // although the cause is the same refused connection.
    EXPECT_EQ(refused.error().rfind("Error de conexión TCP: ", 0), 0u) << refused.error();

    FakeSat untrusted(FakeTls::Untrusted);
    auto tls = sat::test_connection(untrusted.endpoints());
    ASSERT_FALSE(tls);
    // A failed TLS handshake falls under the TCP text too: for this command it is part of
    // connecting.
    EXPECT_EQ(tls.error().rfind("Error de conexión TCP: ", 0), 0u) << tls.error();

    FakeSat silent;
    silent.answer(kAuthPath, FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Silent});
    auto timeout = sat::test_connection(silent.endpoints(), 1s);
    ASSERT_FALSE(timeout);
    // The message is fixed text and does not follow the timeout argument, which is one second here
    // to keep the test short.
    EXPECT_EQ(timeout.error(), "Timeout — el servidor no respondió en 15 segundos");

    FakeSat closing;
    closing.answer(kAuthPath, FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Close});
    auto closed = sat::test_connection(closing.endpoints(), 5s);
    ASSERT_FALSE(closed);
    // The connection was made and then closed without an answer, which gets a third text, apart
    // from those for failing to connect and for a timeout.
    EXPECT_EQ(closed.error().rfind("Error en la petición: ", 0), 0u) << closed.error();
}

}  // namespace
}  // namespace dorvex
