// The one-shot HTTP client against the fake SAT: what goes on the wire, TLS verification,
// no redirects, and which phase a failure belongs to.
#include "support/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../helpers/fake_sat.h"

namespace dorvex {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeSat;
using testing::FakeTls;

HttpRequest post_to(const FakeSat& sat, std::string path) {
    HttpRequest r;
    r.method = "POST";
    r.url = sat.base_url() + path;
    r.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                 {"SOAPAction", "urn:action"},
                 {"Authorization", "WRAP access_token=\"t\""}};
    r.body = std::string(2 * 1024 * 1024, 'x');  // large enough that libcurl would add Expect
    r.timeout = 10s;
    r.extra_ca_file = sat.endpoints().extra_ca_file;
    r.bypass_proxy = true;
    return r;
}

TEST(HttpClient, SendsTheHeadersInOrderAndNothingElse) {
    FakeSat sat;
    sat.answer("urn:action", FakeAnswer{500, "<fault/>"});
    HttpResult r = http_send(post_to(sat, "/svc"));
    ASSERT_TRUE(r.ok()) << r.failure.description;
    EXPECT_EQ(r.response->status, 500);
    EXPECT_EQ(r.response->body, "<fault/>");
    auto reqs = sat.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/svc");
    EXPECT_EQ(reqs[0].version, "HTTP/1.1");
    std::vector<std::string> names;
    for (const auto& h : reqs[0].headers) names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Content-Type", "SOAPAction", "Authorization",
                                               "Content-Length"}));
    EXPECT_EQ(reqs[0].header("Authorization"), "WRAP access_token=\"t\"");
    EXPECT_EQ(reqs[0].body.size(), 2u * 1024 * 1024);
}

TEST(HttpClient, RefusesLineBreaksInHeaderValues) {
    FakeSat sat;
    HttpRequest r = post_to(sat, "/svc");
    r.headers.back().second = "WRAP access_token=\"t\"\r\nX-Injected: 1";
    HttpResult res = http_send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.failure.kind, HttpFailureKind::Client);
    EXPECT_EQ(res.failure.description.find("X-Injected"), std::string::npos);
    EXPECT_TRUE(sat.requests().empty());
}

TEST(HttpClient, DoesNotFollowRedirects) {
    FakeSat sat;
    FakeAnswer redirect{302, "moved"};
    redirect.headers = {{"Location", sat.base_url() + "/elsewhere"}};
    sat.answer("urn:action", redirect);
    HttpResult r = http_send(post_to(sat, "/svc"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response->status, 302);
    EXPECT_EQ(sat.requests().size(), 1u);
}

TEST(HttpClient, RefusesAServerOutsideTheTrustedRoots) {
    FakeSat untrusted(FakeTls::Untrusted);
    HttpResult r = http_send(post_to(untrusted, "/svc"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure.kind, HttpFailureKind::Connect);
    EXPECT_FALSE(r.failure.after_headers);
    EXPECT_TRUE(untrusted.requests().empty());
    // The trusted server's certificate is refused too without the extra CA file.
    FakeSat sat;
    HttpRequest plain = post_to(sat, "/svc");
    plain.extra_ca_file.clear();
    EXPECT_EQ(http_send(plain).failure.kind, HttpFailureKind::Connect);
}

// Each failure gets the time-out its case needs: a short one only where the wait itself is
// the case, ten seconds where the failure comes at once, so a busy machine changes no outcome.
TEST(HttpClient, ASilentServerIsATimeOutBeforeTheHeaders) {
    FakeSat sat;
    sat.answer("/silent", FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Silent});
    HttpRequest silent = post_to(sat, "/silent");
    silent.headers.clear();
    silent.timeout = 500ms;
    HttpResult a = http_send(silent);
    EXPECT_EQ(a.failure.kind, HttpFailureKind::Timeout) << a.failure.description;
    EXPECT_FALSE(a.failure.after_headers);
}

TEST(HttpClient, ABodyThatStallsIsATimeOutAfterTheHeaders) {
    FakeSat sat;
    sat.answer("/stall", FakeAnswer{200, "<partial>", "text/xml", FakeAnswer::Mode::StallAfterHeaders});
    HttpRequest stall = post_to(sat, "/stall");
    stall.headers.clear();
    stall.timeout = 5s;  // the handshake and the headers must fit in it
    HttpResult b = http_send(stall);
    EXPECT_EQ(b.failure.kind, HttpFailureKind::Timeout) << b.failure.description;
    EXPECT_TRUE(b.failure.after_headers);
}

TEST(HttpClient, ImmediateFailuresTellTheirPhase) {
    FakeSat sat;
    sat.answer("/close", FakeAnswer{200, "", "text/xml", FakeAnswer::Mode::Close});
    HttpRequest closed = post_to(sat, "/close");
    closed.headers.clear();
    HttpResult c = http_send(closed);
    EXPECT_EQ(c.failure.kind, HttpFailureKind::Send) << c.failure.description;

    HttpRequest refused = closed;
    const std::string port = std::to_string(testing::closed_port());
    refused.url = "https://127.0.0.1:" + port + "/x";
    HttpResult d = http_send(refused);
    EXPECT_EQ(d.failure.kind, HttpFailureKind::Connect) << d.failure.description;
    EXPECT_THAT(d.failure.description, ::testing::MatchesRegex("Failed to connect to 127\\.0\\.0\\.1 port " + port +
                                                               " after [0-9]+ ms: Couldn't connect to server"));

    // Only https leaves the machine: plain http is refused before any connection.
    HttpRequest plain_http = closed;
    plain_http.url = "http://127.0.0.1:" + std::to_string(sat.port()) + "/x";
    HttpResult e = http_send(plain_http);
    EXPECT_EQ(e.failure.kind, HttpFailureKind::Other);
    EXPECT_EQ(e.failure.description, "Protocol \"http\" not supported or disabled in libcurl");
}

TEST(HttpClient, StopsAfterTheHeadersWhenAsked) {
    FakeSat sat;
    sat.answer("/stall", FakeAnswer{405, "<partial>", "text/xml", FakeAnswer::Mode::StallAfterHeaders});
    HttpRequest r;
    r.url = sat.base_url() + "/stall";
    r.timeout = 10s;  // a client that waited for the body would time out and fail
    r.body_mode = BodyMode::StopAfterHeaders;
    r.version = HttpVersion::Any;
    r.extra_ca_file = sat.endpoints().extra_ca_file;
    r.bypass_proxy = true;
    HttpResult res = http_send(r);
    ASSERT_TRUE(res.ok()) << res.failure.description;
    EXPECT_EQ(res.response->status, 405);
}

TEST(HttpClient, StatusWithReasonPhrase) {
    EXPECT_EQ(status_with_reason(200), "200 OK");
    EXPECT_EQ(status_with_reason(405), "405 Method Not Allowed");
    EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
    EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace dorvex
