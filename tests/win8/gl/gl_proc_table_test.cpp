// The GL proc table and entries 0-369: the list's sections, the entries' byte order, the own-behaviour entries at
// their indexes, the application side's signatures, and what empty slots and an unready device answer.
#include "win8/gl/gl_proc_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/api/api_table.h"
#include "qor/api_index.h"
#include "qor/gl_entries.h"
#include "win8/gl/gl_device.h"

namespace {

// Every application-side type is the runtime entry's own.
// NOLINTBEGIN(bugprone-macro-parentheses): a type and a parameter list, which take no parentheses
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    static_assert(std::is_same_v<qor_##name##Fn, returnType(*) parameters>, #name);
// NOLINTEND(bugprone-macro-parentheses)
#include "platform/gles/gles_functions.h"

// One stretch of slots: firstName is expected at slot first, and lastName at slot first + count -
// 1.
struct Section {
    int32_t first, count;
    const char *firstName, *lastName;
};

// Reads the sections out of the function list itself. The list is included with the function macro
// expanding to nothing and the section macro to a push_back, so the result keeps the list's order.
std::vector<std::pair<int32_t, int32_t>> listedSections() {
    std::vector<std::pair<int32_t, int32_t>> out;
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)
#define QOR_GLES_SECTION(firstSlot, count, title) out.push_back({firstSlot, count});
#include "platform/gles/gles_functions.h"
    return out;
}

struct Forwarder {
    const char *name;
    void *address;
};
// The same list is expanded once more, now into pairs of a function's name and the address of its
// forwarder, so the table cannot drift from the list.
const Forwarder kForwarders[] = {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    {#name, reinterpret_cast<void *>(&(name))},
#include "platform/gles/gles_functions.h"
};

// Looks a forwarder up by its exact name. A name missing from the list gives nullptr, which then
// fails the comparison with a real table entry.
void *forwarderOf(const std::string &name) {
    for (const Forwarder &f : kForwarders)
        if (name == f.name)
            return f.address;
    return nullptr;
}

// The check is handed over as a plain function without an argument, so the value it answers has to
// live outside the test.
bool ready = false;
bool readyCheck() { return ready; }

} // namespace

TEST(GLProcTable, SixSectionsInSlotOrder) {
    // Each first is the sum of the counts before it: 0 + 38 = 38, 38 + 106 = 144, and so on up to
    // 333 + 34 = 367, the number of slots.
    const Section kSections[] = {{0, 38, "glAlphaFunc", "glTranslatef"},
                                 {38, 106, "glActiveTexture", "glViewport"},
                                 {144, 1, "glPointSizePointerOES", "glPointSizePointerOES"},
                                 {145, 84, "glAttachShader", "glVertexAttribPointer"},
                                 {229, 104, "glReadBuffer", "glGetInternalformativ"},
                                 {333, 34, "eglGetError", "eglGetProcAddress"}};
    const auto listed = listedSections();
    // The sizes must agree before the loop, which uses the index of a listed section to read
    // kSections.
    ASSERT_EQ(listed.size(), std::size(kSections));
    int32_t next = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        const Section &want = kSections[i];
        EXPECT_EQ(listed[i].first, want.first) << i;
        EXPECT_EQ(listed[i].second, want.count) << i;
        EXPECT_EQ(listed[i].first, next) << "sections follow each other";
        next = listed[i].first + listed[i].second;
        EXPECT_STREQ(kGLProcNames[want.first], want.firstName);
        EXPECT_STREQ(kGLProcNames[want.first + want.count - 1], want.lastName);
    }
    EXPECT_EQ(next, kGLProcSlotCount);
    EXPECT_EQ(kGLProcSlotCount, 367);
    // A name listed twice would make the set smaller than the number of slots.
    std::set<std::string> unique(std::begin(kGLProcNames), std::end(kGLProcNames));
    EXPECT_EQ(unique.size(), size_t(kGLProcSlotCount));
    // The interfaces each section's functions belong to.
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot) {
        const uint32_t apis = kGLProcApis[slot];
        // EGL is the answer left for slots 333 and up, where none of the branches below applies.
        uint32_t want = QOR_GLES_API_EGL;
        // Below slot 145 just the ES1 bit is required: want becomes the slot's own mask when the
        // bit is set, and 0, which cannot match a nonzero mask, when it is not. From 145 on the
        // mask must match exactly.
        if (slot < 145)
            want = apis & QOR_GLES_API_ES1 ? apis : 0; // 1.1 functions, some also in 2.0 and 3.0
        else if (slot < 229)
            want = QOR_GLES_API_ES2 | QOR_GLES_API_ES3;
        else if (slot < 333)
            want = QOR_GLES_API_ES3;
        EXPECT_EQ(apis, want) << kGLProcNames[slot];
    }
}

