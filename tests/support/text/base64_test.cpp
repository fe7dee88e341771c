// Base64: the standard alphabet with padding; the strict decoder of SAT packages and the
// lenient form of the page's data.
#include "support/text/base64.h"

#include <gtest/gtest.h>

#include <optional>

namespace dorvex {
namespace {

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (auto& v : vectors) {
        EXPECT_EQ(base64_encode(v[0]), v[1]);
        auto r = base64_decode(v[1]);
        ASSERT_TRUE(r) << v[1] << ": " << r.error();
        EXPECT_EQ(*r, v[0]);
    }
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64_decode("+/+/").value(), "\xfb\xff\xbf");
    EXPECT_EQ(base64_decode("AAAA").value(), std::string(3, '\0'));
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // Encoded with the openssl CLI: `head -c 256 bytes | base64 -w0`.
    const char* enc =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9Q"
        "UVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6Ch"
        "oqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy"
        "8/T19vf4+fr7/P3+/w==";
    EXPECT_EQ(base64_encode(all), enc);
    auto r = base64_decode(enc);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, all);
}

TEST(Base64, DecoderRefusesAnythingButTheCanonicalFormWithADescription) {
    struct Case {
        std::string in;
        const char* error;
    };
    const Case cases[] = {
        {"Q\nQ==", "Invalid symbol 10, offset 1."},
        {" QQ==", "Invalid symbol 32, offset 0."},
        {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
        {"QQ==\n", "Invalid padding."},
        {"QU-D", "Invalid symbol 45, offset 2."},
        {"QU_D", "Invalid symbol 95, offset 2."},
        {std::string("QQ\0=", 4), "Invalid symbol 0, offset 2."},
        {"\xc3\xb1QQQ", "Invalid symbol 195, offset 0."},
        {"QQ==QQ==", "Invalid padding."},
        {"Q===", "Invalid padding."},
        {"=QQQ", "Invalid padding."},
        {"QUJDR===", "Invalid padding."},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUJ=", "Invalid last symbol 74, offset 2."},
        {"Q", "Invalid input length."},
        {"QQ", "Invalid input length."},
        {"QQ=", "Invalid input length."},
        {"QUJ", "Invalid input length."},
        {"Zm9vY", "Invalid input length."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error(), c.error) << c.in;
    }
}

// The page's file data: padding may be left out; anything that is not Base64 is still refused.
TEST(Base64, LenientFormTable) {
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

}  // namespace
}  // namespace dorvex
