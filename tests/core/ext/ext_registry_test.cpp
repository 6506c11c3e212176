/*
 * Checks the extension registry from registration to shutdown. Each record holds a name hash, a
 * copied function table, a globals size and optional start and stop functions. A lookup by name or
 * by hash finds the record, starts it if it has not been started, and copies out as much of the
 * table as the caller asked for. The fixture supplies a registry already filled with the built-in
 * records, and the tests add records of their own on top. Termination stops what was started and
 * takes the registry down, after which registering fails until the built-ins are registered again.
 */
#include "core/ext/ext_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ext/ext_builtin.h"
#include "core/ext/ext_entries.h"
#include "core/ext/ext_libraries.h"
#include "ext/camera/camera_stream.h"
#include "qor/services.h"
#include "support/ext_fixture.h"
#include "win8/recording/sound_record_extension.h"

namespace {

using ext_test::ExtFixture;

// The registry measures tables in bytes, so expected sizes are member counts times this. With
// 8-byte pointers the 8 members of qorLibrary make 64 bytes.
constexpr int32_t kPointer = static_cast<int32_t>(sizeof(void *));

// What one built-in record must look like. The members field counts pointers, while globals is a
// size in bytes, taken from sizeof where the state type is visible here.
struct BuiltInCase {
    const char *name;
    int32_t members;
    int32_t globals;
    const char *firstName; // the record this one repeats, or null
};

// Every record the module start makes, in order.
const BuiltInCase kBuiltIns[] = {
    {"qorLibrary", 8, 0, nullptr},
    {"qorExtLoadLibaray", 8, 0, "qorLibrary"},
    {"qorCamera", 9, static_cast<int32_t>(sizeof(camera::CameraState)), nullptr},
    {"qorVFS", 4, 0, nullptr},
    {"qorSoundRecord", 6, static_cast<int32_t>(sizeof(sound_record::SoundRecordState)), nullptr},
    {"qorCompass", 4, 24, nullptr},
    {"Compass", 4, 24, "qorCompass"},
    {"qorDebugHeap", 2, 0, nullptr},
    {"qorExtDebugHeap", 2, 0, "qorDebugHeap"},
    {"qorClipboard", 4, 0, nullptr},
    {"qorLocation", 10, 792, nullptr},
    {"Location", 10, 792, "qorLocation"},
    {"qorOSExec", 1, 0, nullptr},
    {"qorExtOSExec", 1, 0, "qorOSExec"},
    {"qorHighResTimer", 1, 0, nullptr},
    {"qorOSReadString", 4, 0, nullptr},
    {"qorCameraCapture", 6, 1, nullptr},
    {"qorEMail", 2, 0, nullptr},
    {"qorThread", 19, 0, nullptr},
    {"qorSocketOpt", 2, 0, nullptr},
    {"qorExtSocketOpt", 2, 0, "qorSocketOpt"},
    {"qorImagePicker", 8, static_cast<int32_t>(sizeof(ImagePickerResults)), nullptr},
    {"qorWindowsStoreBilling", 15, 0, nullptr},
    {"qorTest", 32, 0, nullptr},
};

using ExtRegistryTest = ExtFixture;

// Compares by position as well as by name, so adding, removing or moving a built-in means changing
// kBuiltIns at the same place. The count is asserted first, because the loop runs to count() and
// would otherwise read past the end of kBuiltIns.
TEST_F(ExtRegistryTest, BuiltInsRegisterInOrderWithPointerSizedTables) {
    ASSERT_EQ(count(), static_cast<int32_t>(std::size(kBuiltIns)));
    for (int32_t i = 0; i < count(); ++i) {
        const BuiltInCase &c = kBuiltIns[i];
        SCOPED_TRACE(c.name);
        ExtensionRecord &r = record(i);
        EXPECT_STREQ(r.name, c.name);
        EXPECT_EQ(r.nameHash, extNameHash(c.name));
        EXPECT_EQ(r.tableSize, c.members * kPointer);
        EXPECT_EQ(r.globalsSize, c.globals);
        EXPECT_NE(r.flags, nullptr);
        // Registering alone must not start anything; that is left to the first lookup.
        EXPECT_EQ(r.started.load(), 0);
        if (c.firstName != nullptr) {
            // firstNameRecord is one-based so that 0 can mean "not a second name". qorLibrary is
            // record 0, so qorExtLoadLibaray stores 1 and the index used is 1 - 1 = 0. The
            // assertion keeps a 0 from turning into index -1.
            ASSERT_GT(r.firstNameRecord, 0);
            EXPECT_STREQ(record(r.firstNameRecord - 1).name, c.firstName);
            // The second name has its own copy of the same table.
            ExtensionRecord &first = record(r.firstNameRecord - 1);
            EXPECT_NE(r.table, first.table);
            EXPECT_EQ(std::memcmp(r.table, first.table, static_cast<size_t>(r.tableSize)), 0);
        } else {
            EXPECT_EQ(r.firstNameRecord, 0);
        }
    }
}

// A repeated module start reports success yet adds nothing, so the 24 built-ins do not become 48.
TEST_F(ExtRegistryTest, SecondModuleStartKeepsTheRecords) {
    const int32_t before = count();
    EXPECT_EQ(extRegisterBuiltIns(), 0);
    EXPECT_EQ(count(), before);
}

TEST_F(ExtRegistryTest, BuiltInTablesAreTheOwnersTables) {
    void *library[kLibraryMemberCount] = {};
    ASSERT_EQ(qorExtGetFunctions("qorLibrary", library, sizeof library), 0);
    EXPECT_EQ(std::memcmp(library, qorLibraryMembers, sizeof library), 0);
    // Slots 0 and 4 hold the same function on purpose; they are two positions in the table, not
    // one entry to be merged.
    EXPECT_EQ(library[0], library[4]);
    EXPECT_EQ(library[3], reinterpret_cast<void *>(&qorLibraryGetProcAddress));
}

TEST(ExtNameHash, FoldsCaseOnly) {
    EXPECT_EQ(extNameHash("qorThread"), extNameHash("QORTHREAD"));
    EXPECT_EQ(extNameHash("qorThread"), extNameHash("QorThread"));
    // Only letter case is folded. The trailing space still takes part in the hash, so names are
    // not trimmed.
    EXPECT_NE(extNameHash("qorThread"), extNameHash("qorThread "));
    // djb2 of "a": 5381 * 33 + 'a'.
    EXPECT_EQ(extNameHash("A"), 5381u * 33u + 'a');
    // Bytes above 0x7F are taken unsigned and not folded.
    EXPECT_EQ(extNameHash("\xC4"), 5381u * 33u + 0xC4u);
}

// One lookup and what it leaves behind. The result and the error are separate, and startedAfter
// records whether the extension was started even when the lookup itself failed.
struct LookupCase {
    const char *label;
    const char *name;
    bool withDestination;
    int32_t length;
    int32_t result;
    int32_t error;
    bool startedAfter;
};

class ExtLookupTest : public ExtFixture, public ::testing::WithParamInterface<LookupCase> {};

// Every row but the null and unknown names asks for qorLibrary, whose table is the reference for
// copied bytes. The code is read through qorExtGetError first; the severity is peeked afterwards
// and must still be there.
TEST_P(ExtLookupTest, ResultErrorAndStart) {
    const LookupCase &c = GetParam();
    void *buffer[16] = {};
    EXPECT_EQ(qorExtGetFunctions(c.name, c.withDestination ? buffer : nullptr, c.length), c.result);
    EXPECT_EQ(qorExtGetError(), c.error);
    EXPECT_EQ(errorPeek(kDeviceExtLookup).severity, c.error != 0 ? kSeverityNormal : 0);
    if (c.name != nullptr) {
        // Shows where the start falls among the checks. A zero length with a destination is
        // refused before the start, but a negative or too long one is refused after it, so those
        // two rows fail and still leave the extension started.
        EXPECT_EQ(extIsInitialisedByHash(extNameHash(c.name)), c.startedAfter ? 1 : 0);
    }
    if (c.result == 0 && c.withDestination) {
        // Compares exactly the requested bytes. The "part" row asks for 3, less than one pointer,
        // so a length need not be a whole number of members.
        EXPECT_EQ(std::memcmp(buffer, qorLibraryMembers, static_cast<size_t>(c.length)), 0);
    }
    // A refused lookup must leave the caller's buffer untouched, not partly filled.
    if (c.result != 0) {
        EXPECT_EQ(buffer[0], nullptr);
    }
}

// The label becomes part of the test name, so it must be unique and made of letters and digits.
// The "tooLong" row asks for 9 pointers from a table of 8, one more than there is to copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtLookupTest,
    ::testing::Values(LookupCase{"whole", "qorLibrary", true, 8 * kPointer, 0, 0, true},
                      LookupCase{"folded", "QORLIBRARY", true, 8 * kPointer, 0, 0, true},
                      LookupCase{"part", "qorLibrary", true, 3, 0, 0, true},
                      LookupCase{"startOnly", "qorLibrary", false, 0, 0, 0, true},
                      LookupCase{"nullName", nullptr, true, 8, 1, kErrorBadParameter, false},
                      LookupCase{"zeroLength", "qorLibrary", true, 0, 1, kErrorBadParameter, false},
                      LookupCase{"tooLong", "qorLibrary", true, 9 * kPointer, 1, kErrorBadParameter, true},
                      LookupCase{"negative", "qorLibrary", true, -1, 1, kErrorBadParameter, true},
                      LookupCase{"unknown", "qorNoSuchThing", true, 4, 1, kErrorNotFound, false}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.label); });

