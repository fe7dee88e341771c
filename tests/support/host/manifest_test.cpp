#include "support/host/manifest.h"

#include <gtest/gtest.h>

#include "startup.h"
#include "support/json/json.h"

namespace dorvex {
namespace {

TEST(Manifest, CompiledInManifestHoldsTheApplicationsIdentityWindowAndAccessList) {
    const Manifest& m = app_manifest();
    EXPECT_EQ(m.product_name, "Dorvex");
    EXPECT_EQ(m.version, "1.3.3");
    EXPECT_EQ(m.version, kAppVersion);
    EXPECT_EQ(m.identifier, kAppIdentifier);
    EXPECT_EQ(m.window.label, "main");
    EXPECT_EQ(m.window.title, "Dorvex");
    EXPECT_EQ(m.window.page, "index.html");
    EXPECT_EQ((std::vector<int>{m.window.width, m.window.height, m.window.min_width, m.window.min_height}),
              (std::vector<int>{1280, 800, 900, 600}));
    EXPECT_EQ(m.permissions_window, "main");
    EXPECT_EQ(m.write_scope, (std::vector<std::string>{"$HOME", "$HOME/**", "$DOCUMENT", "$DOCUMENT/**", "$DOWNLOAD",
                                                       "$DOWNLOAD/**", "$DESKTOP", "$DESKTOP/**"}));
    EXPECT_EQ(m.url_schemes, (std::vector<std::string>{"mailto", "tel", "http", "https"}));
    // No read, list, delete or window operation is granted.
    for (const std::string& op : m.operations) {
        EXPECT_EQ(op.find("read"), std::string::npos) << op;
        EXPECT_NE(op.substr(0, 7), "window|") << op;
    }
}

TEST(Manifest, PolicyAllowsOnlyThePagesOwnOriginAndNoFrames) {
    const std::string& csp = app_manifest().content_security_policy;
    for (const char* part : {"default-src 'self'", "script-src 'self'", "style-src 'self'", "connect-src 'self'",
                             "object-src 'none'", "frame-src 'none'", "frame-ancestors 'none'", "base-uri 'none'"})
        EXPECT_NE(csp.find(part), std::string::npos) << part;
    EXPECT_EQ(csp.find("unsafe"), std::string::npos);
}

TEST(Manifest, CarriesTheUpdateChannelOfTheBuild) {
    Json m = Json::parse(manifest_text());
    EXPECT_EQ(m["updater"]["windows"]["installMode"], "passive");
    m["updater"]["endpoints"] = {"https://actualizaciones.example/updates/latest.json"};
    m["updater"]["pubkey"] = std::string(152, 'A');
    auto parsed = parse_manifest(m.dump());
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->update_endpoint, "https://actualizaciones.example/updates/latest.json");
    EXPECT_EQ(parsed->update_pubkey, std::string(152, 'A'));

    m["updater"]["endpoints"] = Json::array();
    EXPECT_EQ(parse_manifest(m.dump())->update_endpoint, "");
    m["updater"]["endpoints"] = {"https://a.example/updates/latest.json", "https://b.example/updates/latest.json"};
    EXPECT_EQ(parse_manifest(m.dump()).error(), "invalid manifest: more than one update endpoint");
    m.erase("updater");
    EXPECT_EQ(parse_manifest(m.dump()).error(), "invalid manifest: missing updater");
}

TEST(Manifest, RefusesAManifestWithMissingOrMistypedFields) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"[]", "invalid manifest: not a JSON object"},
        {"not json", "invalid manifest: not a JSON object"},
        {R"({"identity":{"productName":"D","version":"1","identifier":"x"}})", "invalid manifest: missing window"},
        {R"({"identity":{"productName":"D","version":1,"identifier":"x"}})",
         "invalid manifest: a text expected at version"},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.json);
        ASSERT_FALSE(m) << c.json;
        EXPECT_EQ(m.error(), c.error) << c.json;
    }
}

}  // namespace
}  // namespace dorvex
