// The command dispatcher: matches a command name against the one command table, decodes the
// arguments by the dispatcher's rules and runs the command, synchronously on the calling thread
// or as a task on the worker pool. Arguments are never logged: some carry the e.firma password
// and the SAT token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "support/json/json.h"
#include "support/result.h"

namespace asio { class thread_pool; }

namespace dorvex {

enum class RunMode { Sync, Async };

// Overwrites a text that held a secret before its memory is released.
void wipe_text(std::string& s);

// Decodes one command's arguments; each failure is the dispatcher's English text naming the
// key and the command, e.g. "invalid args `key` for command `get_config`: command get_config
// missing required key key".
class Args {
public:
    // `object` is the parsed arguments object, or nullptr when the call carried a raw byte payload.
    Args(std::string_view command, const Json* object)
        : m_command(command), m_object(object), m_parsed(true), m_raw_payload(object == nullptr) {}
    // Arguments as the request carried them: the JSON text is parsed when an argument is first
    // read, so a command may instead read a large list one element at a time (each_in_list).
    // `body` must outlive the Args.
    static Args from_body(std::string_view command, std::string_view body);
    Args(Args&&) = default;
    // Wipes the parsed arguments: they may carry the e.firma password and the SAT token.
    ~Args();

    Result<std::string> text(std::string_view key) const;
    Result<uint32_t> u32(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    // The value under `key` for a record decoder: fails when the key is absent.
    Result<const Json*> value(std::string_view key) const;
    // The outer text around a decoder's own message.
    Error invalid(std::string_view key, std::string_view message) const;

    // Decodes a record (or list of records) with `decode`, which answers Result<T> and whose
    // failure message is wrapped in the argument text. null is refused like a wrong type.
    template <class T, class Decode>
    Result<T> record(std::string_view key, Decode decode) const {
        auto v = value(key);
        if (!v) return v.take_error();
        Result<T> r = decode(**v);
        if (!r) return invalid(key, r.error());
        return r;
    }

    // Reads the list under `key` element by element as the text is parsed, handing each element
    // to `on_element`, so the whole list is never held as JSON. Refusals are those of record():
    // a value that is not a list, or the first element that `on_element` refuses.
    Status each_in_list(std::string_view key, const std::function<Status(const Json&)>& on_element) const;

    std::string_view command() const { return m_command; }

private:
    Args(std::string_view command, std::string_view body) : m_command(command), m_body(body) {}
    // The arguments object; nullptr for a raw byte payload.
    const Json* object() const;

    std::string_view m_command;
    const Json* m_object = nullptr;  // given by the caller
    std::string_view m_body;         // or parsed from this text on first use
    mutable Json m_storage;
    mutable bool m_parsed = false;
    bool m_raw_payload = false;
};

struct CommandContext {
    AppState& state;
    const AppHandle& app;
    const Args& args;
};

using CommandFn = Result<Json> (*)(const CommandContext&);

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    CommandFn run;
};

// Every command of the core, in one table.
std::span<const CommandEntry> command_table();

// The refusal of an unknown name, as the shell words it.
std::string command_not_found(std::string_view name);

class CommandDispatcher {
public:
    // Called with ok=true and the result as JSON text, or ok=false and the error text as a JSON
    // string. For asynchronous commands it is called on a worker thread.
    using Reply = std::function<void(bool ok, std::string json)>;

    CommandDispatcher(AppState& state, AppHandle app);
    ~CommandDispatcher();

    // Returns false (and does not call `reply`) when `name` is not a command. `body` is the
    // arguments object as JSON text; text that is not JSON counts as a raw byte payload.
    bool handle(std::string_view name, std::string_view body, Reply reply);

private:
    void run_entry(const CommandEntry& entry, std::string_view body, const Reply& reply);
    AppState& m_state;
    AppHandle m_app;
    std::once_flag m_pool_once;
    std::unique_ptr<asio::thread_pool> m_pool;
};

// Looks `name` up in the table; nullptr when absent. Matching is exact and case-sensitive.
const CommandEntry* find_command(std::string_view name);

}  // namespace dorvex
