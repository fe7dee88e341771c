#include "support/http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace dorvex {

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    long status = 0;
    bool headers_done = false;
    bool location = false;   // the current header block names a Location
    bool stopped = false;    // the header callback ended the transfer on purpose
    bool too_large = false;  // the body passed max_body
    std::string body;
};

bool is_answer_status(long status) { return status >= 200 && status <= 299; }

// A header block that libcurl follows to another answer instead of ending the transfer.
bool followed_redirect(const Transfer& t) {
    return t.request->max_redirects > 0 && t.location && t.status >= 300 && t.status <= 399 && t.status != 304;
}

bool is_location_header(std::string_view line) {
    constexpr std::string_view kName = "location:";
    if (line.size() < kName.size()) return false;
    for (size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return false;
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 405 Method Not Allowed": a new block (interim 1xx blocks come first).
        size_t sp = line.find(' ');
        t->status =
            sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
        t->headers_done = false;
        t->location = false;
    } else if (line == "\r\n" || line == "\n") {
        if (t->status >= 200 && !followed_redirect(*t)) {
            t->headers_done = true;
            BodyMode mode = t->request->body_mode;
            // Returning less than n aborts the transfer before the body is read.
            if (mode == BodyMode::StopAfterHeaders || (mode == BodyMode::SuccessOnly && !is_answer_status(t->status))) {
                t->stopped = true;
                return 0;
            }
        }
    } else if (is_location_header(line)) {
        t->location = true;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Counted here too: a server need not announce the length it sends.
    if (t->request->max_body > 0 && t->body.size() + n > t->request->max_body) {
        t->too_large = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
    const auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

HttpFailureKind classify(CURLcode code, bool after_headers) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailureKind::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_INITFAILED:
            return HttpFailureKind::Connect;
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
            return after_headers ? HttpFailureKind::Other : HttpFailureKind::Send;
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
            return HttpFailureKind::Client;
        default:
            return HttpFailureKind::Other;
    }
}

bool safe_header_part(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HttpResult failure(HttpFailureKind kind, std::string description, bool after_headers = false) {
    HttpResult r;
    r.failure = HttpFailure{kind, std::move(description), after_headers};
    return r;
}

}  // namespace

HttpResult http_send(const HttpRequest& request) {
    global_init();
    CurlPtr curl(curl_easy_init());
    if (!curl) return failure(HttpFailureKind::Client, "no se pudo iniciar libcurl");

    SlistPtr headers;
    for (const auto& [name, value] : request.headers) {
        // A line break in a header would let a value add headers of its own.
        if (!safe_header_part(name) || !safe_header_part(value) || name.find(':') != std::string::npos)
            return failure(HttpFailureKind::Client, "cabecera HTTP inválida: " + name);
        std::string line = name + (value.empty() ? ";" : ": " + value);
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return failure(HttpFailureKind::Client, "sin memoria para las cabeceras");
        headers.release();
        headers.reset(next);
    }
    // libcurl would add "Expect: 100-continue" to large bodies; the SAT does not need it.
    if (request.method == "POST") {
        curl_slist* next = curl_slist_append(headers.get(), "Expect:");
        if (!next) return failure(HttpFailureKind::Client, "sin memoria para las cabeceras");
        headers.release();
        headers.reset(next);
    }

    Transfer t;
    t.request = &request;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    bool set_ok = true;
    auto set = [&](CURLoption opt, auto value) { set_ok = set_ok && curl_easy_setopt(c, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    // Never on: verbose output would print the Authorization header (the SAT token).
    set(CURLOPT_VERBOSE, 0L);
    const char* protocols = request.scheme == Scheme::HttpsOnly ? "https" : "http,https";
    set(CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    if (request.max_redirects > 0) {
        set(CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
        // Never to file:, ftp: or any scheme the request does not allow itself.
        set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    }
    if (request.max_body > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    if (request.version == HttpVersion::Http11) set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (request.method == "POST") {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (headers) set(CURLOPT_HTTPHEADER, headers.get());
    if (!request.extra_ca_file.empty()) {
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
        set(CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
        set(CURLOPT_SSL_CTX_DATA, &request.extra_ca_file);
    }
    if (request.bypass_proxy) set(CURLOPT_NOPROXY, "*");
    if (!set_ok) return failure(HttpFailureKind::Client, "opción de libcurl no admitida");

    CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped)) {
        HttpResult r;
        r.response = HttpResponse{t.status, std::move(t.body)};
        return r;
    }
    if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && t.too_large)) {
        HttpResult r = failure(HttpFailureKind::Other, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), true);
        r.failure.too_large = true;
        return r;
    }
    std::string description = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return failure(classify(code, t.headers_done), std::move(description), t.headers_done);
}

void apply_sat_endpoints(HttpRequest& request, const SatEndpoints& endpoints) {
    request.extra_ca_file = endpoints.extra_ca_file;
    request.bypass_proxy = !endpoints.is_production();
}

std::string status_with_reason(long status) {
    static const struct {
        long code;
        const char* text;
    } kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& r : kReasons)
        if (r.code == status) return std::to_string(status) + " " + r.text;
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace dorvex
