// The window's reading of a call's body: its bound, and a stream that fails part way.
#include "shell/call_body.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../test_support.h"

namespace dorvex::shell {
namespace {

// A stream over a file of `size` zero bytes that takes no room on disk.
GInputStream* zeros(const testing::TempDir& dir, size_t size) {
    std::string path = (dir.path() / "body").string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    return g_unix_input_stream_new(fd, TRUE);
}

TEST(CallBody, TheLargestBodyIsReadAndOneByteMoreIsRefused) {
    testing::TempDir dir;
    for (size_t size : {kMaxCallBody, kMaxCallBody + 1}) {
        GInputStream* in = zeros(dir, size);
        CallBody body = read_call_body(in);
        g_object_unref(in);
        if (size == kMaxCallBody) {
            EXPECT_EQ(body.status, CallBody::Status::Read);
            EXPECT_EQ(body.text.size(), kMaxCallBody);
        } else {
            EXPECT_EQ(body.status, CallBody::Status::TooLarge);
            EXPECT_TRUE(body.text.empty());
        }
    }
}

TEST(CallBody, AStreamThatFailsRunsNothing) {
    GInputStream* small = g_memory_input_stream_new_from_data("{\"key\":\"x\"}", 11, nullptr);
    CallBody body = read_call_body(small);
    g_object_unref(small);
    EXPECT_EQ(body.status, CallBody::Status::Read);
    EXPECT_EQ(body.text, "{\"key\":\"x\"}");

    // Reading a folder fails at once.
    testing::TempDir dir;
    GInputStream* failing = g_unix_input_stream_new(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC), TRUE);
    body = read_call_body(failing);
    g_object_unref(failing);
    EXPECT_EQ(body.status, CallBody::Status::Failed);
    EXPECT_TRUE(body.text.empty());
}

}  // namespace
}  // namespace dorvex::shell
