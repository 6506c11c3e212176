// The buffer helpers: copies to and from a buffer at an offset, and the reader that hands out its bytes.
#include <gtest/gtest.h>

#include <string>

#include "MiscUtils.h"

namespace {

// Capacity and length are set apart, so a test can tell the room in the buffer from the bytes that
// are valid in it.
rt::ComPtr<IBuffer> bufferOf(const std::string &bytes, std::uint32_t capacity) {
    rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(capacity);
    winrtsock::CopyToBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), b.get(), 0);
    b->put_Length(static_cast<std::uint32_t>(bytes.size()));
    return b;
}

TEST(MiscUtils, CopiesLandAtTheirOffset) {
    rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(8);
    winrtsock::CopyToBuffer("abcdefgh", 8, b.get(), 0);
    // Offset 3 puts X and Y over d and e and leaves the rest. The second copy out starts at 4, in
    // the middle of that change, and so gives "Yfg".
    winrtsock::CopyToBuffer("XY", 2, b.get(), 3);
    char out[8];
    winrtsock::CopyFromBuffer(out, 8, b.get(), 0);
    EXPECT_EQ(std::string(out, 8), "abcXYfgh");
    winrtsock::CopyFromBuffer(out, 3, b.get(), 4);
    EXPECT_EQ(std::string(out, 3), "Yfg");
    EXPECT_EQ(winrtsock::GetBufferBytes(b.get()), storage::bufferBytes(b.get()));
}

#ifndef NDEBUG
TEST(MiscUtilsDeathTest, ACopyLargerThanTheBufferStopsWithTheChecksText) {
    // This style runs the test binary again for the dying statement instead of continuing in a
    // bare fork. The expected texts come from assertions, which NDEBUG removes, hence the guard
    // around the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(4);
    char bytes[8] = {};
    EXPECT_DEATH(winrtsock::CopyToBuffer(bytes, 8, b.get(), 0), "copyByteCount <= bufferLen");
    EXPECT_DEATH(winrtsock::CopyFromBuffer(bytes, 8, b.get(), 0), "copyByteCount <= buffer->Capacity");
}
#endif

struct ReadCase {
    std::uint32_t ask;
    const char *gives;
};

TEST(BufferReader, HandsOutTheValidBytesInOrder) {
    rt::ComPtr<IBuffer> b = bufferOf("hello world", 64);
    winrtsock::BufferReader reader;
    EXPECT_FALSE(reader.HasBuffer());
    EXPECT_EQ(reader.Remaining(), 0u);
    reader.Attach(b.get());
    EXPECT_TRUE(reader.HasBuffer());
    EXPECT_EQ(reader.Remaining(), 11u) << "the length, not the capacity";
    // The rows share one reader, so their order matters. Asking for 0 takes nothing, 5 and 1 leave
    // five bytes, 100 is cut to those five, and the last row finds none.
    const ReadCase reads[] = {{0, ""}, {5, "hello"}, {1, " "}, {100, "world"}, {3, ""}};
    for (const ReadCase &r : reads) {
        char out[128] = {};
        const std::uint32_t n = reader.Read(out, r.ask);
        EXPECT_EQ(std::string(out, n), r.gives) << r.ask;
    }
    EXPECT_EQ(reader.Remaining(), 0u);
    reader.Reset();
    EXPECT_FALSE(reader.HasBuffer());
    char out[4];
    EXPECT_EQ(reader.Read(out, 4), 0u);
}

} // namespace
