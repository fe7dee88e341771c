// The download road through the test bridge: what parsear_directorio answers, sent back
// unchanged to guardar_cfdis, is stored field by field.
#include <gtest/gtest.h>

#include "../cfdi_samples.h"
#include "../test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::cfdi_xml;
using testing::TempDir;
using testing::write_text;

// POST /ipc/<name> through the bridge: the HTTP status and the parsed body.
std::pair<long, Json> call(const testing::BridgeProcess& bridge, const std::string& name, const Json& args) {
    auto r = bridge.call(name, args);
    return {r.status, parse_json(r.body)};
}

TEST(CfdiRoundTrip, WhatTheFolderGivesIsStoredUnchanged) {
    TempDir data, folder;
    write_text(folder.path() / "ingreso.xml", cfdi_xml("aaaaaaaa-0000-0000-0000-00000000000a", "Serie=\"A&amp;B\""));
    write_text(folder.path() / "nomina.xml", cfdi_xml("bbbbbbbb-0000-0000-0000-00000000000b", "TipoDeComprobante=\"N\"",
                                                      testing::nomina_complement()));
    write_text(folder.path() / "pago.xml",
               cfdi_xml("cccccccc-0000-0000-0000-00000000000c", "TipoDeComprobante=\"P\"", testing::pago_complement()));
    for (const char* peer : {"cfdi33-real.xml", "cfdi40-real.xml", "cfdi33-valid.xml"})
        write_text(folder.path() / peer, testing::read_file(testing::fixtures_dir() / "cfdi-peer" / peer));

    testing::BridgeProcess bridge(data.path());
    ASSERT_TRUE(bridge.url().starts_with("http://127.0.0.1:")) << bridge.url();
    auto [status, parsed] = call(bridge, "parsear_directorio", {{"dirPath", folder.path().string()}});
    ASSERT_EQ(status, 200) << parsed;
    ASSERT_EQ(parsed.size(), 6u);

    auto [saved_status, count] = call(bridge, "guardar_cfdis", {{"cfdis", parsed}});
    ASSERT_EQ(saved_status, 200) << count;
    EXPECT_EQ(count, 6);

    auto [list_status, list] = call(bridge, "obtener_cfdis", Json::object());
    ASSERT_EQ(list_status, 200);
    EXPECT_EQ(list.size(), 6u);
    for (const auto& cfdi : parsed) {
        auto [detail_status, stored] = call(bridge, "obtener_cfdi_detalle", {{"uuid", cfdi["uuid"]}});
        ASSERT_EQ(detail_status, 200) << stored;
        Json expected = cfdi;
        // The seal and the certificate number have no column.
        expected["sello_cfd"] = "";
        expected["no_certificado_sat"] = "";
        EXPECT_EQ(stored, expected) << cfdi["uuid"];
    }

    auto [again_status, again] = call(bridge, "guardar_cfdis", {{"cfdis", parsed}});
    EXPECT_EQ(again_status, 200);
    EXPECT_EQ(again, 0);
    auto [bad_status, bad] = call(bridge, "guardar_cfdis", {{"cfdis", Json::array({Json::object()})}});
    EXPECT_EQ(bad_status, 400);
    EXPECT_EQ(bad, "invalid args `cfdis` for command `guardar_cfdis`: missing field `uuid`");
}

}  // namespace
}  // namespace dorvex
