// The download road through the test bridge: what parsear_directorio answers, sent back
// unchanged to guardar_cfdis, is stored field by field.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../cfdi_samples.h"
#include "../test_support.h"

extern char** environ;

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::cfdi_xml;
using testing::TempDir;
using testing::write_text;

// A running dorvex-test-bridge over its own data folder; stopped when the test ends.
class Bridge {
public:
    explicit Bridge(const fs::path& data_dir) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string exe = DORVEX_BRIDGE_PATH, dir = data_dir.string();
        char* argv[] = {exe.data(), const_cast<char*>("--data-dir"), dir.data(), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') m_url += c;
        ::close(out[0]);
    }
    ~Bridge() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& url() const { return m_url; }

    // POST /ipc/<name> with `args`; answers the HTTP status and the parsed body.
    std::pair<long, Json> call(const std::string& name, const Json& args) const {
        CURL* curl = curl_easy_init();
        std::string body = dump_json(args), answer;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        std::string target = m_url + "ipc/" + name;
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
                static_cast<std::string*>(out)->append(p, s * n);
                return s * n;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return {status, parse_json(answer)};
    }

private:
    pid_t m_pid = -1;
    std::string m_url;
};

TEST(CfdiRoundTrip, WhatTheFolderGivesIsStoredUnchanged) {
    TempDir data, folder;
    write_text(folder.path() / "ingreso.xml", cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a", "Serie=\"A&amp;B\""));
    write_text(folder.path() / "nomina.xml", cfdi_xml("bbbbbbbb-0000-0000-0000-00000000000b", "TipoDeComprobante=\"N\"",
                                                      testing::nomina_complement()));
    write_text(folder.path() / "pago.xml",
               cfdi_xml("cccccccc-0000-0000-0000-00000000000c", "TipoDeComprobante=\"P\"", testing::pago_complement()));
    for (const char* peer : {"cfdi33-real.xml", "cfdi40-real.xml", "cfdi33-valid.xml"})
        write_text(folder.path() / peer, testing::read_file(testing::fixtures_dir() / "cfdi-peer" / peer));

    Bridge bridge(data.path());
    ASSERT_TRUE(bridge.url().starts_with("http://127.0.0.1:")) << bridge.url();
    auto [status, parsed] = bridge.call("parsear_directorio", {{"dirPath", folder.path().string()}});
    ASSERT_EQ(status, 200) << parsed;
    ASSERT_EQ(parsed.size(), 6u);

    auto [saved_status, count] = bridge.call("guardar_cfdis", {{"cfdis", parsed}});
    ASSERT_EQ(saved_status, 200) << count;
    EXPECT_EQ(count, 6);

    auto [list_status, list] = bridge.call("obtener_cfdis", Json::object());
    ASSERT_EQ(list_status, 200);
    EXPECT_EQ(list.size(), 6u);
    for (const auto& cfdi : parsed) {
        auto [detail_status, stored] = bridge.call("obtener_cfdi_detalle", {{"uuid", cfdi["uuid"]}});
        ASSERT_EQ(detail_status, 200) << stored;
        Json expected = cfdi;
        // The seal and the certificate number have no column.
        expected["sello_cfd"] = "";
        expected["no_certificado_sat"] = "";
        EXPECT_EQ(stored, expected) << cfdi["uuid"];
    }

    auto [again_status, again] = bridge.call("guardar_cfdis", {{"cfdis", parsed}});
    EXPECT_EQ(again_status, 200);
    EXPECT_EQ(again, 0);
    auto [bad_status, bad] = bridge.call("guardar_cfdis", {{"cfdis", Json::array({Json::object()})}});
    EXPECT_EQ(bad_status, 400);
    EXPECT_EQ(bad, "invalid args `cfdis` for command `guardar_cfdis`: missing field `uuid`");
}

}  // namespace
}  // namespace dorvex
