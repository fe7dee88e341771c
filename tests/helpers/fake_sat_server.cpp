// dorvex-fake-sat: the tests' fake SAT (fake_sat.h) as a process of its own, for browser tests
// that run dorvex-test-bridge against it. Never installed.
//
//   dorvex-fake-sat SCRIPT.json
//
// SCRIPT is a JSON list of answers, queued in order under their key (SOAPAction or path; the
// last answer of a key is repeated):
//   {"key": K, "status": 200, "body": TEXT}
//   {"key": K, "status": 200, "bodyFile": PATH}
//   {"key": K, "package": [{"name": "A.xml", "file": PATH}, ...]}   a 5000 answer carrying a
//                                                                     ZIP of those files
// Prints one line {"base": "https://127.0.0.1:PORT", "ca": CA_PEM} when ready. Reads commands
// on standard input, one per line: "requests" prints the requests so far as one JSON line
// ([{"target", "action", "body"}]); end of input stops the server.
#include <iostream>
#include <string>

#include "../test_support.h"
#include "fake_sat.h"
#include "zip_builder.h"

namespace dorvex::testing {
namespace {

std::string text_of(const Json& v, const char* key) {
    return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : std::string();
}

int run(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: dorvex-fake-sat SCRIPT.json\n";
        return 2;
    }
    Json script = parse_json(read_file(argv[1]));
    if (!script.is_array()) {
        std::cerr << "dorvex-fake-sat: the script must be a JSON list\n";
        return 2;
    }
    FakeSat sat;
    for (const auto& a : script) {
        FakeAnswer answer;
        if (a.contains("status")) answer.status = a["status"].get<int>();
        if (a.contains("package")) {
            std::vector<ZipMember> members;
            for (const auto& f : a["package"])
                members.push_back({text_of(f, "name"), read_file(text_of(f, "file")), ZipMethod::Deflate});
            answer.body = package_answer(build_zip(members));
        } else if (a.contains("bodyFile")) {
            answer.body = read_file(text_of(a, "bodyFile"));
        } else {
            answer.body = text_of(a, "body");
        }
        sat.answer(text_of(a, "key"), std::move(answer));
    }
    std::cout << dump_json(Json{{"base", sat.base_url()}, {"ca", sat.endpoints().extra_ca_file}}) << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "requests") continue;
        Json out = Json::array();
        for (const auto& r : sat.requests())
            out.push_back({{"target", r.target}, {"action", r.header("SOAPAction").value_or("")}, {"body", r.body}});
        std::cout << dump_json(out) << std::endl;
    }
    return 0;
}

}  // namespace
}  // namespace dorvex::testing

int main(int argc, char** argv) { return dorvex::testing::run(argc, argv); }
