// dorvex-test-bridge: a loopback HTTP server around the same router as the window, for tests
// (browser tests of the page included). Never installed. One thread runs the event loop and
// all synchronous commands, like the window's main loop; asynchronous answers are posted back.
#include <algorithm>
#include <asio.hpp>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "bridge/http.h"
#include "bridge/test_host.h"
#include "router.h"
#include "startup.h"
#include "support/assets/assets.h"
#include "support/host/manifest.h"
#include "support/host/start_scripts.h"
#include "support/host/update_service.h"
#include "support/http/endpoints.h"

namespace dorvex {
namespace {

using bridge::HttpConnection;
using bridge::HttpRequest;
using bridge::HttpResponse;
using bridge::percent_decode;

const char* kUsage =
    "usage: dorvex-test-bridge --data-dir DIR [--port N] [--home DIR] [--sat-base URL] [--ca-file PEM]\n"
    "                          [--update-endpoint URL] [--update-pubkey TEXT] [--update-exe PATH]\n"
    "                          [--lists-base URL]\n"
    "                          [--idle-timeout-ms N] [--max-body BYTES] [--part-size BYTES]\n"
    "\n"
    "Serves the embedded page at / and answers POST /ipc/<command> on 127.0.0.1 with the\n"
    "real core (the same router, set-up step and database as the window). Prints one line\n"
    "http://127.0.0.1:PORT/ when ready. A test tool: no credentials, loopback only; requests\n"
    "whose Host header is not this address are refused.\n"
    "\n"
    "  --data-dir DIR   folder of dorvex.db (created like the app's data directory)\n"
    "  --port N         port to listen on; 0 (default) picks a free one\n"
    "  --home DIR       the folder that stands for $HOME in the file write scope\n"
    "                   (default: the HOME variable)\n"
    "  --sat-base URL   send the SAT calls (both SAT hosts) to this base, e.g. a fake SAT at\n"
    "                   https://127.0.0.1:8443\n"
    "  --ca-file PEM    also trust the roots in this PEM file for the SAT and update calls\n"
    "  --update-endpoint URL\n"
    "                   the update manifest's URL (default: none; tests never reach the\n"
    "                   update server the build names)\n"
    "  --update-pubkey TEXT\n"
    "                   the 152-character public key that update packages must verify against\n"
    "  --update-exe PATH\n"
    "                   the file an update install replaces (stands for the running\n"
    "                   executable); without it an install fails\n"
    "  --lists-base URL download the SAT taxpayer lists from this base instead of\n"
    "                   http://omawww.sat.gob.mx, e.g. a local server at http://127.0.0.1:8080\n"
    "  --idle-timeout-ms N\n"
    "                   close a connection whose client sends or reads nothing for N ms\n"
    "                   (default 30000)\n"
    "  --max-body BYTES lower the cap on a call's body (default and most: 512 MiB)\n"
    "  --part-size BYTES\n"
    "                   lower the size of the parts of a long answer (default and most: 4 MiB)\n"
    "\n"
    "Host operations (POST /ipc/plugin:<service>|<op>) run the window's real rules: the\n"
    "access list of window main, the dialog rule (a picked path may be written), path\n"
    "resolution and the file write; the update operations run for real. A call sent with\n"
    "Accept: application/x-ndjson is answered as a stream: one JSON line per progress event,\n"
    "then {\"ok\": value} or {\"err\": value}. A call sent with the header X-Dorvex-Partes gets a\n"
    "long answer in parts, as the window gives it: a part that is not the last carries\n"
    "X-Dorvex-Siguiente: ID, and POST /ipc-parte/ID answers the next part (404 once used).\n"
    "Dialogs show nothing: they answer from queues.\n"
    "Relaunch is recorded and does nothing.\n"

