// Base64: the standard alphabet with padding, and the strict decoder.
#include "support/text/base64.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (auto& v : vectors) {
        EXPECT_EQ(base64_encode(v[0]), v[1]);
        EXPECT_EQ(base64_decode(v[1]).value(), v[0]);
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecoderRefusesAnythingButTheCanonicalForm) {
    struct Case {
        const char* in;
        const char* error;
    } cases[] = {
        {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
        {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
        {"Zm9-", "Invalid symbol 45, offset 3."},
        {"Zm9vY", "Invalid input length."},
        {"Zg", "Invalid input length."},
        {"Z===", "Invalid padding."},
        {"Zg==Zg==", "Invalid padding."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error(), c.error) << c.in;
    }
}

}  // namespace
}  // namespace dorvex
