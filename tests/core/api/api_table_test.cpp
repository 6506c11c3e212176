/*
 * Checks the table of 648 function pointers handed to applications, along with the fixed names,
 * hashes and flags that run parallel to it by index. A build allocates the pointer array, fills it
 * with the default entries and replaces the GL range with a zero-returning stub when the readiness
 * check says no. The fixture starts with GL not ready, so a test that wants the real functions
 * must set the flag before it builds. Teardown frees the record before it puts the default
 * allocator back.
 */
#include "core/api/api_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/api/api_errors.h"
#include "qor/api_index.h"
#include "support/core_test_environment.h"

namespace {

using IntEntry = int64_t (*)();

// A separate computation to compare the stored hashes with. Arithmetic wraps at 32 bits, an empty
// text gives 5381, and "a" gives 5381 * 33 + 97 = 177670. Reading bytes as unsigned keeps values
// above 127 from being sign-extended.
uint32_t referenceDjb2(const std::string &text) {
    uint32_t hash = 5381;
    for (unsigned char c : text)
        hash = hash * 33 + c;
    return hash;
}

bool gGlReady = false;
bool glReady() { return gGlReady; }

class ApiTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        gGlReady = false;
        apiTableSetGlReadyCheck(glReady);
    }
    void TearDown() override {
        // Must come before the allocator is reset, so that the array goes back through the release
        // function that matches its allocation.
        apiTableFree(&record_);
        apiTableSetGlReadyCheck(nullptr);
        apiTableSetAllocator(nullptr, nullptr);
    }
    void build() { ASSERT_TRUE(apiTableBuild(&record_)); }
    void *entry(int index) const { return record_.table[index]; }

    qorPlatformFunctionTable record_{};
};

TEST_F(ApiTableTest, RecordDescribesTheTable) {
    build();
    EXPECT_EQ(record_.count, 648);
    EXPECT_EQ(record_.names, nullptr);
    // Hashes and flags point at the shared constant arrays; only the pointer array belongs to the
    // record.
    EXPECT_EQ(record_.hashes, kApiEntryHashes);
    EXPECT_EQ(record_.flags, kApiEntryFlags);
    EXPECT_NE(record_.tableMemory, nullptr);
    EXPECT_EQ(record_.table, record_.tableMemory);
    for (int i = 0; i < 648; ++i)
        EXPECT_NE(entry(i), nullptr) << i;
}

TEST_F(ApiTableTest, NoNameTableSoNoNameIsFound) {
    build();
    for (int i : {0, 369, 436, 647})
        EXPECT_EQ(apiTableFindName(&record_, entry(i)), nullptr);
}

TEST_F(ApiTableTest, HashesAreDjb2OfDistinctNames) {
    std::map<uint32_t, int> seen;
    for (int i = 0; i < 648; ++i) {
        const std::string name = kApiEntryNames[i];
        EXPECT_EQ(kApiEntryHashes[i], referenceDjb2(name)) << name;
        // emplace leaves an existing key untouched, so on a repeat the iterator still gives the
        // index of the first entry with that hash.
        auto [it, fresh] = seen.emplace(kApiEntryHashes[i], i);
        if (!fresh) {
            // The millisecond clock is the one entry that repeats, name and function alike.
            EXPECT_EQ(it->second, 597) << name;
            EXPECT_EQ(i, 598) << name;
        }
    }
    // 648 entries with one repeated pair leave 647 distinct hashes.
    EXPECT_EQ(seen.size(), 647u);
    EXPECT_STREQ(kApiEntryNames[597], "qorTimerGetMs");
    EXPECT_STREQ(kApiEntryNames[598], "qorTimerGetMs");
    EXPECT_EQ(apiTableDefaultEntry(597), apiTableDefaultEntry(598));
}

