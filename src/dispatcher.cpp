#include "dispatcher.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <new>
#include <thread>

#include "support/crypto/wipe.h"

namespace dorvex {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const CommandEntry* find_command(std::string_view name) {
    for (const auto& e : command_table())
        if (e.name == name) return &e;
    return nullptr;
}

CommandDispatcher::CommandDispatcher(AppState& state, AppHandle app, SyncCommands sync)
    : m_state(state), m_app(std::move(app)), m_sync(sync) {}

CommandDispatcher::~CommandDispatcher() {
    if (m_serial) m_serial->join();
    if (m_pool) m_pool->join();
}

void CommandDispatcher::run_entry(const CommandEntry& entry, std::string_view body, const Reply& reply) {
    // Parsed when the command first reads an argument.
    Args args = Args::from_body(entry.name, body);
    CommandContext ctx{m_state, m_app, args};
    try {
        auto answer = [&]() -> Result<std::string> {
            if (entry.run_text) return entry.run_text(ctx);
            Result<Json> r = entry.run(ctx);
            if (!r) return r.take_error();
            return dump_json(*r, std::thread::hardware_concurrency());
        };
        (void)take_store_changed();
        Result<std::string> r = answer();
        // What was read from a store that changed under it may mix two states of the file, and
        // so may the engine's failure.
        if (take_store_changed()) r = fail(kStoreChangedWhileRead);
        if (r)
            reply(true, std::move(*r));
        else
            reply(false, dump_json(Json(r.error())));
    } catch (const std::exception& e) {
        // The DbLock of the command, if held, has already rolled back or set the poisoned mark.
        reply(false, dump_json(Json(std::string("Error interno: ") + e.what())));
    } catch (...) {
        reply(false, dump_json(Json("Error interno")));
    }
}

bool CommandDispatcher::handle(std::string_view name, std::string_view body, Reply reply) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return false;
    if (entry->mode == RunMode::Sync && m_sync == SyncCommands::OnCaller) {
        run_entry(*entry, body, reply);
        return true;
    }
    asio::thread_pool* runner;
    if (entry->mode == RunMode::Sync) {
        // One thread, and its queue is first in, first out.
        std::call_once(m_serial_once, [this] { m_serial = std::make_unique<asio::thread_pool>(1); });
        runner = m_serial.get();
    } else {
        std::call_once(m_pool_once, [this] {
            m_pool = std::make_unique<asio::thread_pool>(std::max(4u, std::thread::hardware_concurrency()));
        });
        runner = m_pool.get();
    }
    // The worker needs its own copy; a body that fits once may not fit twice.
    std::string copy;
    try {
        copy.assign(body);
    } catch (const std::bad_alloc&) {
        reply(false, dump_json(Json(kCallBodyNoMemory)));
        return true;
    }
    asio::post(*runner, [this, entry, body = std::move(copy), reply = std::move(reply)]() mutable {
        run_entry(*entry, body, reply);
        wipe_text(body);
    });
    return true;
}

}  // namespace dorvex
