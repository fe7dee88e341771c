// The one reply shape of every call from the page, and the interface of the host services
// (dialogs, file writing, links, application info, relaunch) that the router hands
// "plugin:…" names to.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dorvex {

// Called with ok=true and the result as JSON text, or ok=false and the error text as a JSON
// string. Called exactly once per call, maybe from a worker thread.
using Reply = std::function<void(bool ok, std::string json)>;

class HostServices {
public:
    virtual ~HostServices() = default;
    // Returns false when `op` is not a host operation; otherwise answers through `reply`
    // (possibly later, from the main loop).
    virtual bool handle(std::string_view op, std::string_view body, const Reply& reply) = 0;

    // Receives, in order and before the answer, the progress events of an operation that sends
    // them (the update's download and install); may be called from a worker thread.
    using EventSink = std::function<void(std::string json)>;
    // As handle(), with a sink for the operation's events; hosts without such operations keep
    // this default, which drops them.
    virtual bool handle_with_events(std::string_view op, std::string_view body, const Reply& reply,
                                    const EventSink& events) {
        (void)events;
        return handle(op, body, reply);
    }
};

}  // namespace dorvex
