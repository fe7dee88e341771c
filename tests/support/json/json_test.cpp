// Writing JSON: a long list written on several threads is the same text as on one.
#include "support/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace dorvex {
namespace {

TEST(Json, ListsWrittenOnThreadsAreTheOneThreadText) {
    // Records as the commands answer them, with what the writer replaces: invalid UTF-8, NaN.
    auto element = [](size_t i) -> Json {
        if (i % 7 == 3) return Json::array({i, "x\xFFy", nullptr});
        return Json{{"uuid", std::to_string(i)}, {"total", i % 5 == 0 ? NAN : i * 1.5}, {"nombre", "Jos\xC3\xA9"}};
    };
    for (size_t n : {0u, 1u, 255u, 512u, 513u, 4099u}) {
        Json list = Json::array();
        for (size_t i = 0; i < n; ++i) list.push_back(element(i));
        std::string one = dump_json(list);
        for (unsigned threads : {0u, 1u, 2u, 3u, 8u, 64u})
            EXPECT_EQ(dump_json(list, threads), one) << n << " " << threads;
    }
    Json object{{"a", Json::array({1, 2})}};
    EXPECT_EQ(dump_json(object, 8), dump_json(object));
}

TEST(Json, ElementsLeftOutOfAListLeaveNoTrace) {
    // Left out: the first ones, runs of them, the last ones, or all.
    const std::function<bool(size_t, size_t)> kept[] = {
        [](size_t i, size_t) { return i >= 40; },
        [](size_t i, size_t) { return i % 3 == 1 || (i > 300 && i < 700); },
        [](size_t i, size_t n) { return i + 70 < n; },
        [](size_t, size_t) { return false; },
    };
    for (size_t n : {0u, 1u, 1000u, 4099u}) {
        for (const auto& keep : kept) {
            Json expected = Json::array();
            for (size_t i = 0; i < n; ++i)
                if (keep(i, n)) expected.push_back(i);
            for (unsigned threads : {1u, 3u, 8u}) {
                std::string text = json_list_text(n, threads, [&](size_t i, std::string& out, unsigned worker) {
                    EXPECT_LT(worker, threads);
                    if (keep(i, n)) out += std::to_string(i);
                });
                EXPECT_EQ(text, dump_json(expected)) << n << " elements, " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace dorvex