// The name is hashed here in another letter case, so this covers case folding and the lookup by
// hash together.
TEST_F(ExtRegistryTest, LookupByHashFindsTheSameTable) {
    void *viaName[4] = {};
    void *viaHash[4] = {};
    ASSERT_EQ(qorExtGetFunctions("qorVFS", viaName, sizeof viaName), 0);
    ASSERT_EQ(qorExtGetFunctionsByHash(extNameHash("QorVfs"), viaHash, sizeof viaHash), 0);
    EXPECT_EQ(std::memcmp(viaName, viaHash, sizeof viaName), 0);
    // Without this, two buffers that were both left zeroed would compare equal and the test would
    // pass on nothing.
    EXPECT_NE(viaName[2], nullptr);
}

// ---- registrations of our own ------------------------------------------------------------------------

int32_t gStarts;
// Counts calls of countedStop. Tests that register several extensions share this counter and
// gStarts, so the totals cover all of their records.
int32_t gStops;
// What countedStart returns next: 0 lets the start succeed, and 1 makes it fail.
int32_t gStartResult;
int32_t countedStart() {
    ++gStarts;
    return gStartResult;
}
void countedStop() { ++gStops; }
int32_t member() { return 7; }
// Both slots hold the same function, so whichever slot a test reads back, the expected pointer is
// member.
void *const kTable[] = {reinterpret_cast<void *>(&member), reinterpret_cast<void *>(&member)};

