// dorvex-test-bridge: a loopback HTTP server around the same router as the window, for tests
// (browser tests of the page included). Never installed. One thread runs the event loop and
// all synchronous commands, like the window's main loop; asynchronous answers are posted back.
#include <asio.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "bridge/http.h"
#include "router.h"
#include "startup.h"
#include "support/assets/assets.h"
#include "support/http/endpoints.h"

namespace dorvex {
namespace {

using bridge::HttpConnection;
using bridge::HttpRequest;
using bridge::HttpResponse;
using bridge::percent_decode;

const char* kUsage =
    "usage: dorvex-test-bridge --data-dir DIR [--port N] [--sat-base URL] [--ca-file PEM]\n"
    "\n"
    "Serves the embedded page at / and answers POST /ipc/<command> on 127.0.0.1 with the\n"
    "real core (the same router, set-up step and database as the window). Prints one line\n"
    "http://127.0.0.1:PORT/ when ready. A test tool: no credentials, loopback only.\n"
    "\n"
    "  --data-dir DIR   folder of dorvex.db (created like the app's data directory)\n"
    "  --port N         port to listen on; 0 (default) picks a free one\n"
    "  --sat-base URL   send the SAT calls (both SAT hosts) to this base, e.g. a fake SAT at\n"
    "                   https://127.0.0.1:8443\n"
    "  --ca-file PEM    also trust the roots in this PEM file for the SAT calls\n";

class Server {
public:
    Server(asio::io_context& io, Router& router, unsigned short port)
        : m_io(io), m_router(router), m_acceptor(io, {asio::ip::make_address("127.0.0.1"), port}) {}

    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    void start() { accept(); }

private:
    void accept() {
        m_acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            if (!ec) std::make_shared<HttpConnection>(std::move(socket), [this](auto req, auto respond) {
                         handle(std::move(req), std::move(respond));
                     })->start();
            accept();
        });
    }

    void handle(HttpRequest req, HttpConnection::Respond respond) {
        if (req.method == "POST" && req.target.starts_with("/ipc/")) {
            std::string name = percent_decode(req.target.substr(5));
            auto& io = m_io;
            m_router.route(name, req.body, [&io, respond](bool ok, std::string json) {
                // Asynchronous commands answer from a worker: write from the loop thread.
                asio::post(io, [respond, ok, json = std::move(json)] {
                    respond(HttpResponse{ok ? 200 : 400, "application/json", json});
                });
            });
            return;
        }
        if (req.method == "GET" || req.method == "HEAD") {
            if (const EmbeddedAsset* a = find_asset(req.target)) {
                if (auto bytes = asset_bytes(*a)) {
                    respond(HttpResponse{200, std::string(a->mime), req.method == "HEAD" ? std::string() : *bytes});
                    return;
                }
            }
            respond(HttpResponse{404, "text/plain; charset=utf-8", "Not found"});
            return;
        }
        respond(HttpResponse{405, "text/plain; charset=utf-8", "Method not allowed"});
    }

    asio::io_context& m_io;
    Router& m_router;
    asio::ip::tcp::acceptor m_acceptor;
};

int run_bridge(int argc, char** argv) {
    std::string data_dir;
    unsigned long port = 0;
    SatEndpoints sat = production_sat_endpoints();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--data-dir" && i + 1 < argc) {
            data_dir = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = std::stoul(argv[++i]);
        } else if (a == "--sat-base" && i + 1 < argc) {
            std::string base = argv[++i];
            while (base.ends_with('/')) base.pop_back();
            sat.request_base = sat.download_base = base;
        } else if (a == "--ca-file" && i + 1 < argc) {
            sat.extra_ca_file = argv[++i];
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (data_dir.empty() || port > 65535) {
        std::cerr << kUsage;
        return 2;
    }
    set_sat_endpoints(sat);
    auto state = setup_step(data_dir);
    if (!state) {
        std::cerr << state.error() << "\n";
        return 1;
    }
    CommandDispatcher dispatcher(**state, AppHandle{data_dir, nullptr});
    Router router(dispatcher, nullptr);
    asio::io_context io;
    Server server(io, router, static_cast<unsigned short>(port));
    server.start();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) { io.stop(); });
    std::cout << "http://127.0.0.1:" << server.port() << "/" << std::endl;
    io.run();
    return 0;
}

}  // namespace
}  // namespace dorvex

int main(int argc, char** argv) { return dorvex::run_bridge(argc, argv); }