// Entries 0 to 33 carry the egl names and 34 to 368 the gl names, each run strictly ascending.
// Indices 90 and 240 inside the gl run hold the zero stub and are left out of the name checks.
TEST_F(ApiTableTest, EglAndGlNamesAreInByteOrderAroundTheTwoGaps) {
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(std::strncmp(kApiEntryNames[i], "egl", 3), 0) << i;
        if (i > 0) {
            EXPECT_LT(std::strcmp(kApiEntryNames[i - 1], kApiEntryNames[i]), 0) << i;
        }
    }
    const char *previous = nullptr;
    for (int i = 34; i <= 368; ++i) {
        if (i == 90 || i == 240) {
            EXPECT_EQ(apiTableDefaultEntry(i), reinterpret_cast<void *>(&apiStubReturnZero)) << i;
            // Skipping without updating the previous name makes the order check bridge the gap:
            // entry 91 is compared with 89, glDeleteBuffers after glCullFace.
            continue;
        }
        EXPECT_EQ(std::strncmp(kApiEntryNames[i], "gl", 2), 0) << i;
        if (previous != nullptr) {
            EXPECT_LT(std::strcmp(previous, kApiEntryNames[i]), 0) << kApiEntryNames[i];
        }
        previous = kApiEntryNames[i];
    }
    struct Anchor {
        int index;
        const char *name;
    };
    // Sorted names alone would not notice a shift of the whole run, so the ends, both sides of
    // each gap and some later entries are tied to exact positions. Leave sits before enter, at 435
    // and 436.
    const Anchor anchors[] = {{0, "eglBindAPI"},          {33, "eglWaitNative"},      {34, "glActiveTexture"},
                              {89, "glCullFace"},         {91, "glDeleteBuffers"},    {239, "glMaterialxv"},
                              {241, "glMatrixMode"},      {368, "glWaitSync"},        {370, "qorAccelerometerGetError"},
                              {435, "qorDeviceApiLeave"}, {436, "qorDeviceApiEnter"}, {647, "qorExtYield"}};
    for (const Anchor &a : anchors)
        EXPECT_STREQ(kApiEntryNames[a.index], a.name);
    // The index constants are checked at compile time, so a mismatch with these positions stops
    // the build.
    static_assert(QOR_INDEX_glCullFace == 89 && QOR_INDEX_glDeleteBuffers == 91);
    static_assert(QOR_INDEX_qorDeviceApiEnter == 436 && QOR_INDEX_qorDeviceApiLeave == 435);
    static_assert(QOR_INDEX_qorTimerGetMs == 597 && QOR_INDEX_qorTimerGetMs_Second == 598);
}

// Exact values are compared at chosen indices, then every entry is held to the general rules. For
// example 0x74 is 0x10 + 0x20 + 0x40 with a return size of 4, and 0x71 has the same upper bits
// with a size of 1.
TEST(ApiEntryFlagsTable, EdgesOfTheFlagRanges) {
    struct FlagCase {
        int index;
        ApiEntryFlags expected;
    };
    // (0x10 glue, 0x20 GL, 0x40 glue) | return size, at the edges of each range.
    const FlagCase cases[] = {
        {0, 0x74},   {1, 0x74},   {2, 0x64},   {5, 0x64},   {27, 0x74},  {28, 0x24},  {29, 0x74},
        {33, 0x74},  {34, 0x70},  {43, 0x60},  {57, 0x70},  {58, 0x74},  {208, 0x71}, {219, 0x71},
        {220, 0x70}, {348, 0x71}, {368, 0x70}, {369, 0x70}, {370, 0x04}, {377, 0x00}, {381, 0x01},
        {382, 0x11}, {435, 0x00}, {436, 0x00}, {437, 0x01}, {444, 0x08}, {462, 0x08}, {463, 0x14},
        {464, 0x08}, {493, 0x12}, {498, 0x12}, {502, 0x02}, {595, 0x54}, {596, 0x18}, {597, 0x58},
        {598, 0x58}, {599, 0x18}, {600, 0x04}, {610, 0x01}, {611, 0x11}, {618, 0x00}, {647, 0x04},
    };
    for (const FlagCase &c : cases)
        EXPECT_EQ(kApiEntryFlags[c.index], c.expected) << c.index;
    for (int i = 0; i < 648; ++i) {
        // The GL bit covers entries 0 to 369 without a break, including the gaps and entry 369,
        // and no entry above.
        EXPECT_EQ((kApiEntryFlags[i] & QOR_API_FLAG_GL) != 0, i <= 369) << i;
        EXPECT_EQ(kApiEntryFlags[i] & 0x80, 0) << i;
        const int size = kApiEntryFlags[i] & QOR_API_FLAG_RETURN_SIZE_MASK;
        EXPECT_TRUE(size == 0 || size == 1 || size == 2 || size == 4 || size == 8) << i;
    }
}

// What gets replaced follows the GL range and not the name: the two qorGL error functions at 484
// and 485 lie above 369 and stay in place.
TEST_F(ApiTableTest, GlNotReadyEveryGlEntryReturnsZeroAndGlDeviceEntriesStay) {
    gGlReady = false;
    build();
    for (int i = 0; i <= 369; ++i) {
        EXPECT_EQ(entry(i), reinterpret_cast<void *>(&apiStubReturnZero)) << i;
        // Calling through a 64-bit return type checks that the whole result is zero, not just its
        // low part.
        EXPECT_EQ(reinterpret_cast<IntEntry>(entry(i))(), 0) << i;
    }
    for (int i = 370; i < 648; ++i)
        EXPECT_EQ(entry(i), apiTableDefaultEntry(i)) << i;
    EXPECT_EQ(entry(484), reinterpret_cast<void *>(&qorGLGetError));
    EXPECT_EQ(entry(485), reinterpret_cast<void *>(&qorGLGetErrorString));
}