    "\n"
    "Test control:\n"
    "  POST /__test__/dialog   body {\"op\": \"dialog|save\", \"answer\": \"/tmp/a.xlsx\"}\n"
    "                          queues the answer of the next dialog of that op:\n"
    "                          dialog|open and dialog|save take a path or null (cancel),\n"
    "                          dialog|confirm takes true or false. A dialog with no queued\n"
    "                          answer is cancelled (null; false for a confirmation).\n"
    "  GET  /__test__/calls    the host calls made so far, as a JSON list of\n"
    "                          {op, args, ok, answer} (file contents by size only)\n"
    "  POST /__test__/reset    forgets the queued answers and the recorded calls\n"
    "  GET  /__test__/start-scripts.js\n"
    "                          the start scripts the window injects into every page\n"
    "                          (link opener, alert/confirm), for a browser test to inject\n";

class Server {
public:
    Server(asio::io_context& io, Router& router, TestHost& host, unsigned short port, const bridge::HttpLimits& limits,
           size_t part_size)
        : m_io(io),
          m_router(router),
          m_host(host),
          m_acceptor(io, {asio::ip::make_address("127.0.0.1"), port}),
          m_backoff(io),
          m_limits(limits),
          m_parts(part_size, [&io](std::chrono::milliseconds delay, std::function<void()> due) {
              auto timer = std::make_shared<asio::steady_timer>(io, delay);
              timer->async_wait([timer, due = std::move(due)](std::error_code ec) {
                  if (!ec) due();
              });
          }) {}

    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    void start() { accept(); }

private:
    void accept() {
        m_acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) {
                // Out of file descriptors (or another failure that a retry at once would meet
                // again): wait, longer each time, instead of spinning on the pending connection.
                m_delay =
                    std::min(std::max(m_delay * 2, std::chrono::milliseconds(10)), std::chrono::milliseconds(1000));
                m_backoff.expires_after(m_delay);
                m_backoff.async_wait([this](std::error_code) { accept(); });
                return;
            }
            m_delay = std::chrono::milliseconds(0);
            std::make_shared<HttpConnection>(
                std::move(socket),
                [this](auto req, auto respond, auto conn) {
                    handle(std::move(req), std::move(respond), std::move(conn));
                },
                m_limits)
                ->start();
            accept();
        });
    }

    static HttpResponse json_response(int status, const Json& value) {
        return HttpResponse{status, "application/json", dump_json(value), {}};
    }

    static HttpResponse part_response(AnswerParts::Part part) {
        HttpResponse r{200, "application/json", std::move(part.text), {}};
        if (!part.next.empty()) r.headers.emplace_back(AnswerParts::kNextHeader, std::move(part.next));
        return r;
    }

    static std::string lower(std::string_view s) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }

    void control(const HttpRequest& req, const HttpConnection::Respond& respond) {
        if (req.method == "POST" && req.target == "/__test__/dialog") {
            Json body = parse_json(req.body);
            if (!body.is_object() || !body.contains("op") || !body["op"].is_string() || !body.contains("answer"))
                return respond(json_response(400, "expected {\"op\": ..., \"answer\": ...}"));
            auto queued = m_host.platform().queue(body["op"].get<std::string>(), body["answer"]);
            return respond(queued ? json_response(200, nullptr) : json_response(400, queued.error()));
        }
        if (req.method == "GET" && req.target == "/__test__/calls") return respond(json_response(200, m_host.calls()));
        if (req.method == "POST" && req.target == "/__test__/reset") {
            m_host.platform().clear();
            m_host.clear_calls();
            return respond(json_response(200, nullptr));
        }
        if (req.method == "GET" && req.target == "/__test__/start-scripts.js")
            return respond(HttpResponse{200,
                                        "text/javascript; charset=utf-8",
                                        std::string(kLinkOpenerScript) + std::string(kDialogScript),
                                        {}});
        respond(HttpResponse{404, "text/plain; charset=utf-8", "Not found", {}});
    }

    void handle(HttpRequest req, HttpConnection::Respond respond, std::shared_ptr<HttpConnection> conn) {
        // Only this address: a page of another site that a local browser shows cannot reach
        // the bridge through a name of its own (DNS rebinding).
        std::string self = "127.0.0.1:" + std::to_string(port());
        if (req.headers["host"] != self && req.headers["host"] != "localhost:" + std::to_string(port()))
            return respond(HttpResponse{403, "text/plain; charset=utf-8", "Forbidden", {}});
        if (req.target.starts_with("/__test__/")) return control(req, respond);
        if (req.method == "POST" && req.target.starts_with("/ipc/")) {
            std::string name = percent_decode(req.target.substr(5));
            auto& io = m_io;
            if (req.headers["accept"].find("application/x-ndjson") != std::string::npos) {
                // Events and the answer come in order from one thread; the loop keeps that order.
                conn->start_stream("application/x-ndjson");
                m_router.route(
                    name, req.body,
                    [&io, conn](bool ok, std::string json) {
                        asio::post(io, [conn, line = std::string(ok ? "{\"ok\":" : "{\"err\":") + json + "}\n"] {
                            conn->send_part(line);
                            conn->end_stream();
                        });
                    },
                    [&io, conn](std::string json) {
                        asio::post(io, [conn, line = json + "\n"] { conn->send_part(line); });
                    });
                return;
            }
            AnswerParts* parts = req.headers.contains(lower(AnswerParts::kAskHeader)) ? &m_parts : nullptr;
            m_router.route(name, req.body, [&io, respond, parts](bool ok, std::string json) {
                // Asynchronous commands answer from a worker: write from the loop thread.
                asio::post(io, [respond, ok, parts, json = std::move(json)]() mutable {
                    if (ok && parts) return respond(part_response(parts->first(std::move(json))));
                    respond(HttpResponse{ok ? 200 : 400, "application/json", std::move(json), {}});
                });
            });
            return;
        }
        if (req.method == "POST" && req.target.starts_with(AnswerParts::kNextPath)) {
            auto part = m_parts.next(std::string_view(req.target).substr(AnswerParts::kNextPath.size()));
            if (!part) return respond(HttpResponse{404, "text/plain; charset=utf-8", "Not found", {}});
            return respond(part_response(std::move(*part)));
        }
        if (req.method == "GET" || req.method == "HEAD") {
            if (const EmbeddedAsset* a = find_page_file(req.target)) {
                if (auto bytes = asset_bytes(*a)) {
                    respond(HttpResponse{200,
                                         std::string(a->mime),
                                         req.method == "HEAD" ? std::string() : *bytes,
                                         {{"Content-Security-Policy", app_manifest().content_security_policy},
                                          {"X-Content-Type-Options", "nosniff"}}});
                    return;
                }
            }
            respond(HttpResponse{404, "text/plain; charset=utf-8", "Not found", {}});
            return;
        }
        respond(HttpResponse{405, "text/plain; charset=utf-8", "Method not allowed", {}});
    }

    asio::io_context& m_io;
    Router& m_router;
    TestHost& m_host;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_backoff;
    std::chrono::milliseconds m_delay{0};
    bridge::HttpLimits m_limits;
    AnswerParts m_parts;
};

