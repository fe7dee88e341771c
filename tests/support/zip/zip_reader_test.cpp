// Reading one chosen ZIP entry from memory: the first accepted name in archive order, and a
// bound on the bytes inflated.
#include "support/zip/zip_reader.h"

#include <gtest/gtest.h>

#include "../../helpers/zip_builder.h"

namespace dorvex {
namespace {

using testing::ZipMethod;

TEST(ZipReader, ReadsTheFirstChosenEntryWithinTheBound) {
    const std::string zip = testing::build_zip(
        {{"a.pdf", "pdf"}, {"dir/año.csv", std::string(1000, 'x'), ZipMethod::Deflate}, {"b.csv", "second"}});
    auto ends_csv = [](std::string_view n) { return n.ends_with(".csv"); };
    // The content is exactly as long as the bound, so it is whole and not marked as cut. The name
    // keeps its folder, and b.csv, though also accepted, comes later and is not used.
    auto whole = read_first_zip_entry(zip, ends_csv, 1000);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_TRUE(*whole);
    EXPECT_EQ((*whole)->name, "dir/año.csv");
    EXPECT_EQ((*whole)->content, std::string(1000, 'x'));
    EXPECT_FALSE((*whole)->truncated);

    // One byte less gives the first 999 bytes and the mark, not an error.
    auto cut = read_first_zip_entry(zip, ends_csv, 999);
    ASSERT_TRUE(cut && *cut);
    EXPECT_EQ((*cut)->content.size(), 999u);
    EXPECT_TRUE((*cut)->truncated);

    // The result has two levels: the outer one fails on a bad archive, the inner one is empty when
    // no name is accepted.
    auto none = read_first_zip_entry(
        zip, [](std::string_view n) { return n.ends_with(".txt"); }, 1000);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    auto empty = read_first_zip_entry(testing::build_zip({}), ends_csv, 1000);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
    EXPECT_EQ(read_first_zip_entry("PK\x03\x04", ends_csv, 1000).error(), "Unrecognized archive format");
}

}  // namespace
}  // namespace dorvex
