#include "dispatcher.h"

#include <openssl/crypto.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <algorithm>
#include <exception>
#include <thread>

namespace dorvex {

namespace {
std::string outer(std::string_view key, std::string_view command, std::string_view inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}
}  // namespace

Error Args::invalid(std::string_view key, std::string_view message) const {
    return fail(outer(key, m_command, message));
}

Result<const Json*> Args::value(std::string_view key) const {
    if (!m_object)
        return invalid(key, "command " + std::string(m_command) + " expected a value for key " + std::string(key) +
                                " but the IPC call used a bytes payload");
    auto it = m_object->find(std::string(key));
    if (it == m_object->end())
        return invalid(key, "command " + std::string(m_command) + " missing required key " + std::string(key));
    return &*it;
}

Result<std::string> Args::text(std::string_view key) const {
    auto v = value(key);
    if (!v) return v.take_error();
    if (!(*v)->is_string()) return invalid(key, "invalid type: " + describe_json(**v) + ", expected a string");
    return (*v)->get<std::string>();
}

Result<uint32_t> Args::u32(std::string_view key) const {
    auto v = value(key);
    if (!v) return v.take_error();
    const Json& j = **v;
    if (j.is_number_unsigned()) {
        uint64_t n = j.get<uint64_t>();
        if (n <= 0xFFFFFFFFull) return static_cast<uint32_t>(n);
        return invalid(key, "invalid value: " + describe_json(j) + ", expected u32");
    }
    if (j.is_number_integer()) return invalid(key, "invalid value: " + describe_json(j) + ", expected u32");
    return invalid(key, "invalid type: " + describe_json(j) + ", expected u32");
}

Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
    auto v = value(key);
    if (!v) return v.take_error();
    const Json& j = **v;
    if (!j.is_array()) return invalid(key, "invalid type: " + describe_json(j) + ", expected a sequence");
    std::vector<std::string> out;
    out.reserve(j.size());
    for (const auto& e : j) {
        if (!e.is_string()) return invalid(key, "invalid type: " + describe_json(e) + ", expected a string");
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const CommandEntry* find_command(std::string_view name) {
    for (const auto& e : command_table())
        if (e.name == name) return &e;
    return nullptr;
}

CommandDispatcher::CommandDispatcher(AppState& state, AppHandle app) : m_state(state), m_app(std::move(app)) {}

CommandDispatcher::~CommandDispatcher() {
    if (m_pool) m_pool->join();
}

namespace {
// Arguments may carry the e.firma password and the SAT token: wipe every copy the dispatcher
// made once the command has ended.
void wipe_text(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

void wipe_strings(Json& j) {
    if (j.is_string()) wipe_text(j.get_ref<std::string&>());
    else if (j.is_structured())
        for (auto& e : j) wipe_strings(e);
}
}  // namespace

void CommandDispatcher::run_entry(const CommandEntry& entry, std::string& body, const Reply& reply) {
    struct Wipe {
        std::string& body;
        Json& parsed;
        ~Wipe() {
            wipe_text(body);
            wipe_strings(parsed);
        }
    };
    Json parsed = parse_json(body.empty() ? std::string_view("{}") : std::string_view(body));
    Wipe wipe{body, parsed};
    const Json* object = parsed.is_discarded() ? nullptr : &parsed;
    // A JSON value that is not an object has no keys: it is refused like a missing key.
    static const Json empty = Json::object();
    if (object && !object->is_object()) object = &empty;
    Args args(entry.name, object);
    CommandContext ctx{m_state, m_app, args};
    try {
        Result<Json> r = entry.run(ctx);
        if (r) reply(true, dump_json(*r));
        else reply(false, dump_json(Json(r.error())));
    } catch (const std::exception& e) {
        // The DbLock of the command, if held, has already set the poisoned mark.
        reply(false, dump_json(Json(std::string("Error interno: ") + e.what())));
    } catch (...) {
        reply(false, dump_json(Json("Error interno")));
    }
}

bool CommandDispatcher::handle(std::string_view name, std::string_view body, Reply reply) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return false;
    if (entry->mode == RunMode::Sync) {
        std::string copy(body);
        run_entry(*entry, copy, reply);
        return true;
    }
    std::call_once(m_pool_once, [this] {
        m_pool = std::make_unique<asio::thread_pool>(std::max(4u, std::thread::hardware_concurrency()));
    });
    asio::post(*m_pool, [this, entry, body = std::string(body), reply = std::move(reply)]() mutable {
        run_entry(*entry, body, reply);
    });
    return true;
}

}  // namespace dorvex
