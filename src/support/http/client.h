// The one-shot HTTP client of the SAT calls (libcurl): one request, one new connection, an
// overall time-out, TLS verified against the system's roots (plus a test CA when the
// endpoints seam gives one), no redirects unless a request asks for some, never verbose.
// Failures say which phase failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/http/endpoints.h"

namespace dorvex {

enum class HttpFailureKind {
    Client,   // the client could not be built or a header was refused
    Timeout,  // the overall time-out expired (also while connecting)
    Connect,  // no connection: refused, unresolved, TLS handshake or certificate refused
    Send,     // the request could not be sent or no answer came
    Other,    // anything else, e.g. the body could not be read
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::Other;
    std::string description;     // the client's own description; never holds header values
    bool after_headers = false;  // the answer's headers had arrived when it failed
    bool too_large = false;      // the body was longer than the request's max_body
};

struct HttpResponse {
    long status = 0;
    std::string body;  // raw bytes; empty when the body was not read
};

enum class HttpVersion { Any, Http11 };
// SuccessOnly reads the body of a 2xx answer and stops after the headers of any other.
enum class BodyMode { Read, StopAfterHeaders, SuccessOnly };
enum class Scheme { HttpsOnly, HttpOrHttps };

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    std::chrono::milliseconds timeout{30000};
    HttpVersion version = HttpVersion::Http11;
    BodyMode body_mode = BodyMode::Read;
    Scheme scheme = Scheme::HttpsOnly;
    std::string extra_ca_file;  // PEM roots trusted besides the system's
    bool bypass_proxy = false;  // loopback test servers
    int max_redirects = 0;      // redirects followed, within `scheme`; 0 follows none
    uint64_t max_body = 0;      // the longest body accepted, announced or not; 0 for no limit
};

struct HttpResult {
    std::optional<HttpResponse> response;
    HttpFailure failure;  // meaningful when !response
    bool ok() const { return response.has_value(); }
};

// Sends `request` and waits for the whole answer (or its headers, with StopAfterHeaders).
// Header values holding CR, LF or NUL are refused (Client) instead of being sent. A body past
// max_body ends the call with too_large set, before it is read whole. While redirects are
// followed, after_headers speaks of the last answer only. Blocking; safe to call from several
// threads at once.
HttpResult http_send(const HttpRequest& request);

// Sets what the SAT endpoints decide for a request: the extra CA file, and no proxy for a test
// server (production endpoints keep the environment's proxy settings).
void apply_sat_endpoints(HttpRequest& request, const SatEndpoints& endpoints);

// "405 Method Not Allowed"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_with_reason(long status);

}  // namespace dorvex
