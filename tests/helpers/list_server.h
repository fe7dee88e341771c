// A plain HTTP server on 127.0.0.1 standing for the SAT's list-publication host in tests: it
// records every request and answers from a script keyed by path, also with the faults of a
// real network (a body cut short, an endless body, a redirect).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http/endpoints.h"

namespace dorvex::testing {

struct ListAnswer {
    enum class Mode {
        Answer,   // status line, headers, Content-Length and the whole body
        Cut,      // announce twice the body's length, send the body, then close
        Endless,  // no Content-Length: send the body over and over until the client hangs up
        Silent,   // never answer
        Stall,    // send the head and the body, then neither the rest nor the end
    };
    int status = 200;
    std::string body;
    Mode mode = Mode::Answer;
    std::vector<std::pair<std::string, std::string>> headers = {};  // extra response headers
    std::optional<uint64_t> content_length = {};                    // announced instead of the real one (Answer)
};

struct ListRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

class FakeListServer {
public:
    FakeListServer();  // listens on a free loopback port
    ~FakeListServer();
    FakeListServer(const FakeListServer&) = delete;
    FakeListServer& operator=(const FakeListServer&) = delete;

    // The answer for requests of `path` (404 with an empty body for any other path).
    void answer(const std::string& path, ListAnswer a);
    std::string base_url() const;  // "http://127.0.0.1:PORT"
    unsigned short port() const { return m_port; }
    std::vector<ListRequest> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::map<std::string, ListAnswer> m_script;
    std::vector<ListRequest> m_requests;
    std::vector<int> m_open_fds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// Points the core's list downloads at `base` for this scope, then back to production.
class ScopedListsBase {
public:
    explicit ScopedListsBase(std::string base) { set_lists_base(std::move(base)); }
    ~ScopedListsBase() { set_lists_base(production_lists_base()); }
};

}  // namespace dorvex::testing
