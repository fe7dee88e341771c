// Shared helpers for the core's tests: a scratch folder, a fresh AppState, and calling a
// command through the dispatcher the way the page does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "dispatcher.h"
#include "startup.h"

namespace dorvex::testing {

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What a command answered: ok with a JSON value, or the error text.
struct Answer {
    bool ok = false;
    Json value;         // the result when ok
    std::string error;  // the text when not ok
    bool taken = true;  // false when the name is not a command
};

// A data folder with a fresh database and a dispatcher over it.
class CoreFixture {
public:
    CoreFixture();
    // Calls `name` with `args` (a JSON object) and waits for the answer, also for async commands.
    Answer call(const std::string& name, const Json& args = Json::object());
    Answer call_raw(const std::string& name, const std::string& body);
    sqlite3* db() { return m_state->m_db.get(); }
    AppState& state() { return *m_state; }
    const std::filesystem::path& data_dir() const { return m_dir.path(); }
    AppHandle& handle() { return m_handle; }

private:
    TempDir m_dir;
    std::unique_ptr<AppState> m_state;
    AppHandle m_handle;
    std::unique_ptr<CommandDispatcher> m_dispatcher;
};

// Runs a shell command and returns its standard output; fails the test on a non-zero status.
std::string run_command(const std::string& cmd, int* status = nullptr);

// Reads a whole file.
std::string read_file(const std::filesystem::path& p);

// The public fixtures folder (DORVEX_FIXTURES_DIR, by default ../shared/fixtures beside the project).
std::filesystem::path fixtures_dir();

}  // namespace dorvex::testing

namespace dorvex::testing {

struct BridgeOptions {
    // The bridge to run; empty: the one of this build (DORVEX_BRIDGE_PATH).
    std::string executable;
    // Where its standard error goes; empty: this process's.
    std::filesystem::path stderr_file;
    // Runs it as an ordinary user, also when the tests run as root: in a user namespace of its
    // own, under a user id other than 0 there, so it holds no capability and file permissions
    // bind it. Its files stay this user's (the same ids outside), so it reaches whatever this
    // user's files it is given.
    bool ordinary_user = false;
};

// A running dorvex-test-bridge over a data folder; stopped when destroyed. The one way the tests
// start it (the browser tests start it from ui/e2e/harness.ts).
class BridgeProcess {
public:
    // Starts the bridge with `extra` arguments appended; fails the test when it does not print its URL.
    explicit BridgeProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra = {},
                           const BridgeOptions& options = {});
    ~BridgeProcess();
    const std::string& url() const { return m_url; }
    pid_t pid() const { return m_pid; }
    struct Response {
        long status = 0;
        std::string body;
        std::string content_type;
    };
    Response post(const std::string& path, const std::string& body) const;
    Response get(const std::string& path) const;
    // Calls a command the way the page does and returns the HTTP answer.
    Response call(const std::string& name, const Json& args = Json::object()) const;
    // The same call read as the page reads it: ok with the value (200), or the rejection text.
    Answer command(const std::string& name, const Json& args = Json::object()) const;

private:
    pid_t m_pid = -1;
    std::string m_url;
};

}  // namespace dorvex::testing

namespace dorvex::testing {

// The peak resident memory of process `pid` (0: this process) in KiB, from /proc.
long peak_rss_kib(pid_t pid = 0);
// Starts a new peak for this process, so that a test measures only what it does itself.
void reset_peak_rss();

}  // namespace dorvex::testing

namespace dorvex::testing {

// A bind mount of the folder `source` at the existing folder `target`, made in a mount namespace
// of this process's own (so none outlives the test) and undone when destroyed. As root that is
// all; an ordinary user enters a user namespace of its own first, keeping its user and group
// ids, which gives this process (not the programs it starts) the right to mount. The programs
// it starts see the mount. When the system refuses, `made()` is false and `error()` says why.
class BindMount {
public:
    BindMount(const std::filesystem::path& source, const std::filesystem::path& target);
    // A file system of its own, an empty tmpfs, mounted at `target` the same way.
    struct Tmpfs {};
    BindMount(Tmpfs, const std::filesystem::path& target);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool made() const { return m_made; }
    const std::string& error() const { return m_error; }
    // Makes the mount read-only or writable again; false with error() set when the system refuses.
    bool set_read_only(bool read_only);

private:
    void mount(const char* source, const char* type, unsigned long flags, const std::string& what);

    std::filesystem::path m_target;
    bool m_made = false;
    std::string m_error;
};

}  // namespace dorvex::testing
