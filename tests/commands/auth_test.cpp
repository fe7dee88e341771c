// The e.firma commands through the dispatcher: their table entries, argument refusals, and
// validation and authentication against the SAT's test e.firma and the fake SAT.
#include "commands/auth.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../helpers/fake_sat.h"
#include "../helpers/sat_message_check.h"
#include "../helpers/test_pki.h"
#include "../test_support.h"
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

constexpr const char* kAuthPath = "/Autenticacion/Autenticacion.svc";

// The dispatcher call only shows that vigente is present. Its value is tested further down through
// describe_efirma, which takes the time as an argument and so gives the same answer on any day.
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
    // Compares the order as well as the names. These keys aren't alphabetical, so the check holds
    // only while the JSON type keeps insertion order.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"rfc", "rfc_representante", "nombre", "tipo", "vigente", "fecha_vencimiento"}));
    // The validity window of that certificate, both bounds inclusive.
    auto at = [](int64_t now) {
        // The time is in Unix seconds. The result is dereferenced unchecked, so this pair of files
        // and its password must be readable.
        return describe_efirma(testing::sat_test_cer().string(), testing::sat_test_key().string(),
                               testing::sat_test_password(), now)
            ->vigente;
    };
    // Each bound is tried one second outside and exactly on it. A strict comparison in place of an
    // inclusive one would fail at 1684384634 or at 1810528634.
    EXPECT_FALSE(at(1684384633));  // 2023-05-18T04:37:13Z
    EXPECT_TRUE(at(1684384634));
    EXPECT_TRUE(at(1810528634));  // 2027-05-17T04:37:14Z
    EXPECT_FALSE(at(1810528635));
}

// Builds a new object on every call, so a test can overwrite one field without touching the
// others' arguments.
Json efirma_args() {
    return {{"cerPath", testing::sat_test_cer().string()},
            {"keyPath", testing::sat_test_key().string()},
            {"password", testing::sat_test_password()}};
}

// The locals are destroyed in reverse order: the core first, then the endpoint override, and last
// the fake server. The server thus outlives everything that points to it.
TEST(Auth, ObtenerTokenSatAgainstTheFakeSat) {
    FakeSat sat;
    const std::string answer =
        read_file(testing::fixtures_dir() / "sat-peer" / "authenticate" / "response-with-token.xml");
    sat.answer("http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica", FakeAnswer{200, answer});
    ScopedSatEndpoints use(sat.endpoints());
    CoreFixture core;
    ::testing::internal::CaptureStderr();
    auto a = core.call("obtener_token_sat", efirma_args());
    // Capture ends before the first ASSERT, because a failing one returns from the test and would
    // leave stderr redirected.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.ok) << a.error;
    const std::string token = a.value["token"];
    EXPECT_EQ(token, *sat::read_auth_answer(answer));
    std::vector<std::string> keys;
    for (auto it = a.value.begin(); it != a.value.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"token", "expira"}));

    auto reqs = sat.requests();
    // Exactly one request rules out a silent retry, and the ASSERT guards the access to reqs[0].
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, kAuthPath);
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("SOAPAction"), "http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica");
    EXPECT_EQ(r.header("User-Agent"), "Dorvex/0.1");
    // nullopt means the header is absent. Under HTTP, a client sending Expect: 100-continue may
    // hold back the body until an interim answer arrives.
    EXPECT_EQ(r.header("Expect"), std::nullopt);
    // The expiry handed to the caller is the one written into the signed request, not a value
    // taken from the answer.
    EXPECT_EQ(extract_xml_tag(r.body, "u:Expires"), a.value["expira"].get<std::string>());
    EXPECT_TRUE(xmlsec_verifies(r.body, testing::sat_test_cer()));

    // One diagnostic line, without the token or the password.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Searching for the first 20 characters also catches a token that was logged in shortened
    // form.
    EXPECT_EQ(err.find(token.substr(0, 20)), std::string::npos);
    EXPECT_EQ(err.find(testing::sat_test_password()), std::string::npos);
}

TEST(Auth, ObtenerTokenSatNeverShowsATokenItCannotRead) {
    FakeSat sat;
    // A "/>" inside an attribute value once ended the start tag for the redaction.
    const std::string answer =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><AutenticaResponse>"
        "<AutenticaResult a0=\"/>\" a1=\"\">SECRET-TOKEN</AutenticaResult></AutenticaResponse></s:Body></s:Envelope>";
    sat.answer("http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica", FakeAnswer{200, answer});
    ScopedSatEndpoints use(sat.endpoints());
    CoreFixture core;
    auto a = core.call("obtener_token_sat", efirma_args());
    // The HTTP status is 200, yet the call must fail, because no token could be read from the
    // body.
    ASSERT_FALSE(a.ok);
    // Comparing the whole message shows that the token text is replaced and that the markup around
    // it, odd attributes included, stays as received.
    EXPECT_EQ(a.error,
              "Token no encontrado. Respuesta SAT: <s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
              "<s:Body><AutenticaResponse><AutenticaResult a0=\"/>\" a1=\"\">[token omitido]</AutenticaResult>"
              "</AutenticaResponse></s:Body></s:Envelope>");
}

TEST(Auth, EfirmaFilesOverTheirLimitAreRefusedBeforeBeingRead) {
    CoreFixture core;
    // 3 GB that take no room on disk, and a device without end.
    const fs::path big = core.data_dir() / "grande.cer";
    std::ofstream(big).close();
    // resize_file needs an existing file, hence the empty one created above. The 64-bit operand
    // matters: 3 << 30 is 3221225472, too large for a 32-bit int.
    fs::resize_file(big, uint64_t{3} << 30);
    // A peak never falls by itself, so memory used by earlier tests would otherwise hide growth in
    // this one.
    testing::reset_peak_rss();
    const long before = testing::peak_rss_kib();
    Json big_cer = efirma_args();
    big_cer["cerPath"] = big.string();
    EXPECT_EQ(core.call("validar_fiel", big_cer).error, "El archivo pasa de 64 KiB: " + big.string());
    Json endless_key = efirma_args();
    // This device reports no useful size and never reaches an end, so the limit has to hold during
    // reading too.
    endless_key["keyPath"] = "/dev/zero";
    EXPECT_EQ(core.call("validar_fiel", endless_key).error, "El archivo pasa de 64 KiB: /dev/zero");
    EXPECT_EQ(core.call("inspeccionar_key", {{"keyPath", big.string()}}).error,
              "El archivo pasa de 64 KiB: " + big.string());
    // The bound is 32 MiB of growth over all three calls, far less than the 3 GiB file would need
    // if it were loaded.
    EXPECT_LT(testing::peak_rss_kib() - before, 32 * 1024);
}

TEST(Auth, CommandsAreInTheTable) {
    struct Row {
        const char* name;
        RunMode mode;
    } rows[] = {
        {"inspeccionar_key", RunMode::Sync},
        {"validar_fiel", RunMode::Async},
        {"obtener_token_sat", RunMode::Async},
        {"probar_conexion_sat", RunMode::Async},
    };
    for (const auto& r : rows) {
        // The pointer is asserted before use, since the mode is read through it on the next check.
        const CommandEntry* e = find_command(r.name);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->mode, r.mode) << r.name;
    }
    CoreFixture core;
    // Neither path names a real file, yet the error is about the password, so missing arguments
    // are refused before any file is opened.
    auto a = core.call("validar_fiel", {{"cerPath", "a"}, {"keyPath", "b"}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error,
              "invalid args `password` for command `validar_fiel`: command validar_fiel missing required key password");
}

}  // namespace
}  // namespace dorvex
