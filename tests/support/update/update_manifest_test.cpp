#include "support/update/update_manifest.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(UpdateManifest, ReadsThePlatformEntryOrTheTopLevelFallback) {
    auto platforms =
        read_update_manifest(200, R"({"version":"v1.4.0","notes":"Mejoras\nMás","pub_date":"2026-12-01T00:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://u.test/w.msi","signature":"W"},
                     "linux-x86_64":{"url":"https://u.test/dorvex.gz","signature":"U0lH"}}})",
                             "1.3.3");
    ASSERT_TRUE(platforms) << platforms.error();
    ASSERT_TRUE(*platforms);
    const UpdateOffer& o = **platforms;
    EXPECT_EQ(o.version, "v1.4.0");
    EXPECT_EQ(o.current_version, "1.3.3");
    EXPECT_EQ(o.body, "Mejoras\nMás");
    EXPECT_EQ(o.date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(o.url, "https://u.test/dorvex.gz");
    EXPECT_EQ(o.signature, "U0lH");
    EXPECT_EQ(o.raw["platforms"].size(), 2u);

    auto top =
        read_update_manifest(200, R"({"version":"1.3.4","url":"https://u.test/top.gz","signature":"VE9Q"})", "1.3.3");
    ASSERT_TRUE(top && *top);
    EXPECT_EQ((*top)->url, "https://u.test/top.gz");
    EXPECT_EQ((*top)->signature, "VE9Q");
    EXPECT_EQ((*top)->body, "");
    EXPECT_EQ((*top)->date, "");
}

TEST(UpdateManifest, NothingOnOfferFor204OrAVersionThatIsNotNewer) {
    struct Case {
        long status;
        const char* body;
        const char* running;
    } cases[] = {
        {204, "", "1.3.3"},
        {200, R"({"version":"1.3.3","url":"https://u.test/a.gz","signature":"x"})", "1.3.3"},
        {200, R"({"version":"1.3.3+build.9","url":"https://u.test/a.gz","signature":"x"})", "1.3.3"},
        {200, R"({"version":"1.3.2"})", "1.3.3"},  // nothing more is read from an old version
        {200, R"({"version":"1.4.0-beta","url":"https://u.test/a.gz","signature":"x"})", "1.4.0"},
    };
    for (const auto& c : cases) {
        auto r = read_update_manifest(c.status, c.body, c.running);
        ASSERT_TRUE(r) << c.body << ": " << r.error();
        EXPECT_FALSE(*r) << c.body;
    }
}

TEST(UpdateManifest, RefusesAnUnusableManifest) {
    struct Case {
        long status;
        const char* body;
        const char* error;
    } cases[] = {
        {404, "no", "El servidor de actualizaciones respondió HTTP 404"},
        {500, "", "El servidor de actualizaciones respondió HTTP 500"},
        {200, "<html>", "El manifiesto de actualización no es válido: no es un objeto JSON"},
        {200, R"({"notes":"x"})", "El manifiesto de actualización no es válido: falta \"version\""},
        {200, R"({"version":"nueva"})", "Versión no válida: nueva"},
        {200, R"({"version":"1.4.0","signature":"x"})", "El manifiesto de actualización no es válido: falta \"url\""},
        {200, R"({"version":"1.4.0","url":"https://u.test/a.gz"})",
         "El manifiesto de actualización no es válido: falta \"signature\""},
        {200, R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://u.test/a.gz"}}})",
         "El manifiesto de actualización no es válido: falta \"signature\""},
        {200,
         R"({"version":"1.4.0","platforms":{"darwin-aarch64":{"url":"https://u.test/a","signature":"x"}},"url":"https://u.test/b","signature":"y"})",
         "El manifiesto de actualización no es válido: no hay paquete para linux-x86_64"},
        {200, R"({"version":"1.4.0","platforms":[]})",
         "El manifiesto de actualización no es válido: \"platforms\" no es un objeto"},
    };
    for (const auto& c : cases) {
        auto r = read_update_manifest(c.status, c.body, "1.3.3");
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), c.error) << c.body;
    }
}

}  // namespace
}  // namespace dorvex
