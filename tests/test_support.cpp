/*
 * Gives the tests temporary folders, a way to run commands in this process or through a separate
 * bridge process over HTTP, and memory and mount helpers. In-process calls go through a dispatcher
 * and wait on a future; bridge calls go through libcurl to the address the bridge prints at start.
 * Both ways end in the same Answer, so a test can compare them. Most resources are tied to objects
 * whose destructors remove the folder, stop the process or undo the mount. The mount namespace is
 * entered once and lasts as long as the process.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dorvex::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "dorvex-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer. The pointer it returns is
    // into tmpl, and m_path takes its own copy before tmpl goes away.
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    m_path = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken its own rights away from the folder, and nothing in it could then be
    // deleted. Errors go to ec because a destructor must not throw.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

CoreFixture::CoreFixture() {
    auto st = setup_step(m_dir.path());
    if (!st) throw std::runtime_error(st.error());
    m_state = std::move(*st);
    m_handle.data_dir = m_dir.path();
    m_handle.open_folder = [](const fs::path&) { return ok_status(); };
    m_dispatcher = std::make_unique<CommandDispatcher>(*m_state, m_handle);
}

Answer CoreFixture::call(const std::string& name, const Json& args) { return call_raw(name, dump_json(args)); }

Answer CoreFixture::call_raw(const std::string& name, const std::string& body) {
    // The dispatcher keeps its own copy of the handle: rebuild it so tests can swap launchers.
    m_dispatcher = std::make_unique<CommandDispatcher>(*m_state, m_handle);
    // The promise is shared because a promise cannot be copied, while the callback that holds it
    // may be, and may also run on another thread.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bool taken = m_dispatcher->handle(name, body, [promise](bool ok, std::string json) {
        Answer a;
        a.ok = ok;
        Json v = parse_json(json);
        if (ok)
            a.value = v;
        else
            a.error = v.is_string() ? v.get<std::string>() : json;
        promise->set_value(std::move(a));
    });
    // With no handler for the name no answer will come, so waiting on the future would block for
    // good.
    if (!taken) {
        Answer a;
        a.taken = false;
        a.error = command_not_found(name);
        return a;
    }
    // Blocks with no time limit until the callback has delivered the answer.
    return future.get();
}

std::string run_command(const std::string& cmd, int* status) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // This is a wait status, not an exit code: a command that exits with 1 gives 256. With a null
    // status pointer, anything but 0 fails the test.
    int rc = pclose(f);
    if (status)
        *status = rc;
    else
        EXPECT_EQ(rc, 0) << "command failed: " << cmd << "\n" << out;
    return out;
}

// Bytes are returned unchanged. A file that cannot be opened reads as an empty string, with no
// error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path fixtures_dir() {
    fs::path dir = DORVEX_FIXTURES_DIR;
    // Such a test must be named in DORVEX_FIXTURE_TESTS (CMakeLists.txt), which registers it disabled then.
    if (!fs::is_directory(dir / "sat-peer"))
        ADD_FAILURE() << "this test reads the public fixtures, which are not in " << dir.string()
                      << "; name it in DORVEX_FIXTURE_TESTS";
    return dir;
}

}  // namespace dorvex::testing

#include <curl/curl.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace dorvex::testing {

BridgeProcess::BridgeProcess(const fs::path& data_dir, const std::vector<std::string>& extra,
                             const BridgeOptions& options) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    // The bridge dies with this process even when a test crashes (setpriv's parent-death signal).
    std::vector<std::string> args;
    // unshare executes what follows in the same process, which setpriv then marks.
    if (options.ordinary_user) args = {"/usr/bin/unshare", "--user", "--map-user=1000", "--map-group=1000", "--"};
    args.insert(args.end(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--",
                             options.executable.empty() ? DORVEX_BRIDGE_PATH : options.executable, "--data-dir",
                             data_dir.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; both original descriptors are
    // then closed in the child.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (!options.stderr_file.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop below would never see the end of the
    // pipe if the bridge died before printing.
    close(out[1]);
    if (rc != 0) {
        // Keeps the destructor from signalling or waiting for a process that was not started.
        // posix_spawn returns the error number itself, so rc and not errno gives the text.
        m_pid = -1;
        close(out[0]);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
        return;
    }
    // The bridge prints its address once it listens.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    m_url = line;
    if (!m_url.starts_with("http://127.0.0.1:")) ADD_FAILURE() << "bridge did not start: " << line;
}

BridgeProcess::~BridgeProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        // Waits until the bridge is gone, so it leaves no zombie and no longer uses its data
        // folder when the test removes it.
        waitpid(m_pid, &status, 0);
    }
}

namespace {
size_t collect(char* p, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * n;
}

BridgeProcess::Response perform(const std::string& url, const std::string* body) {
    BridgeProcess::Response r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_slist* headers = nullptr;
    if (body) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl does not copy this buffer, so body has to outlive the transfer. The explicit
        // size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        char* ct = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct);
        // The string belongs to the curl handle, so it is copied before the cleanup.
        if (ct) r.content_type = ct;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return r;
}
}  // namespace

BridgeProcess::Response BridgeProcess::post(const std::string& path, const std::string& body) const {
    return perform(m_url + path, &body);
}

BridgeProcess::Response BridgeProcess::get(const std::string& path) const { return perform(m_url + path, nullptr); }

BridgeProcess::Response BridgeProcess::call(const std::string& name, const Json& args) const {
    char* esc = curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size()));
    // The path has no leading slash: it is appended directly to the printed address, which must
    // therefore end in one.
    std::string path = std::string("ipc/") + esc;
    curl_free(esc);
    return post(path, dump_json(args));
}

Answer BridgeProcess::command(const std::string& name, const Json& args) const {
    Response r = call(name, args);
    Answer a;
    // Status 0 means the transfer itself failed, so there is no body to parse.
    if (r.status == 0) {
        a.error = "bridge: no answer";
        return a;
    }
    Json v = parse_json(r.body);
    a.ok = r.status == 200;
    if (a.ok)
        a.value = v;
    else
        a.error = v.is_string() ? v.get<std::string>() : r.body;
    return a;
}

}  // namespace dorvex::testing

namespace dorvex::testing {

long peak_rss_kib(pid_t pid) {
    // A pid of 0 means this process. The number starts after the 6 characters of "VmHWM:"; stol
    // skips the blanks and stops at the unit. The result is -1 if the line is not found, as for a
    // process that has ended.
    std::ifstream in("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// Writing 5 there makes Linux reset the peak to the present size, so a later peak_rss_kib() covers
// only what happened since.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace dorvex::testing

namespace dorvex::testing {

namespace {

Status write_proc_file(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // The text may sit in the stream's buffer until now, so a refusal by the kernel shows only
    // after the close.
    out.close();
    if (!out) return fail(std::string(path) + ": " + std::strerror(errno));
    return ok_status();
}

// Once per process: later mounts stay in this namespace and end with it, even on a crash.
std::string enter_own_mount_namespace() {
    // The ids are read first: inside a new user namespace they would read as the overflow id until
    // the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root can make a mount namespace directly; another user needs a user namespace with it. Linux
    // refuses that in a process with several threads, so the first BindMount has to come before
    // any thread is started.
    if (::unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    // The order matters: an unprivileged process may write gid_map only after setgroups has been
    // denied.
    if (uid != 0) {
        // The same ids inside: files keep their owners, and this process holds every
        // capability in the namespace it made (what it starts does not).
        for (auto [file, text] : {std::pair{"/proc/self/setgroups", std::string("deny")},
                                  {"/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"},
                                  {"/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"}})
            if (auto r = write_proc_file(file, text); !r) return r.error();
    }
    // Without this, mounts made here could spread back to the namespace the process came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    return {};
}

}  // namespace

BindMount::BindMount(const fs::path& source, const fs::path& target) : m_target(target) {
    mount(source.c_str(), nullptr, MS_BIND, "mount --bind " + source.string());
}

BindMount::BindMount(Tmpfs, const fs::path& target) : m_target(target) { mount("tmpfs", "tmpfs", 0, "mount -t tmpfs"); }

void BindMount::mount(const char* source, const char* type, unsigned long flags, const std::string& what) {
    // A local static, so the first mount enters the namespace and later ones reuse the outcome. If
    // that failed, each later BindMount reports the same error and mounts nothing.
    static const std::string own_namespace = enter_own_mount_namespace();
    m_error = own_namespace;
    if (!m_error.empty()) return;
    if (::mount(source, m_target.c_str(), type, flags, nullptr) != 0)
        m_error = what + " " + m_target.string() + ": " + std::strerror(errno);
    m_made = m_error.empty();
}

BindMount::~BindMount() {
    // Detaches at once even if files are still open there, where a plain unmount would fail as
    // busy.
    if (m_made) ::umount2(m_target.c_str(), MNT_DETACH);
}

bool BindMount::set_read_only(bool read_only) {
    if (!m_made) return false;
    // In a user namespace the flags that the mount inherited cannot be dropped: they are kept.
    struct statvfs now {};
    if (::statvfs(m_target.c_str(), &now) != 0) {
        m_error = std::string("statvfs: ") + std::strerror(errno);
        return false;
    }
    // MS_BIND with MS_REMOUNT limits the change to this mount and leaves the underlying file
    // system as it was.
    unsigned long flags = MS_REMOUNT | MS_BIND | (read_only ? MS_RDONLY : 0);
    // The remount replaces the whole set of flags, so those in force are read back and passed
    // again; dropping a locked one would make the call fail.
    for (auto [kept, flag] : {std::pair{ST_NOSUID, MS_NOSUID},
                              {ST_NODEV, MS_NODEV},
                              {ST_NOEXEC, MS_NOEXEC},
                              {ST_NOATIME, MS_NOATIME},
                              {ST_NODIRATIME, MS_NODIRATIME},
                              {ST_RELATIME, MS_RELATIME}})
        if (now.f_flag & kept) flags |= flag;
    if (::mount(nullptr, m_target.c_str(), nullptr, flags, nullptr) == 0) return true;
    m_error = std::string("mount -o remount: ") + std::strerror(errno);
    return false;
}

}  // namespace dorvex::testing