TEST(GLProcTable, EntriesHoldTheNamesInByteOrderWithThreeReservedPlaces) {
    std::vector<std::string> egl, gl;
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
        (std::strncmp(kGLProcNames[slot], "egl", 3) == 0 ? egl : gl).push_back(kGLProcNames[slot]);
    // std::string compares by byte value, so upper-case letters sort before lower-case ones, and
    // that is the order the entries must have.
    std::sort(egl.begin(), egl.end());
    std::sort(gl.begin(), gl.end());
    ASSERT_EQ(egl.size(), 34u);
    ASSERT_EQ(gl.size(), 333u);
    for (int32_t i = 0; i < 34; ++i)
        EXPECT_EQ(kApiEntryNames[i], egl[size_t(i)]) << i;
    size_t next = 0;
    // Indexes 34 to 368 are 335 places; without the reserved 90 and 240 they hold the 333 GL
    // names. next moves on just for places that hold a name, so names after a gap stay aligned.
    for (int32_t i = 34; i <= 368; ++i) {
        if (i == 90 || i == 240)
            continue;
        ASSERT_LT(next, gl.size());
        EXPECT_EQ(kApiEntryNames[i], gl[next++]) << i;
    }
    EXPECT_EQ(next, gl.size());
    // The names on both sides of each gap are written out, so a gap that moved would be noticed
    // even if the counts still agreed.
    EXPECT_STREQ(kApiEntryNames[89], "glCullFace");
    EXPECT_STREQ(kApiEntryNames[91], "glDeleteBuffers");
    EXPECT_STREQ(kApiEntryNames[239], "glMaterialxv");
    EXPECT_STREQ(kApiEntryNames[241], "glMatrixMode");
    EXPECT_STREQ(kApiEntryNames[368], "glWaitSync");
    // The reserved places carry the GL flag too, so the flagged range runs without a break from 0
    // to 369 and ends before 370.
    for (int32_t i = 0; i <= 369; ++i)
        EXPECT_NE(kApiEntryFlags[i] & QOR_API_FLAG_GL, 0) << i;
    EXPECT_EQ(kApiEntryFlags[370] & QOR_API_FLAG_GL, 0);
    // A reserved place still has a callable function that answers zero, not a null pointer.
    for (int32_t reserved : {90, 240, 369})
        EXPECT_EQ(apiTableDefaultEntry(reserved), reinterpret_cast<void *>(&apiStubReturnZero)) << reserved;
}

TEST(GLProcTable, EightEntriesHaveBehaviourOfTheirOwnAndTheRestForward) {
    const struct {
        int32_t index;
        void *function;
    } kOwn[] = {
        {4, reinterpret_cast<void *>(&qorEGLCreateContext)},  {8, reinterpret_cast<void *>(&qorEGLCreateWindowSurface)},
        {9, reinterpret_cast<void *>(&qorEGLDestroyContext)}, {10, reinterpret_cast<void *>(&qorEGLDestroySurface)},
        {19, reinterpret_cast<void *>(&qorEGLInitialize)},    {20, reinterpret_cast<void *>(&qorEGLMakeCurrent)},
        {28, reinterpret_cast<void *>(&qorEGLSwapBuffers)},   {30, reinterpret_cast<void *>(&qorEGLTerminate)}};
    std::set<int32_t> own;
    for (const auto &o : kOwn) {
        EXPECT_EQ(apiTableDefaultEntry(o.index), o.function) << o.index;
        own.insert(o.index);
    }
    EXPECT_STREQ(kApiEntryNames[4], "eglCreateContext");
    EXPECT_STREQ(kApiEntryNames[30], "eglTerminate");
    // The loop stops at 368 because 369 is reserved and has no forwarder. Without 90, 240 and the
    // eight own entries, 359 entries remain to be compared.
    for (int32_t i = 0; i <= 368; ++i) {
        if (own.count(i) != 0 || i == 90 || i == 240)
            continue;
        EXPECT_EQ(apiTableDefaultEntry(i), forwarderOf(kApiEntryNames[i])) << kApiEntryNames[i];
    }
    EXPECT_EQ(apiTableDefaultEntry(QOR_INDEX_qorGLGetInt), reinterpret_cast<void *>(&qorGLGetInt));
    EXPECT_EQ(apiTableDefaultEntry(QOR_INDEX_qorGLGetNativeWindow), reinterpret_cast<void *>(&qorGLGetNativeWindow));
}