class ExtOwnTest : public ExtFixture {
protected:
    // The counters outlive a single test, so they are reset here; otherwise an exact count such as
    // one start would depend on which tests ran before.
    void SetUp() override {
        ExtFixture::SetUp();
        gStarts = gStops = 0;
        gStartResult = 0;
    }
};

// A start that fails is not tried again. gStartResult is set back to 0 before the second lookup,
// so a retry would succeed and raise gStarts to 2; instead the lookup fails again and the count
// stays at 1.
TEST_F(ExtOwnTest, FailingStartIsStickyAndFreesItsGlobals) {
    gStartResult = 1;
    ASSERT_GE(qorExtRegister("Failing", kTable, sizeof kTable, nullptr, countedStart, countedStop, 32), 0);
    void *out[2] = {};
    EXPECT_EQ(qorExtGetFunctions("Failing", out, sizeof out), 1);
    // A failed start is reported by the result alone. No error code is set, which sets it apart
    // from an unknown name or a bad length.
    EXPECT_EQ(qorExtGetError(), 0);
    EXPECT_EQ(gStarts, 1);
    EXPECT_EQ(qorExtGetGlobals(extNameHash("Failing")), nullptr);
    EXPECT_EQ(qorExtIsInitialised(extNameHash("Failing")), 0);
    gStartResult = 0;
    EXPECT_EQ(qorExtGetFunctions("Failing", out, sizeof out), 1);
    EXPECT_EQ(qorExtGetError(), 0);
    EXPECT_EQ(gStarts, 1);
    EXPECT_EQ(out[0], nullptr);
}

