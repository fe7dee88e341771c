// The test bridge's SAT seam: --sat-base and --ca-file send the bridge's SAT calls to a fake SAT.
#include <gtest/gtest.h>

#include "../helpers/fake_sat.h"
#include "../helpers/test_pki.h"
#include "../test_support.h"

namespace dorvex {
namespace {

using testing::FakeAnswer;
using testing::FakeSat;

TEST(TestBridge, SatCallsGoToTheGivenBaseAndCa) {
    FakeSat sat;
    sat.answer("/Autenticacion/Autenticacion.svc", FakeAnswer{405, ""});
    sat.answer("http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica",
               FakeAnswer{200, "<AutenticaResult>TOKEN</AutenticaResult>"});
    testing::TempDir data;
    testing::BridgeProcess bridge(data.path(), {"--sat-base", sat.base_url() + "/", "--ca-file",
                                                (testing::test_pki_dir() / "tls-ca.pem").string()});
    ASSERT_TRUE(bridge.url().starts_with("http://127.0.0.1:")) << bridge.url();

    auto probe = bridge.command("probar_conexion_sat");
    EXPECT_EQ(probe.value, "Conexión exitosa. HTTP 405 Method Not Allowed") << probe.error;

    auto token = bridge.command("obtener_token_sat", {{"cerPath", testing::sat_test_cer().string()},
                                                      {"keyPath", testing::sat_test_key().string()},
                                                      {"password", testing::sat_test_password()}});
    ASSERT_TRUE(token.ok) << token.error;
    EXPECT_EQ(token.value["token"], "TOKEN");
    EXPECT_EQ(sat.requests().size(), 2u);
}

TEST(TestBridge, HelpNamesTheSatOptions) {
    const std::string help = testing::run_command(std::string(DORVEX_BRIDGE_PATH) + " --help");
    EXPECT_NE(help.find("--sat-base URL"), std::string::npos);
    EXPECT_NE(help.find("--ca-file PEM"), std::string::npos);
    for (const char* option : {"--update-endpoint URL", "--update-pubkey TEXT", "--update-exe PATH"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace dorvex
