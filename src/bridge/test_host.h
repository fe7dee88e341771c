// The test bridge's host: the real host rules (access list, dialog rule, path resolution,
// file writing) over a platform whose dialogs answer from queues that tests fill, and a
// record of every host call for tests to read. Runs on the bridge's one loop thread.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "router.h"
#include "support/host/host_services.h"
#include "support/json/json.h"

namespace dorvex {

class TestPlatform final : public HostPlatform {
public:
    // Queues the answer of the next dialog of `op` ("dialog|open", "dialog|save": a path text
    // or null; "dialog|confirm": a boolean). Fails with a text for any other op or answer.
    Status queue(const std::string& op, const Json& answer);
    void clear() { m_answers.clear(); }

    void message(const std::string&) override {}
    void confirm(const std::string& text, std::function<void(bool)> answer) override;
    void open_dialog(const OpenDialog& dialog, PathAnswer answer) override;
    void save_dialog(const SaveDialog& dialog, PathAnswer answer) override;
    void open_url(const std::string&) override {}
    Status relaunch() override { return ok_status(); }

private:
    Json next(const std::string& op);
    std::map<std::string, std::deque<Json>> m_answers;
};

class TestHost final : public HostServices {
public:
    // `updater`, when given, answers the self-update operations for real.
    explicit TestHost(const ScopeFolders& folders, UpdateService* updater = nullptr);
    bool handle(std::string_view op, std::string_view body, const CommandDispatcher::Reply& reply) override;
    bool handle_with_events(std::string_view op, std::string_view body, const CommandDispatcher::Reply& reply,
                            const EventSink& events) override;

    TestPlatform& platform() { return m_platform; }
    // Every host call so far: {"op", "args", "ok", "answer"}; written file contents are given
    // as their size only. Update answers arrive from the update worker, hence the lock.
    Json calls() const {
        std::lock_guard lock(m_calls_mutex);
        return m_calls;
    }
    void clear_calls() {
        std::lock_guard lock(m_calls_mutex);
        m_calls = Json::array();
    }

private:
    TestPlatform m_platform;
    AccessList m_access;
    HostServiceCore m_core;
    mutable std::mutex m_calls_mutex;
    Json m_calls = Json::array();
};

}  // namespace dorvex
