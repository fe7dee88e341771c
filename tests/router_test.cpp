// The carriers' shared pieces: long answers handed out in parts.
#include "router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dorvex {
namespace {

// Follows the parts of `answer` as a carrier's client does; the texts of the parts in order.
std::vector<std::string> all_parts(AnswerParts& parts, std::string answer) {
    std::vector<std::string> out;
    AnswerParts::Part p = parts.first(std::move(answer));
    out.push_back(p.text);
    while (!p.next.empty()) {
        auto next = parts.next(p.next);
        if (!next) {
            ADD_FAILURE() << "part " << out.size() << " is gone";
            break;
        }
        p = std::move(*next);
        out.push_back(p.text);
    }
    return out;
}

std::string text_of(size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(AnswerParts, CutsALongAnswerIntoPartsThatJoinBackWhole) {
    struct Case {
        size_t size;
        size_t parts;
    };
    for (Case c : std::vector<Case>{{0, 1}, {1, 1}, {10, 1}, {11, 2}, {20, 2}, {21, 3}, {1000, 100}}) {
        AnswerParts parts(10);
        std::string answer = text_of(c.size);
        auto got = all_parts(parts, answer);
        EXPECT_EQ(got.size(), c.parts) << c.size;
        std::string joined;
        for (const auto& p : got) {
            EXPECT_LE(p.size(), 10u);
            joined += p;
        }
        EXPECT_EQ(joined, answer) << c.size;
    }
}

TEST(AnswerParts, AnIdGivesOnePartOnceAndUnknownIdsNothing) {
    AnswerParts parts(4);
    auto first = parts.first("abcdefghij");
    ASSERT_FALSE(first.next.empty());
    auto second = parts.next(first.next);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "efgh");
    EXPECT_FALSE(parts.next(first.next)) << "an id used once is forgotten";
    EXPECT_FALSE(parts.next(""));
    EXPECT_FALSE(parts.next("not-an-id"));
    EXPECT_NE(second->next, first.next);
    EXPECT_EQ(parts.next(second->next)->text, "ij");
}

TEST(AnswerParts, AnswersLeftHalfReadAreDroppedOldestFirst) {
    AnswerParts parts(2);
    std::vector<std::string> ids;
    for (size_t i = 0; i < AnswerParts::kMaxKept + 2; ++i) ids.push_back(parts.first(text_of(6)).next);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // The two oldest made room for the last two; the others still give their next part.
    EXPECT_FALSE(parts.next(ids[0]));
    EXPECT_FALSE(parts.next(ids[1]));
    for (size_t i = 2; i < ids.size(); ++i) EXPECT_EQ(parts.next(ids[i])->text, "cd") << i;
}

// A clock that moves only when the test moves it, and a timer that calls back when that clock
// reaches the time asked for.
struct FakeTime {
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint now{};
    std::vector<std::pair<TimePoint, std::function<void()>>> calls;

    AnswerParts::Timer timer() {
        return [this](std::chrono::milliseconds delay, std::function<void()> due) {
            calls.emplace_back(now + delay, std::move(due));
        };
    }
    AnswerParts::Clock clock() {
        return [this] { return now; };
    }
    // Moves the clock on by `by`, making each call that falls due on the way, in time order.
    void advance(std::chrono::steady_clock::duration by) {
        TimePoint to = now + by;
        for (;;) {
            auto it = std::min_element(calls.begin(), calls.end(),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
            if (it == calls.end() || it->first > to) break;
            now = std::max(now, it->first);
            auto due = std::move(it->second);
            calls.erase(it);
            due();
        }
        now = to;
    }
};

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(AnswerParts, AnAnswerLeftUnreadIsDroppedWhenItsTimeIsUpWithNoFurtherCall) {
    FakeTime t;
    AnswerParts parts(2, t.timer(), t.clock());
    std::string a = parts.first(text_of(6)).next;
    t.advance(seconds(30));
    std::string b = parts.first(text_of(6)).next;
    EXPECT_EQ(parts.kept(), 2u);
    // Each is held for two minutes from when its last part went out, and not a moment longer.
    t.advance(AnswerParts::kKeptFor - seconds(30) - milliseconds(1));
    EXPECT_EQ(parts.kept(), 2u);
    t.advance(milliseconds(1));
    EXPECT_EQ(parts.kept(), 1u) << "the first answer is dropped at two minutes";
    t.advance(seconds(30));
    EXPECT_EQ(parts.kept(), 0u) << "the second answer is dropped at two minutes";
    EXPECT_TRUE(t.calls.empty()) << "nothing held, no timer left set";
    EXPECT_FALSE(parts.next(a));
    EXPECT_FALSE(parts.next(b));
}

TEST(AnswerParts, EachPartReadGivesTheRestTwoMinutesMore) {
    FakeTime t;
    AnswerParts parts(2, t.timer(), t.clock());
    std::string id = parts.first(text_of(6)).next;
    t.advance(seconds(90));
    auto second = parts.next(id);
    ASSERT_TRUE(second);
    t.advance(seconds(90));
    EXPECT_EQ(parts.kept(), 1u) << "three minutes after the first part, 90 s after the second";
    auto third = parts.next(second->next);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->text, "ef");
    EXPECT_TRUE(third->next.empty());
    EXPECT_EQ(parts.kept(), 0u);
    t.advance(AnswerParts::kKeptFor);
    EXPECT_TRUE(t.calls.empty());
}

TEST(AnswerParts, WithoutATimerAnIdWhoseTimeIsUpGivesNothing) {
    FakeTime t;
    AnswerParts parts(2, {}, t.clock());
    std::string late = parts.first(text_of(6)).next;
    std::string in_time = parts.first(text_of(6)).next;
    t.advance(AnswerParts::kKeptFor - milliseconds(1));
    EXPECT_EQ(parts.next(in_time)->text, "cd");
    t.advance(milliseconds(1));
    EXPECT_FALSE(parts.next(late));
    EXPECT_EQ(parts.kept(), 1u) << "only the answer read a moment ago is held";
}

}  // namespace
}  // namespace dorvex
