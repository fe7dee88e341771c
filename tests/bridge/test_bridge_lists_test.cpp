// The test bridge's list seam: --lists-base sends the bridge's list downloads to a local server.
#include <gtest/gtest.h>

#include "../helpers/list_fixtures.h"
#include "../helpers/list_server.h"
#include "../test_support.h"

namespace dorvex {
namespace {

TEST(TestBridge, ListDownloadsGoToTheGivenBase) {
    testing::FakeListServer server;
    server.answer("/cifras_sat/Documents/No%20localizados.csv", {200, testing::art69_fixture()});
    testing::TempDir data;
    testing::BridgeProcess bridge(data.path(), {"--lists-base", server.base_url() + "/"});
    auto r = bridge.call("descargar_lista_sat", {{"tipo", "69-NoLocalizados"}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, std::to_string(testing::kArt69Count));
    auto stats = bridge.call("obtener_stats_listas");
    EXPECT_EQ(parse_json(stats.body)[0]["tipo"], "69-NoLocalizados");
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(TestBridge, HelpNamesTheListsOption) {
    const std::string help = testing::run_command(std::string(DORVEX_BRIDGE_PATH) + " --help");
    EXPECT_NE(help.find("--lists-base URL"), std::string::npos);
}

}  // namespace
}  // namespace dorvex
