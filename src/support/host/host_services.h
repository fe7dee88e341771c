// The host services the page reaches as "plugin:<service>|<op>" over the same carrier as the
// commands: dialogs, writing a file the page built, opening a link, the application version
// and relaunch. Every call is checked against the window's access list before it runs; what
// is native (dialogs, launching a browser, restarting) is left to a `HostPlatform`, so the
// window and the test bridge share the rules.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/host/access.h"
#include "support/host/host_interface.h"
#include "support/host/manifest.h"
#include "support/host/update_service.h"

namespace dorvex {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct OpenDialog {
    std::string title;
    std::vector<DialogFilter> filters;
    bool directory = false;
    std::optional<std::string> default_path;  // the folder to start in
};

struct SaveDialog {
    std::string title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_path;  // the proposed name, or a path
};

// What a shell provides natively. Each answer callback is called once, on the event-loop
// thread; a cancelled dialog answers std::nullopt.
class HostPlatform {
public:
    using PathAnswer = std::function<void(std::optional<std::string>)>;
    virtual ~HostPlatform() = default;
    virtual void message(const std::string& text) = 0;
    virtual void confirm(const std::string& text, std::function<void(bool)> answer) = 0;
    virtual void open_dialog(const OpenDialog& dialog, PathAnswer answer) = 0;
    virtual void save_dialog(const SaveDialog& dialog, PathAnswer answer) = 0;
    // Opens a URL whose scheme the access list allows, without waiting.
    virtual void open_url(const std::string& url) = 0;
    // Starts a new instance and ends this one; fails with the system's text.
    virtual Status relaunch() = 0;
};

class HostServiceCore final : public HostServices {
public:
    // `updater`, when given, answers the self-update operations; without it they are not offered.
    HostServiceCore(const Manifest& manifest, AccessList& access, HostPlatform& platform,
                    UpdateService* updater = nullptr)
        : m_manifest(manifest), m_access(access), m_platform(platform), m_updater(updater) {}

    // Answers "plugin:…" names: a refusal for operations the list does not grant, false for a
    // granted operation this host does not offer (answered as not found by the router).
    bool handle(std::string_view op, std::string_view body, const Reply& reply) override;
    bool handle_with_events(std::string_view op, std::string_view body, const Reply& reply,
                            const EventSink& events) override;

private:
    const Manifest& m_manifest;
    AccessList& m_access;
    HostPlatform& m_platform;
    UpdateService* m_updater;
};

}  // namespace dorvex
