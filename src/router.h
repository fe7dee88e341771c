// One entry for every call from the page, whatever carries it (the window's URI scheme or the
// test bridge's loopback HTTP): host operations ("plugin:…") go to the host services, every
// other name to the command dispatcher, and an unknown name is answered "Command {} not found".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dispatcher.h"
#include "support/host/host_interface.h"

namespace dorvex {

class Router {
public:
    Router(CommandDispatcher& dispatcher, HostServices* host) : m_dispatcher(dispatcher), m_host(host) {}
    // Routes one call; `reply` is called exactly once, maybe from a worker thread.
    void route(std::string_view name, std::string_view body, CommandDispatcher::Reply reply);
    // As above, for a carrier that streams: progress events of host operations go to `events`
    // first, in order, then the answer to `reply`.
    void route(std::string_view name, std::string_view body, CommandDispatcher::Reply reply,
               HostServices::EventSink events);

private:
    // Hands a host operation to the host services; false when there are none or the name is
    // not theirs. Out of memory inside is answered with kCallBodyNoMemory.
    bool host(std::string_view name, std::string_view body, const CommandDispatcher::Reply& reply,
              const HostServices::EventSink* events);

    CommandDispatcher& m_dispatcher;
    HostServices* m_host;
};

// Long answers handed out in parts, for the carriers. WebKit reads a custom scheme's answer in
// 8 KiB pieces, and the page's process spends time growing with the square of the pieces one
// response holds before the page reads them: the 60 MB list of 100,000 CFDIs stopped the page
// for over a second. An answer the call asked to have in parts (the page's long lists) goes out
// as the first part; each further part is asked for by the id the previous one carried.
// Thread-safe.
class AnswerParts {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Asks the carrier to call `due` once, on its loop, after `delay`; the carrier never calls
    // it after this object is gone.
    using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> due)>;

    // Without a timer, answers whose time is up are dropped only when parts are handed out.
    explicit AnswerParts(
        size_t part_size = kPartSize, Timer timer = {}, Clock clock = [] { return std::chrono::steady_clock::now(); })
        : m_part_size(part_size), m_timer(std::move(timer)), m_clock(std::move(clock)) {}
    struct Part {
        std::string text;
        std::string next;  // the id that gives the next part; empty on the last
    };
    // The first part of `answer`; the rest, if any, is kept under a new id. Answers kept and
    // never asked for again (a page that was left) are dropped: the oldest beyond kMaxKept, and
    // each one kKeptFor after its last part went out, by the timer.
    Part first(std::string answer);
    // The next part of the answer kept under `id`, which is then forgotten; nullopt for an id
    // that is not kept (never given, already used, dropped, its time up).
    std::optional<Part> next(std::string_view id);
    // Drops every answer whose time is up; the timer calls it.
    void drop_expired();
    // How many unfinished answers are held.
    size_t kept() const;

    static constexpr size_t kPartSize = size_t{4} << 20;
    // How the carriers speak of parts: a call asks for them with this request header (any
    // value); a part that is not the last names the next in this response header, and the next
    // is asked for with POST to this path followed by that id.
    static constexpr const char* kAskHeader = "X-Dorvex-Partes";
    static constexpr const char* kNextHeader = "X-Dorvex-Siguiente";
    static constexpr std::string_view kNextPath = "/ipc-parte/";
    static constexpr size_t kMaxKept = 4;
    static constexpr std::chrono::minutes kKeptFor{2};

private:
    struct Kept {
        std::shared_ptr<const std::string> text;
        size_t offset;
        std::chrono::steady_clock::time_point since;
        uint64_t serial;  // the order in which answers were kept
    };
    Part cut(std::shared_ptr<const std::string> text, size_t offset);
    // Under the lock: drops the answers whose time is up at `now`.
    void drop_due(std::chrono::steady_clock::time_point now);
    // Under the lock: when answers are held and the timer is not already set, marks it set and
    // gives its delay, up to the oldest answer's time.
    std::optional<std::chrono::milliseconds> claim_timer(std::chrono::steady_clock::time_point now);
    // Outside the lock: sets the timer for `delay`, if any.
    void arm(std::optional<std::chrono::milliseconds> delay);

    size_t m_part_size;
    Timer m_timer;
    Clock m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, Kept, std::less<>> m_kept;
    uint64_t m_serial = 0;
    bool m_timer_pending = false;
};

// The largest body a call may carry, in bytes; both carriers refuse a larger one before reading
// it. It fits the largest real argument, a long list of CFDI records.
inline constexpr size_t kMaxCallBody = size_t{512} << 20;

}  // namespace dorvex
