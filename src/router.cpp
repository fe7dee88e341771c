#include "router.h"

namespace dorvex {

void Router::route(std::string_view name, std::string_view body, CommandDispatcher::Reply reply) {
    if (name.starts_with("plugin:")) {
        if (m_host && m_host->handle(name, body, reply)) return;
    } else if (m_dispatcher.handle(name, body, reply)) {
        return;
    }
    reply(false, dump_json(Json(command_not_found(name))));
}

void Router::route(std::string_view name, std::string_view body, CommandDispatcher::Reply reply,
                   HostServices::EventSink events) {
    if (!name.starts_with("plugin:")) return route(name, body, std::move(reply));
    if (m_host && m_host->handle_with_events(name, body, reply, events)) return;
    reply(false, dump_json(Json(command_not_found(name))));
}

}  // namespace dorvex
