// The layer rules of the source tree, read from the files themselves: support is the ground
// floor (it includes nothing above it), commands reach SQLite and OpenSSL only through support
// and prepare no statements, and the window reaches neither directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace dorvex {
namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(DORVEX_SOURCE_DIR) / "src";

struct Line {
    std::string file;  // relative to src/
    int number;
    std::string text;
};

// Every line of every C++ file under src/`folder`.
std::vector<Line> lines_under(const std::string& folder) {
    std::vector<Line> out;
    for (const auto& e : fs::recursive_directory_iterator(kSrc / folder)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".in")) continue;
        std::ifstream in(e.path());
        std::string text;
        int n = 0;
        while (std::getline(in, text)) out.push_back({fs::relative(e.path(), kSrc).string(), ++n, text});
    }
    return out;
}

// "file:line: text" for every line of `lines` that matches `pattern`.
std::vector<std::string> offending(const std::vector<Line>& lines, const std::regex& pattern) {
    std::vector<std::string> out;
    for (const Line& l : lines)
        if (std::regex_search(l.text, pattern)) out.push_back(l.file + ":" + std::to_string(l.number) + ": " + l.text);
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += "\n  " + s;
    return out;
}

TEST(Layers, SupportIncludesNothingAboveIt) {
    auto lines = lines_under("support");
    ASSERT_GT(lines.size(), 1000u);
    // A quoted include must name another support header.
    auto bad = offending(lines, std::regex(R"(^\s*#\s*include\s*"(?!support/))"));
    EXPECT_TRUE(bad.empty()) << "support/ includes from above it:" << joined(bad);
}

TEST(Layers, CommandsReachSqliteAndOpensslThroughSupport) {
    auto lines = lines_under("commands");
    ASSERT_GT(lines.size(), 100u);
    auto bad = offending(lines, std::regex(R"(^\s*#\s*include\s*<(openssl/|sqlite3\.h))"));
    EXPECT_TRUE(bad.empty()) << "commands include OpenSSL or SQLite directly:" << joined(bad);
}

TEST(Layers, CommandsPrepareNoStatements) {
    // Statements and row reading live in each area's store under support/.
    auto bad = offending(lines_under("commands"),
                         std::regex(R"(\b(Statement|query_one|execute|exec_batch|sqlite3_[a-z_]+)\s*(::|\())"));
    EXPECT_TRUE(bad.empty()) << "commands prepare statements:" << joined(bad);
}

TEST(Layers, TheWindowHasNoSqlOrCryptography) {
    auto lines = lines_under("shell");
    ASSERT_GT(lines.size(), 100u);
    auto bad = offending(lines, std::regex(R"(^\s*#\s*include\s*(<(openssl/|sqlite3\.h)|"(commands|support/db)/))"));
    EXPECT_TRUE(bad.empty()) << "the window reaches past the router:" << joined(bad);
}

TEST(Layers, TheRulesCatchAnOffendingLine) {
    const std::vector<Line> sample = {{"support/x.cpp", 3, "#include \"dispatcher.h\""},
                                      {"support/x.cpp", 4, "#include \"support/json/json.h\""},
                                      {"support/x.cpp", 5, "#include <sqlite3.h>"}};
    EXPECT_EQ(offending(sample, std::regex(R"(^\s*#\s*include\s*"(?!support/))")),
              (std::vector<std::string>{"support/x.cpp:3: #include \"dispatcher.h\""}));
}

}  // namespace
}  // namespace dorvex
