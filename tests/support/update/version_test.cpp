/*
 * Runs parse_semver and compare_semver over two tables: pairs with their expected order, and texts
 * that must not parse. The order table holds the result to exactly -1, 0 or 1, and the refusal
 * table also pins the Spanish error text, which repeats the input.
 */
#include "support/update/version.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(Version, ComparesBySemanticVersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.3.4", "1.3.3", 1},
        {"v1.4.0", "1.3.3", 1},
        {"1.3.3", "1.3.3", 0},
        {"v1.3.3", "1.3.3", 0},
        {"1.3.2", "1.3.3", -1},
        {"2.0.0", "1.99.99", 1},
        {"1.10.0", "1.9.0", 1},  // numbers, not text
        {"1.4.0-beta", "1.4.0", -1},
        {"1.4.0-beta", "1.3.3", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.3.3+build.7", "1.3.3", 0},  // build metadata takes no part
        {"1.3.3+a", "1.3.3+b", 0},
        {"1.3.4+20260101", "1.3.3", 1},
    };
    for (const auto& c : cases) {
        auto a = parse_semver(c.a);
        auto b = parse_semver(c.b);
        // Both sides must have parsed before they are dereferenced below.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare_semver(*a, *b), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the negated result, so 1 becomes -1 and 0 stays 0.
        EXPECT_EQ(compare_semver(*b, *a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
    for (const char* text :
         {"", "1", "1.3", "1.3.3.7", "01.3.3", "1.03.3", "1.3.x", "V1.3.3", " 1.3.3", "1.3.3-", "1.3.3-beta..1",
          "1.3.3-01", "1.3.3+", "1.3.3+a..b", "1.3.3-be_ta", "18446744073709551616.0.0", "garbage"}) {
        auto v = parse_semver(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error(), "Versión no válida: " + std::string(text));
    }
    // This is 2^64 - 1, the largest number accepted; one more is among the refused texts above.
    EXPECT_TRUE(parse_semver("18446744073709551615.0.0"));
}

}  // namespace
}  // namespace dorvex
