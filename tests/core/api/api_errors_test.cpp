/*
 * Checks the recording, reading and clearing of error codes, for the numbered devices and for
 * extensions found by hash. A code goes in through errorRecord, which stores it only if the thread
 * has a record and its recording depth is above zero, and comes out through the public GetError
 * entries, which clear it. Internal sections and suspension lower that depth and must restore it
 * when they end. Extension slots are reached through an installed lookup function, so that must be
 * in place before a hash is used.
 */
#include "core/api/api_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "support/core_test_environment.h"

namespace {

// One device's pair of public entries. The name is also used as the test's name suffix, so it must
// be unique and made only of characters that a test name allows.
struct ErrorEntryPair {
    const char *name;
    uint32_t device;
    int32_t (*getError)();
    const char *(*getErrorString)();
};

// Each device's GetError and GetErrorString entries with the device number they must read.
const ErrorEntryPair kErrorEntries[] = {
    {"Accelerometer", kDeviceAccelerometer, qorAccelerometerGetError, qorAccelerometerGetErrorString},
    {"Audio", kDeviceAudio, qorAudioGetError, qorAudioGetErrorString},
    {"Compression", kDeviceCompression, qorCompressionGetError, qorCompressionGetErrorString},
    {"Config", kDeviceConfig, qorConfigGetError, qorConfigGetErrorString},
    {"Crypto", kDeviceCrypto, qorCryptoGetError, qorCryptoGetErrorString},
    {"Debug", kDeviceDebug, qorDebugGetError, qorDebugGetErrorString},
    {"Device", kDeviceCore, qorDeviceGetError, qorDeviceGetErrorString},
    {"Ext", kDeviceExtLookup, qorExtGetError, qorExtGetErrorString},
    {"File", kDeviceFile, qorFileGetError, qorFileGetErrorString},
    {"GL", kDeviceGL, qorGLGetError, qorGLGetErrorString},
    {"Keyboard", kDeviceKeyboard, qorKeyboardGetError, qorKeyboardGetErrorString},
    {"Memory", kDeviceMemory, qorMemoryGetError, qorMemoryGetErrorString},
    {"Pointer", kDevicePointer, qorPointerGetError, qorPointerGetErrorString},
    {"SecureStorage", kDeviceSecureStorage, qorSecureStorageGetError, qorSecureStorageGetErrorString},
    {"Socket", kDeviceSocket, qorSocketGetError, qorSocketGetErrorString},
    {"Sound", kDeviceSound, qorSoundGetError, qorSoundGetErrorString},
    {"Surface", kDeviceSurface, qorSurfaceGetError, qorSurfaceGetErrorString},
    {"Timer", kDeviceTimer, qorTimerGetError, qorTimerGetErrorString},
    {"Vibra", kDeviceVibration, qorVibraGetError, qorVibraGetErrorString},
    {"Video", kDeviceVideo, qorVideoGetError, qorVideoGetErrorString},
};

class ErrorEntryTest : public ::testing::TestWithParam<ErrorEntryPair> {
protected:
    CoreTestEnvironment env_;
};

TEST_P(ErrorEntryTest, GetErrorReadsItsOwnDeviceAndClears) {
    const ErrorEntryPair &entry = GetParam();
    ASSERT_NE(env_.state(), nullptr);
    // An error on every other device must not be what this entry reports.
    for (uint32_t device = 0; device < kDeviceSlotCount; ++device)
        if (device != entry.device)
            errorRecord(device, 500 + static_cast<int32_t>(device));
    // The codes recorded above are 500 plus the device number, so a wrong answer tells which slot
    // was read: 503 would mean device 3.
    EXPECT_EQ(entry.getError(), 0);
    errorRecord(entry.device, 1001);
    // A later error replaces an earlier one that was not read yet, code and severity together.
    errorRecord(entry.device, 1002, kSeveritySevere);
    // The string entry does not clear the code, which is why 1002 can still be read after it.
    EXPECT_STREQ(entry.getErrorString(), "");
    EXPECT_EQ(entry.getError(), 1002);
    EXPECT_EQ(entry.getError(), 0);
    // Clearing keeps the severity; only the code goes.
    EXPECT_EQ(errorPeek(entry.device).severity, kSeveritySevere);
}

INSTANTIATE_TEST_SUITE_P(AllDevices, ErrorEntryTest, ::testing::ValuesIn(kErrorEntries),
                         [](const auto &info) { return std::string(info.param.name); });

// One starting state and whether an error recorded in it must be kept. A name per case keeps the
// generated test names readable.
struct RecordingCase {
    const char *name;
    bool hasRecord;
    // The thread's recording depth at the start; zero and negative values both mean that nothing
    // is recorded.
    int32_t depth;
    // How many internal sections are entered, one inside the other, before the error is recorded.
    int internalSections;
    bool recorded;
};

class ErrorRecordingTest : public ::testing::TestWithParam<RecordingCase> {};

// Each section entered takes one from the recording depth, and an error is kept only while the
// depth is above zero. Starting at 2, one section leaves 1 and the error is recorded; two sections
// leave 0 and it is dropped.
TEST_P(ErrorRecordingTest, DepthAndSectionsDecide) {
    const RecordingCase &c = GetParam();
    CoreTestEnvironment::Options options;
    options.attachCallingThread = c.hasRecord;
    options.errorRecordingDepth = c.depth;
    CoreTestEnvironment env(options);
    ASSERT_TRUE(env.started());
    for (int i = 0; i < c.internalSections; ++i)
        errorInternalSectionEnter();
    errorRecord(kDeviceFile, 4);
    for (int i = 0; i < c.internalSections; ++i)
        errorInternalSectionLeave();
    // The sections have been left by now, so this read shows what was stored inside them. Without
    // a thread record it gives 0.
    EXPECT_EQ(qorFileGetError(), c.recorded ? 4 : 0);
    // The thread's state is looked at only where a record was attached. Each leave must undo its
    // enter, or errors after the section would be lost or wrongly kept.
    if (c.hasRecord) {
        EXPECT_EQ(env.state()->errorRecordingDepth, c.depth);
        EXPECT_EQ(env.state()->internalSectionDepth, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorRecordingTest,
                         ::testing::Values(RecordingCase{"NoRecord", false, 1, 0, false},
                                           RecordingCase{"DepthZero", true, 0, 0, false},
                                           RecordingCase{"DepthNegative", true, -1, 0, false},
                                           RecordingCase{"DepthOne", true, 1, 0, true},
                                           RecordingCase{"InsideInternalSection", true, 1, 1, false},
                                           RecordingCase{"DepthTwoOneSection", true, 2, 1, true},
                                           RecordingCase{"DepthTwoTwoSections", true, 2, 2, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ErrorRecording, InternalSectionRaisesItsOwnDepth) {
    CoreTestEnvironment env;
    ASSERT_NE(env.state(), nullptr);
    {
        // The guard leaves the section at the end of this block. While it lives, the section depth
        // goes from 0 to 1 and the recording depth from 1 to 0, so the error recorded below is
        // dropped.
        ErrorInternalSection section;
        EXPECT_EQ(env.state()->internalSectionDepth, 1);
        EXPECT_EQ(env.state()->errorRecordingDepth, 0);
        errorRecord(kDeviceConfig, 1);
    }
    EXPECT_EQ(qorConfigGetError(), 0);
    // Suspending has the same effect on recording without a section. Every suspend needs its
    // resume, since the depth is a count and not a flag.
    errorRecordingSuspend();
    errorRecord(kDeviceConfig, 1);
    EXPECT_EQ(qorConfigGetError(), 0);
    errorRecordingResume();
    errorRecord(kDeviceConfig, 1);
    EXPECT_EQ(qorConfigGetError(), 1);
}

TEST(ErrorRecording, ErrorGetLeavesTheCodeAndGivesEmptyText) {
    CoreTestEnvironment env;
    errorRecord(kDeviceTimer, 3);
    // Starts as other text so that the empty string below must have been written by errorGet. The
    // text pointer may also be null when only the code is wanted.
    const char *text = "not set";
    EXPECT_EQ(errorGet(kDeviceTimer, &text), 3);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(errorGet(kDeviceTimer, nullptr), 3);
    // errorGet has left the code in place twice by now; this call returns it once more and removes
    // it.
    EXPECT_EQ(errorGetAndClear(kDeviceTimer), 3);
    EXPECT_EQ(errorGet(kDeviceTimer, nullptr), 0);
}

// Extension slots through the registry's lookup seam.
std::map<uint32_t, ExtensionErrorSlot *> *gExtensions = nullptr;

// Returns null for an unknown hash, which makes the recorder drop the error. gExtensions is used
// without a check, so it must be set for as long as this function is installed.
ExtensionErrorSlot *lookupExtension(uint32_t hash) {
    auto it = gExtensions->find(hash);
    return it == gExtensions->end() ? nullptr : it->second;
}

// Provides two extension slots behind the lookup function. The fixture owns the slots, and the map
// holds only their addresses.
class ExtensionSlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        extensions_[0x1234567u] = &slotA_;
        extensions_[26u] = &slotB_; // the smallest number that is a hash, not a device
        gExtensions = &extensions_;
        // Installed after gExtensions is set and taken out before it is reset, so a lookup never
        // meets a null map.
        errorSetExtensionSlotLookup(lookupExtension);
    }
    void TearDown() override {
        errorSetExtensionSlotLookup(nullptr);
        gExtensions = nullptr;
    }
    CoreTestEnvironment env_;
    ExtensionErrorSlot slotA_, slotB_;
    std::map<uint32_t, ExtensionErrorSlot *> extensions_;
};

TEST_F(ExtensionSlotTest, RecordsInTheExtensionsSlotByHash) {
    errorRecord(0x1234567u, 1000, kSeveritySevere);
    errorRecord(26u, 3);
    EXPECT_EQ(slotA_.load().code, 1000);
    EXPECT_EQ(slotA_.load().severity, kSeveritySevere);
    EXPECT_EQ(qorExtGetDeviceError(26u), 3);
    EXPECT_EQ(qorExtGetDeviceError(0x1234567u), 1000);
    // The read above cleared the code, and the severity stays as it was, just as with device
    // slots.
    EXPECT_EQ(qorExtGetDeviceError(0x1234567u), 0);
    EXPECT_EQ(slotA_.load().severity, kSeveritySevere);
    EXPECT_STREQ(qorExtGetDeviceErrorString(0x1234567u), "");
}

// An unknown hash must not fall through to some other slot, so both registered ones are checked as
// well.
TEST_F(ExtensionSlotTest, UnknownHashIsDroppedAndReadsZero) {
    errorRecord(0x7777u, 5);
    EXPECT_EQ(qorExtGetDeviceError(0x7777u), 0);
    EXPECT_EQ(slotA_.load().code, 0);
    EXPECT_EQ(slotB_.load().code, 0);
}

// qorExtGetDeviceError also takes device numbers: the code is found in the thread's own device
// slot, and the extension registered under 26 stays untouched.
TEST_F(ExtensionSlotTest, DeviceNumbersBelow26NeverReachExtensions) {
    errorRecord(kDeviceAccelerometer, 9);
    EXPECT_EQ(slotB_.load().code, 0);
    EXPECT_EQ(qorExtGetDeviceError(kDeviceAccelerometer), 9);
}

// The recording depth of the calling thread applies to extension slots too, although the slot
// itself is not part of that thread's record.
TEST_F(ExtensionSlotTest, NotRecordedAtDepthZero) {
    env_.state()->errorRecordingDepth = 0;
    errorRecord(0x1234567u, 6);
    EXPECT_EQ(slotA_.load().code, 0);
}

} // namespace