// The globals do not exist until the first lookup starts the extension. The second lookup spells
// the name in lower case and must reach the same record, so the start count stays at 1.
TEST_F(ExtOwnTest, StartRunsOnceWithZeroedGlobals) {
    ASSERT_GE(qorExtRegister("Counted", kTable, sizeof kTable, nullptr, countedStart, countedStop, 40), 0);
    const uint32_t hash = extNameHash("Counted");
    EXPECT_EQ(qorExtGetGlobals(hash), nullptr);
    ASSERT_EQ(qorExtGetFunctions("Counted", nullptr, 0), 0);
    ASSERT_EQ(qorExtGetFunctions("counted", nullptr, 0), 0);
    EXPECT_EQ(gStarts, 1);
    auto *globals = static_cast<unsigned char *>(qorExtGetGlobals(hash));
    ASSERT_NE(globals, nullptr);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(globals[i], 0) << i;
    // Two lookups are still matched by a single stop, and the registry is no longer live
    // afterwards.
    extTerminateAll();
    EXPECT_EQ(gStops, 1);
    EXPECT_FALSE(extRegistryLive());
}

// Both records use the same counting functions, so one start and one stop in total show that
// NeverLooked was left alone in both directions.
TEST_F(ExtOwnTest, TerminateStopsOnlyStartedExtensions) {
    ASSERT_GE(qorExtRegister("NeverLooked", kTable, sizeof kTable, nullptr, countedStart, countedStop, 0), 0);
    ASSERT_GE(qorExtRegister("Looked", kTable, sizeof kTable, nullptr, countedStart, countedStop, 0), 0);
    ASSERT_EQ(qorExtGetFunctions("Looked", nullptr, 0), 0);
    extTerminateAll();
    EXPECT_EQ(gStarts, 1);
    EXPECT_EQ(gStops, 1);
}

TEST_F(ExtOwnTest, TheTableIsACopy) {
    void *table[2] = {reinterpret_cast<void *>(&member), nullptr};
    ASSERT_GE(qorExtRegister("Copied", table, sizeof table, nullptr, nullptr, nullptr, 0), 0);
    // Clearing the caller's array after registering must not change what a lookup returns, so a
    // caller may build its table on the stack.
    table[0] = nullptr;
    void *out[2] = {};
    ASSERT_EQ(qorExtGetFunctions("Copied", out, sizeof out), 0);
    EXPECT_EQ(out[0], reinterpret_cast<void *>(&member));
}

// A repeated name is accepted as a further record, but lookups stop at the first one. The second
// table holds countedStart, so reading member back shows which record answered.
TEST_F(ExtOwnTest, TwoRegistrationsOfOneNameFindTheFirst) {
    void *other[] = {reinterpret_cast<void *>(&countedStart)};
    ASSERT_GE(qorExtRegister("Twice", kTable, sizeof kTable, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_GE(qorExtRegister("Twice", other, sizeof other, nullptr, nullptr, nullptr, 0), 0);
    void *out[1] = {};
    ASSERT_EQ(qorExtGetFunctions("Twice", out, sizeof out), 0);
    EXPECT_EQ(out[0], reinterpret_cast<void *>(&member));
}

// Arguments that registration must turn down. The size and globals fields are in bytes and signed,
// so negative values can reach the call.
struct RefusedCase {
    const char *label;
    const void *table;
    int32_t size;
    int32_t globals;
};

class ExtRefusedTest : public ExtFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ExtRefusedTest, NothingIsRegistered) {
    const RefusedCase &c = GetParam();
    const int32_t before = count();
    // The table pointer is passed as the flags argument too, so flags are null only in the row
    // whose table is null.
    EXPECT_EQ(qorExtRegister("Refused", c.table, c.size, c.table, nullptr, nullptr, c.globals), -1);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(extFindRecord(extNameHash("Refused")), nullptr);
}

// INT32_MIN has its own row because it has no positive counterpart in int32_t, so a check that
// negated the size would not catch it. In the null table row the size is valid, which leaves the
// missing table as the reason for refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtRefusedTest,
    ::testing::Values(RefusedCase{"negativeSize", kTable, -8, 0}, RefusedCase{"hugeNegative", kTable, INT32_MIN, 0},
                      RefusedCase{"nullTable", nullptr, 16, 0}, RefusedCase{"negativeGlobals", kTable, 16, -1}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.label); });

