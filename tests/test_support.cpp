#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dorvex::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "dorvex-test-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    m_path = p;
}

TempDir::~TempDir() {
    std::error_code ec;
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
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bool taken = m_dispatcher->handle(name, body, [promise](bool ok, std::string json) {
        Answer a;
        a.ok = ok;
        Json v = parse_json(json);
        if (ok) a.value = v;
        else a.error = v.is_string() ? v.get<std::string>() : json;
        promise->set_value(std::move(a));
    });
    if (!taken) {
        Answer a;
        a.taken = false;
        a.error = command_not_found(name);
        return a;
    }
    return future.get();
}

std::string run_command(const std::string& cmd, int* status) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int rc = pclose(f);
    if (status) *status = rc;
    else EXPECT_EQ(rc, 0) << "command failed: " << cmd << "\n" << out;
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path fixtures_dir() { return DORVEX_FIXTURES_DIR; }

}  // namespace dorvex::testing
