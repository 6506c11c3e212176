/*
 * Checks a wrapper that passes UTF-8 buffers as integer addresses, with 0 standing for null. Text
 * is read from an address, returned as a new array, or copied into a caller's buffer of a given
 * size.
 */
#include "core/text/str_data_type_wrapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

TEST(ApiDataTypeWrapper, AddressesArePointerSized) {
    static_assert(sizeof(intptr_t) == sizeof(void *));
    // Addresses in a 64-bit process lie above 4 GiB; an int32 address would cut them.
    auto text = std::make_unique<char[]>(8);
    std::memcpy(text.get(), "caf\xC3\xA9", 6);
    EXPECT_EQ(apiDataTypeStringFromUtf8(reinterpret_cast<intptr_t>(text.get())), u"caf\u00e9");
    EXPECT_TRUE(apiDataTypeStringFromUtf8(0).empty());
    EXPECT_TRUE(apiDataTypeStringFromUtf8(reinterpret_cast<intptr_t>("\xFF")).empty());
}

TEST(ApiDataTypeWrapper, NewUtf8OwnsAnArrayOrIsZero) {
    EXPECT_EQ(apiDataTypeNewUtf8(rt::HString(u"").get()), 0);
    EXPECT_EQ(apiDataTypeNewUtf8(nullptr), 0);
    intptr_t address = apiDataTypeNewUtf8(rt::HString(u"\u00e9t\u00e9").get());
    ASSERT_NE(address, 0);
    char *array = reinterpret_cast<char *>(address);
    EXPECT_STREQ(array, "\xC3\xA9t\xC3\xA9");
    // The caller owns the array, so it is freed here with the array form of delete.
    delete[] array;
}

TEST(ApiDataTypeWrapper, CopyToUtf8) {
    char b[8];
    std::memset(b, 'X', sizeof b);
    apiDataTypeCopyToUtf8(reinterpret_cast<intptr_t>(b), 4, rt::HString(u"abcdef").get());
    // The explicit length 5 takes in the NUL and the first byte past size 4, which must still be
    // X.
    EXPECT_EQ(std::string(b, 5), std::string("abc\0X", 5));
    std::memset(b, 'X', sizeof b);
    apiDataTypeCopyToUtf8(reinterpret_cast<intptr_t>(b), 0, rt::HString(u"abcdef").get());
    EXPECT_EQ(b[0], 'X');
}

} // namespace