// Fills what the built-ins leave free: with 24 records present and room for 64, that is 40
// fillers. The next registration returns -1 and changes nothing.
TEST_F(ExtOwnTest, The65thRegistrationIsIgnoredWithoutError) {
    std::vector<std::string> names;
    for (int32_t i = count(); i < kExtMaxRecords; ++i)
        names.push_back("Filler" + std::to_string(i));
    for (const std::string &n : names)
        ASSERT_GE(qorExtRegister(n.c_str(), kTable, sizeof kTable, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(count(), kExtMaxRecords);
    EXPECT_EQ(qorExtRegister("Extra", kTable, sizeof kTable, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(count(), kExtMaxRecords);
    // Peeking shows that the refused registration recorded no error. The code appears only once
    // the missing name is looked up.
    EXPECT_EQ(errorPeek(kDeviceExtLookup).code, 0);
    EXPECT_EQ(qorExtGetFunctions("Extra", nullptr, 0), 1);
    EXPECT_EQ(qorExtGetError(), kErrorNotFound);
    EXPECT_EQ(qorExtGetFunctions(names.back().c_str(), nullptr, 0), 0);
}

// ---- two names of one table ------------------------------------------------------------------------

// A table registered under two names, as the built-in sensors are: its start records the block the first name's
// hash answers while the start runs.
constexpr char kTwoFirst[] = "qorTwoNames";
constexpr char kTwoSecond[] = "TwoNames";
constexpr int32_t kTwoGlobals = 40;
void *gSeenDuringStart = nullptr;
int32_t gTwoStarts = 0;
// Asks for the first name's globals from inside the start, whichever of the two names is being
// started, so the tests can see which block was reachable at that moment.
int32_t twoNamesStart() {
    ++gTwoStarts;
    gSeenDuringStart = qorExtGetGlobals(extNameHash(kTwoFirst));
    return 0;
}
void twoNamesStop() {}

// Adds the first name, then hangs the second on the record index that returned. A failed assertion
// in here ends only this helper, not the test that called it.
void registerTwoNames() {
    static const void *const kTwoTable[2] = {};
    gSeenDuringStart = nullptr;
    gTwoStarts = 0;
    const int32_t first =
        extRegistryAdd(kTwoFirst, kTwoTable, sizeof kTwoTable, nullptr, twoNamesStart, twoNamesStop, kTwoGlobals);
    ASSERT_GE(first, 0);
    ASSERT_GE(extRegistryAddSecondName(first, kTwoSecond), 0);
}

// The two names share a table and a start function but have separate started states. Looking up
// each once therefore runs the start twice.
TEST_F(ExtRegistryTest, EachNameIsStartedOnlyByItsOwnLookup) {
    registerTwoNames();
    ASSERT_EQ(qorExtGetFunctions(kTwoSecond, nullptr, 0), 0);
    EXPECT_EQ(qorExtIsInitialised(extNameHash(kTwoSecond)), 1);
    EXPECT_EQ(qorExtIsInitialised(extNameHash(kTwoFirst)), 0);
    ASSERT_EQ(qorExtGetFunctions(kTwoFirst, nullptr, 0), 0);
    EXPECT_EQ(qorExtIsInitialised(extNameHash(kTwoFirst)), 1);
    EXPECT_EQ(gTwoStarts, 2);
}

TEST_F(ExtRegistryTest, GlobalsOfAnExtensionLookedUpOnlyByItsSecondName) {
    registerTwoNames();
    const uint32_t first = extNameHash(kTwoFirst);
    const uint32_t second = extNameHash(kTwoSecond);
    EXPECT_EQ(qorExtGetGlobals(first), nullptr);
    EXPECT_EQ(qorExtGetGlobals(second), nullptr);
    ASSERT_EQ(qorExtGetFunctions(kTwoSecond, nullptr, 0), 0);
    auto *globals = static_cast<unsigned char *>(qorExtGetGlobals(second));
    ASSERT_NE(globals, nullptr);
    for (int i = 0; i < kTwoGlobals; ++i)
        ASSERT_EQ(globals[i], 0) << i;
    // The members name themselves by the first name: they find the second name's block, and so does the second
    // name's own start while it runs.
    EXPECT_EQ(gSeenDuringStart, globals);
    EXPECT_EQ(qorExtGetGlobals(first), globals);
    // Once the first name is started as well, it has a block of its own; its start, while the second name is
    // started, was answered with the second name's.
    ASSERT_EQ(qorExtGetFunctions(kTwoFirst, nullptr, 0), 0);
    EXPECT_EQ(gSeenDuringStart, globals);
    EXPECT_NE(qorExtGetGlobals(first), nullptr);
    EXPECT_NE(qorExtGetGlobals(first), globals);
    // Starting the first name must not move or replace the second name's block, so a pointer
    // fetched earlier still matches.
    EXPECT_EQ(qorExtGetGlobals(second), globals);
}

// Here the second name is never started, so there is no other block to fall back on. The new block
// must be reachable through its hash before the start function runs, since the start asks for it.
TEST_F(ExtRegistryTest, AFirstNamesOwnStartFindsItsNewBlock) {
    registerTwoNames();
    ASSERT_EQ(qorExtGetFunctions(kTwoFirst, nullptr, 0), 0);
    ASSERT_NE(gSeenDuringStart, nullptr);
    EXPECT_EQ(gSeenDuringStart, qorExtGetGlobals(extNameHash(kTwoFirst)));
}

// Null has more than one meaning: qorLibrary is started but has no globals, while qorNothing has
// no record. A caller cannot tell the two apart from qorExtGetGlobals alone.
TEST_F(ExtRegistryTest, GlobalsOfUnknownOrGloballessExtensionsAreNull) {
    ASSERT_EQ(qorExtGetFunctions("qorLibrary", nullptr, 0), 0);
    EXPECT_EQ(qorExtGetGlobals(extNameHash("qorLibrary")), nullptr);
    EXPECT_EQ(qorExtGetGlobals(extNameHash("qorNothing")), nullptr);
    EXPECT_EQ(qorExtIsInitialised(extNameHash("qorNothing")), 0);
}

// The error is set under one name on this thread and read under the other name on a second thread.
// That read clears the slot, so the first name then gives 0.
TEST_F(ExtRegistryTest, BothNamesShareOneErrorSlotAcrossThreads) {
    const uint32_t first = extNameHash("qorCompass");
    const uint32_t second = extNameHash("Compass");
    EXPECT_EQ(qorExtSetDeviceError(first, 1003, kSeveritySevere), 0);
    int32_t seen = -1;
    std::thread reader([&] {
        // The reader attaches itself before using the error functions and detaches before it ends.
        CoreTestEnvironment::attachCurrentThread(1);
        seen = qorExtGetDeviceError(second);
        deviceThreadDetach();
    });
    // Joining orders the reader's write to seen before the check below, which is why a plain int
    // is enough.
    reader.join();
    EXPECT_EQ(seen, 1003);
    EXPECT_EQ(qorExtGetDeviceError(first), 0);
    // Members of an unknown extension have no slot: nothing is recorded, 0 is read.
    qorExtSetDeviceError(extNameHash("qorNothing"), 5, 1);
    EXPECT_EQ(qorExtGetDeviceError(extNameHash("qorNothing")), 0);
}

// With the registry down, lookups report not found and registering returns -1. A new module start
// builds exactly the built-in set again, with no trace of "Late".
TEST_F(ExtRegistryTest, StopReleasesTheRegistry) {
    extTerminateAll();
    EXPECT_FALSE(extRegistryLive());
    EXPECT_EQ(qorExtGetFunctions("qorLibrary", nullptr, 0), 1);
    EXPECT_EQ(qorExtGetError(), kErrorNotFound);
    EXPECT_EQ(qorExtRegister("Late", kTable, sizeof kTable, nullptr, nullptr, nullptr, 0), -1);
    ASSERT_EQ(extRegisterBuiltIns(), 0);
    EXPECT_EQ(count(), static_cast<int32_t>(std::size(kBuiltIns)));
}

} // namespace
