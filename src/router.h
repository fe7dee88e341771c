// One entry for every call from the page, whatever carries it (the window's URI scheme or the
// test bridge's loopback HTTP): host operations ("plugin:…") go to the host services, every
// other name to the command dispatcher, and an unknown name is answered "Command {} not found".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dispatcher.h"

namespace dorvex {

// Host services of the shell (dialogs, file writing, links, application info, relaunch).
class HostServices {
public:
    virtual ~HostServices() = default;
    // Returns false when `op` is not a host operation; otherwise answers through `reply`
    // (possibly later, from the main loop).
    virtual bool handle(std::string_view op, std::string_view body, const CommandDispatcher::Reply& reply) = 0;

    // Receives, in order and before the answer, the progress events of an operation that sends
    // them (the update's download and install); may be called from a worker thread.
    using EventSink = std::function<void(std::string json)>;
    // As handle(), with a sink for the operation's events; hosts without such operations keep
    // this default, which drops them.
    virtual bool handle_with_events(std::string_view op, std::string_view body, const CommandDispatcher::Reply& reply,
                                    const EventSink& events) {
        (void)events;
        return handle(op, body, reply);
    }
};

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
    CommandDispatcher& m_dispatcher;
    HostServices* m_host;
};

}  // namespace dorvex
