// The HTTP client's opt-in limits over plain HTTP: redirects followed only when asked and only
// so many, the body of a failed answer left unread, and a bound on the body's size.
#include <gtest/gtest.h>

#include "../../helpers/list_server.h"
#include "support/http/client.h"

namespace dorvex {
namespace {

using namespace std::chrono_literals;
using testing::FakeListServer;
using testing::ListAnswer;

HttpRequest get(const FakeListServer& server, const std::string& path) {
    HttpRequest r;
    r.url = server.base_url() + path;
    r.timeout = 10s;
    r.scheme = Scheme::HttpOrHttps;
    r.bypass_proxy = true;
    return r;
}

TEST(HttpClientLimits, RedirectsOnlyWhenAskedAndOnlySoMany) {
    FakeListServer server;
    server.answer("/a", {302, "", ListAnswer::Mode::Answer, {{"Location", "/b"}}});
    server.answer("/b", {302, "", ListAnswer::Mode::Answer, {{"Location", "/c"}}});
    server.answer("/c", {200, "fin"});

    HttpResult plain = http_send(get(server, "/a"));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.response->status, 302);
    EXPECT_EQ(server.requests().size(), 1u);

    HttpRequest two = get(server, "/a");
    two.max_redirects = 2;
    HttpResult followed = http_send(two);
    ASSERT_TRUE(followed.ok()) << followed.failure.description;
    EXPECT_EQ(followed.response->status, 200);
    EXPECT_EQ(followed.response->body, "fin");

    HttpRequest one = get(server, "/a");
    one.max_redirects = 1;
    HttpResult too_many = http_send(one);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.failure.description, "Maximum (1) redirects followed");
    EXPECT_FALSE(too_many.failure.after_headers);
}

TEST(HttpClientLimits, LeavesTheBodyOfAFailedAnswerAndBoundsTheBody) {
    FakeListServer server;
    server.answer("/missing", {404, std::string(100000, 'x'), ListAnswer::Mode::Endless});
    server.answer("/big", {200, std::string(1000, 'x'), ListAnswer::Mode::Endless});
    server.answer("/announced", {200, "", ListAnswer::Mode::Answer, {}, 5000});
    server.answer("/fits", {200, std::string(4096, 'x')});

    HttpRequest missing = get(server, "/missing");
    missing.body_mode = BodyMode::SuccessOnly;
    HttpResult r = http_send(missing);
    ASSERT_TRUE(r.ok()) << r.failure.description;
    EXPECT_EQ(r.response->status, 404);
    EXPECT_EQ(r.response->body, "");

    for (const char* path : {"/big", "/announced"}) {
        HttpRequest capped = get(server, path);
        capped.max_body = 4096;
        HttpResult c = http_send(capped);
        ASSERT_FALSE(c.ok()) << path;
        EXPECT_TRUE(c.failure.too_large) << path;
        EXPECT_EQ(c.failure.description, "Maximum file size exceeded") << path;
    }
    HttpRequest fits = get(server, "/fits");
    fits.max_body = 4096;
    HttpResult f = http_send(fits);
    ASSERT_TRUE(f.ok()) << f.failure.description;
    EXPECT_EQ(f.response->body.size(), 4096u);
}

}  // namespace
}  // namespace dorvex