int run_bridge(int argc, char** argv) {
    std::string data_dir;
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsigned long port = 0;
    bridge::HttpLimits limits;
    limits.max_body = kMaxCallBody;
    size_t part_size = AnswerParts::kPartSize;
    SatEndpoints sat = production_sat_endpoints();
    std::string lists = production_lists_base();
    // Only what the test gives: a test run never asks the maker's update server.
    UpdateSettings update{{}, {}, app_manifest().version, {}, {}};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--data-dir" && i + 1 < argc) {
            data_dir = argv[++i];
        } else if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = std::stoul(argv[++i]);
        } else if (a == "--sat-base" && i + 1 < argc) {
            std::string base = argv[++i];
            while (base.ends_with('/')) base.pop_back();
            sat.request_base = sat.download_base = base;
        } else if (a == "--lists-base" && i + 1 < argc) {
            lists = argv[++i];
            while (lists.ends_with('/')) lists.pop_back();
        } else if (a == "--ca-file" && i + 1 < argc) {
            sat.extra_ca_file = argv[++i];
            update.extra_ca_file = sat.extra_ca_file;
        } else if (a == "--update-endpoint" && i + 1 < argc) {
            update.endpoint = argv[++i];
        } else if (a == "--update-pubkey" && i + 1 < argc) {
            update.public_key = argv[++i];
        } else if (a == "--update-exe" && i + 1 < argc) {
            update.executable = std::filesystem::absolute(argv[++i]);
        } else if (a == "--idle-timeout-ms" && i + 1 < argc) {
            limits.idle = std::chrono::milliseconds(std::stoul(argv[++i]));
        } else if (a == "--part-size" && i + 1 < argc) {
            // Only ever lowered: a test sees a list in several parts without a large store.
            part_size = std::clamp<size_t>(std::stoull(argv[++i]), 1, AnswerParts::kPartSize);
        } else if (a == "--max-body" && i + 1 < argc) {
            // Only ever lowered: a test reaches the cap without sending half a gigabyte.
            limits.max_body = std::min<size_t>(kMaxCallBody, std::stoull(argv[++i]));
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
    set_lists_base(lists);
    // Registered first, as in the window's set-up step.
    UpdateService updater(update);
    auto state = setup_step(data_dir);
    if (!state) {
        std::cerr << state.error() << "\n";
        return 1;
    }
    if (auto notice = read_only_notice(**state)) std::cerr << *notice << std::endl;
    CommandDispatcher dispatcher(**state, AppHandle{data_dir, nullptr});
    TestHost host(ScopeFolders{home, {}, {}, {}, {std::filesystem::absolute(data_dir)}}, &updater);
    Router router(dispatcher, &host);
    asio::io_context io;
    Server server(io, router, host, static_cast<unsigned short>(port), limits, part_size);
    server.start();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) { io.stop(); });
    std::cout << "http://127.0.0.1:" << server.port() << "/" << std::endl;
    io.run();
    updater.stop();
    return 0;
}

}  // namespace
}  // namespace dorvex

int main(int argc, char** argv) { return dorvex::run_bridge(argc, argv); }
