// The test bridge's SAT seam: --sat-base and --ca-file send the bridge's SAT calls to a fake SAT.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../helpers/fake_sat.h"
#include "../helpers/test_pki.h"
#include "../test_support.h"
#include "support/http/client.h"

extern char** environ;

namespace dorvex {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeSat;

// The bridge as a child process; stopped with SIGTERM at the end of the scope.
class Bridge {
public:
    explicit Bridge(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        args.insert(args.begin(), DORVEX_BRIDGE_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, DORVEX_BRIDGE_PATH, &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') m_url += c;
        close(out[0]);
    }
    ~Bridge() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    const std::string& url() const { return m_url; }

private:
    pid_t m_pid = 0;
    std::string m_url;
};

HttpResult ipc(const Bridge& b, const std::string& command, const Json& args) {
    HttpRequest r;
    r.method = "POST";
    r.url = b.url() + "ipc/" + command;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = dump_json(args);
    r.timeout = 30s;
    r.scheme = Scheme::HttpOrHttps;
    r.bypass_proxy = true;
    return http_send(r);
}

TEST(TestBridge, SatCallsGoToTheGivenBaseAndCa) {
    FakeSat sat;
    sat.answer("/Autenticacion/Autenticacion.svc", FakeAnswer{405, ""});
    sat.answer("http://DescargaMasivaTerceros.gob.mx/IAutenticacion/Autentica",
               FakeAnswer{200, "<AutenticaResult>TOKEN</AutenticaResult>"});
    testing::TempDir data;
    Bridge bridge({"--data-dir", data.path().string(), "--sat-base", sat.base_url() + "/", "--ca-file",
                   (testing::test_pki_dir() / "tls-ca.pem").string()});
    ASSERT_TRUE(bridge.url().starts_with("http://127.0.0.1:")) << bridge.url();

    HttpResult probe = ipc(bridge, "probar_conexion_sat", Json::object());
    ASSERT_TRUE(probe.ok()) << probe.failure.description;
    EXPECT_EQ(probe.response->status, 200);
    EXPECT_EQ(parse_json(probe.response->body), "Conexión exitosa. HTTP 405 Method Not Allowed");

    HttpResult token = ipc(bridge, "obtener_token_sat",
                           {{"cerPath", testing::sat_test_cer().string()},
                            {"keyPath", testing::sat_test_key().string()},
                            {"password", testing::sat_test_password()}});
    ASSERT_TRUE(token.ok()) << token.failure.description;
    EXPECT_EQ(token.response->status, 200) << token.response->body;
    EXPECT_EQ(parse_json(token.response->body)["token"], "TOKEN");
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
