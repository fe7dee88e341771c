#include "bridge/test_host.h"

namespace dorvex {

Status TestPlatform::queue(const std::string& op, const Json& answer) {
    if (op == "dialog|confirm") {
        if (!answer.is_boolean()) return fail("a confirm answer is true or false");
    } else if (op == "dialog|open" || op == "dialog|save") {
        if (!answer.is_string() && !answer.is_null()) return fail("a dialog answer is a path text or null");
    } else {
        return fail("no queued answers for " + op);
    }
    m_answers[op].push_back(answer);
    return ok_status();
}

Json TestPlatform::next(const std::string& op) {
    auto& q = m_answers[op];
    if (q.empty()) return nullptr;
    Json a = std::move(q.front());
    q.pop_front();
    return a;
}

void TestPlatform::confirm(const std::string&, std::function<void(bool)> answer) {
    Json a = next("dialog|confirm");
    answer(a.is_boolean() && a.get<bool>());
}

void TestPlatform::open_dialog(const OpenDialog&, PathAnswer answer) {
    Json a = next("dialog|open");
    answer(a.is_string() ? std::optional<std::string>(a.get<std::string>()) : std::nullopt);
}

void TestPlatform::save_dialog(const SaveDialog&, PathAnswer answer) {
    Json a = next("dialog|save");
    answer(a.is_string() ? std::optional<std::string>(a.get<std::string>()) : std::nullopt);
}

TestHost::TestHost(const ScopeFolders& folders, UpdateService* updater)
    : m_access(app_manifest(), app_manifest().window.label, folders),
      m_core(app_manifest(), m_access, m_platform, updater) {}

bool TestHost::handle(std::string_view op, std::string_view body, const CommandDispatcher::Reply& reply) {
    return handle_with_events(op, body, reply, nullptr);
}

bool TestHost::handle_with_events(std::string_view op, std::string_view body, const CommandDispatcher::Reply& reply,
                                  const EventSink& events) {
    Json args = parse_json(body.empty() ? std::string_view("{}") : body);
    if (args.is_discarded()) args = nullptr;
    if (args.is_object() && args.contains("data") && args["data"].is_string())
        args["data"] = std::to_string(args["data"].get<std::string>().size()) + " base64 characters";
    size_t index;
    {
        std::lock_guard lock(m_calls_mutex);
        index = m_calls.size();
        m_calls.push_back(Json{{"op", std::string(op)}, {"args", args}, {"ok", nullptr}, {"answer", nullptr}});
    }
    // Update answers come from the update worker thread, hence the lock.
    bool handled = m_core.handle_with_events(
        op, body,
        [this, index, reply](bool ok, std::string json) {
            {
                std::lock_guard lock(m_calls_mutex);
                if (index < m_calls.size()) {
                    m_calls[index]["ok"] = ok;
                    m_calls[index]["answer"] = parse_json(json);
                }
            }
            reply(ok, std::move(json));
        },
        events);
    if (!handled) {
        std::lock_guard lock(m_calls_mutex);
        m_calls[index]["ok"] = false;
        m_calls[index]["answer"] = command_not_found(op);
    }
    return handled;
}

}  // namespace dorvex