TEST(GLProcTable, EmptySlotsAnswerAZeroOfTheirOwnType) {
    // The proc table is shared by the whole process, so it is emptied here rather than trusted to
    // be empty after earlier tests.
    glesClearProcTable();
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
        EXPECT_EQ(glesProcSlot(slot), nullptr) << slot;
    // The calls cover pointer, unsigned and boolean results. Their arguments are made up, which is
    // fine because an empty slot passes them on to nobody.
    EXPECT_EQ(glGetString(0x1F02), nullptr);
    EXPECT_EQ(glClientWaitSync(reinterpret_cast<void *>(0x10), 1, 1000), 0u);
    EXPECT_EQ(glIsEnabled(0x0B71), 0);
    EXPECT_EQ(eglGetProcAddress("glClear"), nullptr);
    EXPECT_EQ(glGetUniformBlockIndex(1, "block"), 0u);
    glClearColor(1, 0, 0, 1); // calls nothing
    // An index just outside either end, -1 or 367, is answered with nullptr like an empty slot.
    EXPECT_EQ(glesProcSlot(-1), nullptr);
    EXPECT_EQ(glesProcSlot(kGLProcSlotCount), nullptr);
}

TEST(GLProcTable, FillingAsksForEveryNameInSlotOrder) {
    // The filler takes a plain function, and a lambda converts to one only without captures, so
    // the list is static. It is cleared because a static keeps its contents when the test is
    // repeated.
    static std::vector<std::string> asked;
    asked.clear();
    glesFillProcTable([](const char *name) -> void * {
        asked.push_back(name);
        // Only the names of one section resolve (to a marker address that is never called).
        return std::strncmp(name, "egl", 3) == 0 ? reinterpret_cast<void *>(&apiStubReturnZero) : nullptr;
    });
    ASSERT_EQ(asked.size(), size_t(kGLProcSlotCount));
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot) {
        EXPECT_EQ(asked[size_t(slot)], kGLProcNames[slot]);
        // Slot 333 is the first EGL slot, so exactly the slots from there on are filled; a name
        // that does not resolve leaves its slot null.
        EXPECT_EQ(glesProcSlot(slot) != nullptr, slot >= 333) << slot;
    }
    // The marker addresses are taken out again, or a later call through an EGL forwarder would run
    // the wrong function.
    glesClearProcTable();
}

TEST(GLProcTable, WhileTheDeviceIsNotReadyEntries0To369AnswerZero) {
    for (bool isReady : {false, true}) {
        ready = isReady;
        // The check is in place before the build, since the building of the table decides between
        // an entry's own function and the zero stub.
        apiTableSetGlReadyCheck(readyCheck);
        qorPlatformFunctionTable table;
        ASSERT_TRUE(apiTableBuild(&table));
        for (int32_t i = 0; i <= 369; ++i) {
            void *expected = isReady ? apiTableDefaultEntry(i) : reinterpret_cast<void *>(&apiStubReturnZero);
            EXPECT_EQ(table.table[i], expected) << i;
        }
        // These entries lie outside the guarded range and keep their functions in both rounds,
        // ready or not.
        for (int32_t i = 484; i <= 489; ++i)
            EXPECT_EQ(table.table[i], apiTableDefaultEntry(i)) << i;
        apiTableFree(&table);
    }
    // Removing the check keeps this test's answer, left at true, from deciding tables built later.
    apiTableSetGlReadyCheck(nullptr);
}
