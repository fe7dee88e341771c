// Validation of UTF-8 text.
#include "support/text/utf8_describe.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(Utf8Describe, DescribesTheFirstInvalidSequence) {
    EXPECT_EQ(utf8_error("plain \xc3\xb1 \xf0\x9f\x98\x80"), std::nullopt);
    EXPECT_EQ(utf8_error("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(utf8_error("a\xc0\x80"), "invalid utf-8 sequence of 1 bytes from index 1");
    EXPECT_EQ(utf8_error("a\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 1");
    EXPECT_EQ(utf8_error("a\xe2\x82x"), "invalid utf-8 sequence of 2 bytes from index 1");
    EXPECT_EQ(utf8_error("abc\xe2\x82"), "incomplete utf-8 byte sequence from index 3");
}

}  // namespace
}  // namespace dorvex