TEST_F(ApiTableTest, GlReadyKeepsTheGlFunctions) {
    gGlReady = true;
    build();
    for (int i = 0; i <= 368; ++i)
        EXPECT_EQ(entry(i), apiTableDefaultEntry(i)) << i;
    int distinct = 0;
    // Adds one for each entry that is not the zero stub. Indices 0 to 368 are 369 entries, so with
    // the two gaps the sum is 367.
    for (int i = 0; i <= 368; ++i)
        distinct += entry(i) != reinterpret_cast<void *>(&apiStubReturnZero);
    EXPECT_EQ(distinct, 369 - 2); // all but the two gaps
}

TEST_F(ApiTableTest, SharedStubs) {
    build();
    for (int i : {369, 411, 490, 512, 513, 514, 515})
        EXPECT_EQ(entry(i), reinterpret_cast<void *>(&apiStubReturnZero)) << i;
    for (int i : {422, 423, 424, 630})
        EXPECT_EQ(entry(i), reinterpret_cast<void *>(&apiStubDoNothing)) << i;
    for (int i : {437, 438}) {
        EXPECT_EQ(entry(i), reinterpret_cast<void *>(&apiStubReturnTrue)) << i;
        // Called with a one-byte return type, so only that byte of the result is compared.
        EXPECT_EQ(reinterpret_cast<uint8_t (*)()>(entry(i))(), 1);
    }
}

TEST_F(ApiTableTest, EntriesReachTheirDevices) {
    CoreTestEnvironment env;
    build();
    // Every device gets a different code, so an entry that read another device's error would
    // return the wrong number.
    errorRecord(kDeviceCore, 5);
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(entry(QOR_INDEX_qorDeviceGetError))(), 5);
    errorRecord(kDeviceAccelerometer, 6);
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(entry(QOR_INDEX_qorAccelerometerGetError))(), 6);
    errorRecord(kDeviceVideo, 8);
    EXPECT_STREQ(reinterpret_cast<const char *(*)()>(entry(QOR_INDEX_qorVideoGetErrorString))(), "");
    EXPECT_EQ(reinterpret_cast<int32_t (*)(uint32_t)>(entry(QOR_INDEX_qorExtGetDeviceError))(kDeviceVideo), 8);
}

// The allocator callbacks take no context argument, so what they saw is kept in globals for the
// test to compare.
int gAllocations = 0;
void *gLastBlock = nullptr;
size_t gLastBytes = 0;
void *countingAllocate(size_t bytes) {
    ++gAllocations;
    gLastBytes = bytes;
    gLastBlock = std::calloc(1, bytes);
    return gLastBlock;
}
void *failingAllocate(size_t) { return nullptr; }
void *gReleased = nullptr;
void countingRelease(void *memory) {
    gReleased = memory;
    std::free(memory);
}

TEST_F(ApiTableTest, ArrayComesFromTheInstalledAllocatorAndFreeZeroesTheWholeRecord) {
    gAllocations = 0;
    apiTableSetAllocator(countingAllocate, countingRelease);
    build();
    EXPECT_EQ(gAllocations, 1);
    // The request is exactly the pointer array, 648 * 8 = 5184 bytes where pointers are 8 bytes
    // wide, with no header or room for names.
    EXPECT_EQ(gLastBytes, 648 * sizeof(void *));
    EXPECT_EQ(static_cast<void *>(record_.tableMemory), gLastBlock);
    apiTableFree(&record_);
    EXPECT_EQ(gReleased, gLastBlock);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record_);
    // Looks at raw bytes, padding included, so freeing has to clear the record as a whole and not
    // just the fields in use.
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof record_, [](unsigned char b) { return b == 0; }));
}

TEST_F(ApiTableTest, FailedAllocationLeavesAnEmptyRecord) {
    apiTableSetAllocator(failingAllocate, countingRelease);
    // Failure is reported by the return value, and the record stays empty, so the teardown's free
    // finds no array to release.
    EXPECT_FALSE(apiTableBuild(&record_));
    EXPECT_EQ(record_.count, 0);
    EXPECT_EQ(record_.table, nullptr);
}

TEST_F(ApiTableTest, NoRecordAndEmptyRecordsAreHarmless) {
    EXPECT_FALSE(apiTableBuild(nullptr));
    apiTableFree(nullptr);
    apiTableFree(&record_); // never built
    build();
    apiTableFree(&record_);
    apiTableFree(&record_); // freed twice: the zeroed record frees nothing
    EXPECT_EQ(record_.table, nullptr);
}

TEST_F(ApiTableTest, RecordsAreIndependent) {
    build();
    qorPlatformFunctionTable second{};
    ASSERT_TRUE(apiTableBuild(&second));
    EXPECT_NE(second.table, record_.table);
    second.table[436] = nullptr; // an application scribbling on its copy
    EXPECT_NE(record_.table[436], nullptr);
    // The fixture frees only its own record, so this one has to be released here.
    apiTableFree(&second);
}

} // namespace
