// Strict Base64 decoding of SAT packages.
#include <gtest/gtest.h>

#include <optional>

#include "support/text/base64.h"

namespace dorvex {
namespace {

TEST(Base64Decode, DecodesCanonicalText) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.in);
        ASSERT_TRUE(r) << c.in << ": " << r.error();
        EXPECT_EQ(*r, c.out) << c.in;
    }
}

TEST(Base64Decode, RefusesEverythingElseWithADescription) {
    struct Case {
        std::string in;
        const char* error;
    };
    const Case cases[] = {
        {"Q\nQ==", "Invalid symbol 10, offset 1."},
        {" QQ==", "Invalid symbol 32, offset 0."},
        {"QQ==\n", "Invalid padding."},
        {"QU-D", "Invalid symbol 45, offset 2."},
        {"QU_D", "Invalid symbol 95, offset 2."},
        {"QQ==QQ==", "Invalid padding."},
        {"Q===", "Invalid padding."},
        {"=QQQ", "Invalid padding."},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUJ=", "Invalid last symbol 74, offset 2."},
        {"QQ", "Invalid input length."},
        {"QUJ", "Invalid input length."},
        {"Q", "Invalid input length."},
        {"QQ=", "Invalid input length."},
        {"QUJDR===", "Invalid padding."},
        {std::string("QQ\0=", 4), "Invalid symbol 0, offset 2."},
        {"\xc3\xb1QQQ", "Invalid symbol 195, offset 0."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error(), c.error) << c.in;
    }
}

// The page's file data: padding may be left out; anything that is not Base64 is still refused.
TEST(Base64Decode, LenientFormTable) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {{"", ""},
                 {"aG9sYQ==", "hola"},
                 {"aG9sYQ", "hola"},
                 {"AP8B", std::string("\x00\xff\x01", 3)},
                 {"a", std::nullopt},
                 {"a b=", std::nullopt},
                 {"_-", std::nullopt}};
    for (const auto& c : cases) {
        auto r = base64_decode(c.in, Base64Form::Lenient);
        EXPECT_EQ(r ? std::optional<std::string>(*r) : std::nullopt, c.out) << c.in;
    }
}

TEST(Base64Decode, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // Encoded with the openssl CLI: `head -c 256 bytes | base64 -w0`.
    const char* enc =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9Q"
        "UVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6Ch"
        "oqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy"
        "8/T19vf4+fr7/P3+/w==";
    auto r = base64_decode(enc);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, all);
}

}  // namespace
}  // namespace dorvex
