/*
 * Checks how the device modules are started, stopped, paused and polled, and in which order. The
 * first tests compare the built-in table and its stop order with lists written out by hand. Most
 * of the others inject a four-row table whose functions write to a log, so that a test compares
 * the log with the calls it expects. The injected hooks are plain functions and reach the running
 * test through global pointers, which SetUp sets before a start and TearDown clears after the last
 * stop. The final test runs the built-in table itself against fake front-end objects.
 */
#include "core/device/device_modules.h"

#include "core/api/api_clock.h"
#include "core/memory/memory_loader_heap.h"

#include <gtest/gtest.h>

#include "bridge/renderer_classes.h"
#include "core/shims/shim_front_end.h"
#include "platform/sensors/host.h"
#include "support/fake_input.h"
#include "support/fake_renderer.h"
#include "support/fake_sensors.h"
#include "support/fake_video_player.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/api/api_lock.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "platform/win32/handle.h"

namespace {

// ---- The built-in table against the module list of the framework's design.

struct ExpectedRow {
    // The name without its prefix: the row's switch setting is "Disable" followed by it.
    const char *name;
    uint32_t bit;
    // True when a failed start ends the whole start, false when the module just stays off.
    bool aborts;
};

// The position matters as much as the content: row i is compared with row i of the built-in table,
// so this is the start order too. A module added to the framework needs its row here at the same
// place.
const ExpectedRow kExpectedRows[kDeviceModuleCount] = {
    {"Callbacks", 0x1000000, true},
    {"File", 0x4000, true},
    {"Debug", 0x2000, true},
    {"Fibre", 0x2000000, true},
    {"ThreadCore", 0x8, true},
    {"Surface", 0x40, true},
    {"Ext", 0x8000000, true},
    {"Config", 0x10000, true},
    {"Crypto", 0x4000000, true},
    {"Error", 0x100000, true},
    {"Memory", 0x20000, true},
    {"Timer", 0x100, true},
    {"Socket", 0x40000, false},
    {"SecureStorage", 0x200, false},
    {"Vibra", 0x80, false},
    {"Keyboard", 0x20, false},
    {"Pointer", 0x10, false},
    {"Accelerometer", 0x20000000, false},
    {"Sound", 0x2, false},
    {"Audio", 0x4, false},
    {"Video", 0x1, false},
    {"GL", 0x80000, false},
    {"Compression", 0x200000, false},
};

TEST(DeviceModuleTable, RowsInStartOrderWithSwitchesAndFailureRules) {
    const DeviceModule *rows = deviceModuleTable();
    for (size_t i = 0; i < kDeviceModuleCount; ++i) {
        SCOPED_TRACE(kExpectedRows[i].name);
        EXPECT_EQ(rows[i].bit, kExpectedRows[i].bit);
        EXPECT_EQ(std::string(rows[i].switchSetting), std::string("Disable") + kExpectedRows[i].name);
        EXPECT_EQ(rows[i].failureAborts, kExpectedRows[i].aborts);
        // Every row names its module's record.
        EXPECT_NE(deviceModuleOps(rows[i].bit), nullptr);
    }
}

TEST(DeviceModuleTable, StopOrderNamesEveryModuleOnce) {
    // Not the start order reversed: Surface starts sixth but stops first, and Fibre, which starts
    // fourth, stops last.
    const char *const kStopNames[kDeviceModuleCount] = {
        "Surface",  "Video",         "Audio",  "Sound",       "Pointer",   "Accelerometer", "GL",     "Vibra",
        "Timer",    "SecureStorage", "Socket", "Config",      "Error",     "Memory",        "Crypto", "Ext",
        "Keyboard", "Debug",         "File",   "Compression", "Callbacks", "ThreadCore",    "Fibre"};
    const uint32_t *order = deviceModuleStopOrder();
    for (size_t i = 0; i < kDeviceModuleCount; ++i) {
        // A name that is not in kExpectedRows leaves 0 here, which is no module's bit, so a
        // misspelt name does not match a real one.
        uint32_t expected = 0;
        for (const ExpectedRow &row : kExpectedRows)
            if (std::strcmp(row.name, kStopNames[i]) == 0)
                expected = row.bit;
        EXPECT_EQ(order[i], expected) << kStopNames[i];
    }
}

// ---- The framework driven through injected rows that record what happens.

std::vector<std::string> *gLog = nullptr;
// Row names, such as "Beta", whose start is to answer 1.
std::set<std::string> *gFailing = nullptr;
// Setting names, such as "DisableBeta", that are to read as switched on.
std::set<std::string> *gDisabled = nullptr;
// Counts the core starts, since each one calls the front-end start and a start with the core
// already up does not.
int gFrontEndStarts = 0;
// False makes frontEndStart answer 1, as if no device object were registered.
bool gFrontEndRegistered = true;
int64_t gClockNow = 0;

int32_t frontEndStart() {
    ++gFrontEndStarts;
    return gFrontEndRegistered ? 0 : 1;
}

// A listed setting reads as true; the others give back the caller's default, so their modules
// follow the table code's own choice.
bool readSwitch(const char *key, bool defaultValue) { return gDisabled->count(key) != 0 ? true : defaultValue; }

int64_t testClock() { return gClockNow; }

template <int Row> int32_t rowStart();
template <int Row> void rowStop();

const char *const kRowNames[] = {"Alpha", "Beta", "Gamma", "Delta"};
constexpr uint32_t kAlpha = kModuleFile, kBeta = kModuleConfig, kGamma = kModuleSocket, kDelta = kModuleSound;

// Logs before it answers, so a start that fails is in the log as well. That is how a test tells a
// failed module from one that was not tried.
template <int Row> int32_t rowStart() {
    gLog->push_back(std::string("start ") + kRowNames[Row]);
    return gFailing->count(kRowNames[Row]) != 0 ? 1 : 0;
}

template <int Row> void rowStop() { gLog->push_back(std::string("stop ") + kRowNames[Row]); }

// Alpha and Beta abort on failure, Gamma and Delta stay off. Bits are real module bits, so the fixed stop
// order applies: Sound (Delta), Socket (Gamma), Config (Beta), File (Alpha).
const DeviceModule kRows[] = {
    {kAlpha, "DisableAlpha", rowStart<0>, rowStop<0>, true},
    {kBeta, "DisableBeta", rowStart<1>, rowStop<1>, true},
    {kGamma, "DisableGamma", rowStart<2>, rowStop<2>, false},
    {kDelta, "DisableDelta", rowStart<3>, rowStop<3>, false},
};

class DeviceModulesTest : public ::testing::Test {
protected:
    // The globals are pointed at this fixture's own containers, so each test begins with an empty
    // log and nothing failing or disabled. The hooks are installed before a test's first start,
    // which uses them.
    void SetUp() override {
        gLog = &log_;
        gFailing = &failing_;
        gDisabled = &disabled_;
        gFrontEndStarts = 0;
        gFrontEndRegistered = true;
        gClockNow = 1000;
        deviceModulesInjectTable(kRows, 4);
        deviceModulesSetSwitchReader(readSwitch);
        deviceModulesSetClock(testClock);
        deviceCoreSetFrontEndStart(frontEndStart);
    }
    // The modules stop first, while the rows are still injected and gLog is still set, because
    // rowStop writes to the log. The mask includes the core bit, so the next test starts the core
    // afresh.
    void TearDown() override {
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceModulesSetSwitchReader(nullptr);
        deviceModulesSetClock(nullptr);
        deviceCoreSetFrontEndStart(nullptr);
        moduleStateResetAll();
        gLog = nullptr;
        gFailing = nullptr;
        gDisabled = nullptr;
    }
    std::vector<std::string> log_;
    std::set<std::string> failing_;
    std::set<std::string> disabled_;
};

struct StartCase {
    const char *name;
    uint32_t mask;
    // Holds row names, while the set after it holds setting names; a mix-up would make the row
    // have no effect.
    std::set<std::string> failing;
    std::set<std::string> disabled;
    int32_t result;
    // The exact calls in order, failed starts included.
    std::vector<std::string> log;
    uint32_t running; // module bits running afterwards (core bit aside)
};

class DeviceModulesStartTest : public DeviceModulesTest, public ::testing::WithParamInterface<StartCase> {};

// The log shows which starts were tried, the running bits which of them succeeded. The core is
// expected up in every case, also where the result is 1: an aborting module ends the walk but does
// not take the core down.
TEST_P(DeviceModulesStartTest, StartsInTableOrder) {
    const StartCase &c = GetParam();
    // Copied into the fixture's sets, which the hooks read through the global pointers.
    failing_ = c.failing;
    disabled_ = c.disabled;
    EXPECT_EQ(deviceModulesStart(static_cast<int32_t>(c.mask)), c.result);
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(deviceModulesRunning() & ~kModuleCore, c.running);
    EXPECT_TRUE(deviceModuleIsUp(kModuleCore));
}

const uint32_t kAll = kAlpha | kBeta | kGamma | kDelta;

// In the optional failure, "start Gamma" is logged but its bit is missing afterwards, and Delta
// still starts. When Beta fails, the walk ends with 1 and Alpha keeps running. In the disabled
// case Alpha would fail if it were tried; since its switch is read first, the result stays 0. The
// Crypto bit has no row in the injected table, so only Delta starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceModulesStartTest,
    ::testing::Values(
        StartCase{"All", kAll, {}, {}, 0, {"start Alpha", "start Beta", "start Gamma", "start Delta"}, kAll},
        StartCase{"OnlyMasked", kBeta | kDelta, {}, {}, 0, {"start Beta", "start Delta"}, kBeta | kDelta},
        StartCase{"OptionalFailureStaysOffAndGoesOn",
                  kAll,
                  {"Gamma"},
                  {},
                  0,
                  {"start Alpha", "start Beta", "start Gamma", "start Delta"},
                  kAlpha | kBeta | kDelta},
        StartCase{"AbortingFailureStopsTheWalkAndKeepsEarlierModules",
                  kAll,
                  {"Beta"},
                  {},
                  1,
                  {"start Alpha", "start Beta"},
                  kAlpha},
        StartCase{"DisabledModuleNeverStartsAndIsNoFailure",
                  kAll,
                  {"Alpha"},
                  {"DisableAlpha", "DisableGamma"},
                  0,
                  {"start Beta", "start Delta"},
                  kBeta | kDelta},
        StartCase{"BitsOutsideTheTableAreIgnored", kModuleCrypto | kDelta, {}, {}, 0, {"start Delta"}, kDelta}),
    [](const auto &info) { return std::string(info.param.name); });

// A second start with the same mask calls neither the rows nor the front end, whose count stays at
// 1. Only the yield time moves, from 1000 to 5000.
TEST_F(DeviceModulesTest, StartingRunningModulesChangesNothingButTheYieldTime) {
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha | kBeta)), 0);
    log_.clear();
    gClockNow = 5000;
    EXPECT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha | kBeta)), 0);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(gFrontEndStarts, 1);
    EXPECT_EQ(deviceCoreState().lastYieldMs.load(), 5000);
}

TEST_F(DeviceModulesTest, WithoutATestClockTheYieldTimeIsTheApplicationsMillisecondClock) {
    // The yield measures its short-yield window against qorTimerGetMs: a start must store a time of that clock.
    deviceModulesSetClock(nullptr);
    // The stored time must lie between two readings of the clock, one before the start and one
    // after it. A time from another clock would fall outside them.
    const int64_t before = qorTimerGetMs();
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha)), 0);
    const int64_t stored = deviceCoreState().lastYieldMs.load();
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, qorTimerGetMs());
}

TEST_F(DeviceModulesTest, StopsInTheFixedOrderAndOnlyRunningModules) {
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha | kBeta | kDelta)), 0);
    // Drops the start entries, so the log holds only what the stop does.
    log_.clear();
    deviceModulesStop(static_cast<int32_t>(kAll)); // Gamma is not running: no stop for it
    // The order comes from the fixed stop list and not from the mask or the table: Sound, then
    // Config, then File.
    EXPECT_EQ(log_, (std::vector<std::string>{"stop Delta", "stop Beta", "stop Alpha"}));
    EXPECT_EQ(deviceModulesRunning(), kModuleCore); // no core bit in the mask: the core stays up
}

template <int Row> void rowSuspend() { gLog->push_back(std::string("suspend ") + kRowNames[Row]); }
template <int Row> void rowResume() { gLog->push_back(std::string("resume ") + kRowNames[Row]); }
template <int Row> void rowReset() { gLog->push_back(std::string("reset ") + kRowNames[Row]); }
template <int Row> void rowPoll() { gLog->push_back(std::string("poll ") + kRowNames[Row]); }
// One record for each row. It has static storage, so the rows below can keep its address.
template <int Row>
constexpr DeviceModuleOps kPausingOps{nullptr, nullptr, rowSuspend<Row>, rowResume<Row>, rowReset<Row>, rowPoll<Row>};

// Pause places out of table order: Alpha 3, Beta 1, Gamma none, Delta 2.
const DeviceModule kPausingRows[] = {
    {kAlpha, "DisableAlpha", rowStart<0>, rowStop<0>, true, &kPausingOps<0>, 0, 3},
    {kBeta, "DisableBeta", rowStart<1>, rowStop<1>, true, &kPausingOps<1>, 0, 1},
    {kGamma, "DisableGamma", rowStart<2>, rowStop<2>, false, &kPausingOps<2>, 0, 0},
    {kDelta, "DisableDelta", rowStart<3>, rowStop<3>, false, &kPausingOps<3>, 0, 2},
};

// Suspend and resume follow the pause places, so Beta (1) comes before Delta (2) and Alpha (3).
// Gamma has place 0 and is left out of these walks although it is up and has the functions; the
// yield poll ignores the places and does reach it. A resume makes two passes, all resumes and then
// all resets, and when quitting only the resets remain.
TEST_F(DeviceModulesTest, PauseWalksGoInPauseOrderOverTheModulesThatAreUpAndTheYieldPollInTableOrder) {
    deviceModulesInjectTable(kPausingRows, 4);
    const struct {
        const char *name;
        // The modules to start for this case; those left out must not show up in the walk.
        uint32_t up;
        std::function<void()> walk;
        std::vector<std::string> expected;
    } cases[] = {
        {"suspend", kAll, deviceModulesSuspend, {"suspend Beta", "suspend Delta", "suspend Alpha"}},
        {"resume",
         kAll,
         [] { deviceModulesResume(false); },
         {"resume Beta", "resume Delta", "resume Alpha", "reset Beta", "reset Delta", "reset Alpha"}},
        {"resume when quitting", kAll, [] { deviceModulesResume(true); }, {"reset Beta", "reset Delta", "reset Alpha"}},
        {"suspend, Delta down", kAlpha | kBeta | kGamma, deviceModulesSuspend, {"suspend Beta", "suspend Alpha"}},
        {"yield poll", kAll, deviceModulesYieldPoll, {"poll Alpha", "poll Beta", "poll Gamma", "poll Delta"}},
        {"yield poll, Alpha down",
         kBeta | kGamma | kDelta,
         deviceModulesYieldPoll,
         {"poll Beta", "poll Gamma", "poll Delta"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(c.up)), 0);
        // Clears this case's starts and also the stops left over from the case before.
        log_.clear();
        c.walk();
        EXPECT_EQ(log_, c.expected);
        // Leaves no module up, so the next case has exactly the ones in its own mask. The mask
        // lacks the core bit, so the core runs on between cases.
        deviceModulesStop(static_cast<int32_t>(kAll));
    }
}

// kModuleAllBits contains the core bit and kAll does not, so only a stop with the former takes the
// core down. Afterwards the core's state block is no longer live and its slot is back at
// 0xFFFFFFFF, the value for no slot. The next start calls the front end a second time and sets the
// application state to running again.
TEST_F(DeviceModulesTest, StoppingEverythingStopsTheCoreAndTheNextStartRunsItAgain) {
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAll)), 0);
    deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
    EXPECT_EQ(deviceModulesRunning(), 0u);
    EXPECT_FALSE(moduleStateIsLive(kBlockDeviceCore));
    EXPECT_EQ(deviceCoreThreadStateSlot(), 0xFFFFFFFFu);
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha)), 0);
    EXPECT_EQ(gFrontEndStarts, 2);
    EXPECT_EQ(deviceCoreState().applicationState.load(), kAppStateRunning);
}

// Every core start takes a thread-state slot and its stop frees it; a process that runs the loader again and
// again (or a fuzz target that starts the runtime for each input) starts the core far more often than slots
// can be live at once.
TEST_F(DeviceModulesTest, TheCoreStartsAgainAfterThousandsOfStops) {
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha)), 0) << "start " << i;
        ThreadApiState *state = deviceThreadAttach();
        ASSERT_NE(state, nullptr) << "start " << i;
        ASSERT_EQ(state->errorRecordingDepth, 0) << "start " << i;
        // Marks the record, so that one handed out again without being reset would show a depth of
        // 1 in the next round, where 0 is expected.
        state->errorRecordingDepth = 1;
        // Detached while the core is still up, so no round leaves a record behind for the next.
        deviceThreadDetach();
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
    }
}

// A thread whose record outlives a core (one the runtime never detached) gets a record of its own under the
// next core, not the old one.
TEST_F(DeviceModulesTest, ARecordLeftFromAnEarlierCoreIsNotTheNextCoresRecord) {
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha)), 0);
    ThreadApiState *left = deviceThreadAttach();
    ASSERT_NE(left, nullptr);
    // A value that a new record does not have, to tell the two apart.
    left->errorRecordingDepth = 5;
    deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha)), 0);
    // The old record still exists, but the new core must not find it for this thread.
    EXPECT_EQ(deviceThreadState(), nullptr);
    ThreadApiState *fresh = deviceThreadAttach();
    ASSERT_NE(fresh, nullptr);
    // The old record has not been freed yet, so its address cannot have been given to the new one
    // and the comparison means something.
    EXPECT_NE(fresh, left);
    EXPECT_EQ(fresh->errorRecordingDepth, 0);
    deviceThreadDetach();
    // The core that made this record is gone and did not detach it, so the test closes its
    // semaphore and frees it by hand.
    CloseHandle(left->wakeSemaphore);
    delete left;
}

// A failed core start has to leave nothing behind: no module tried, no semaphore, no slot and no
// live state block. The second half shows that the failure does not stick.
TEST_F(DeviceModulesTest, CoreStartFailsWithoutAFrontEndDeviceAndNothingStarts) {
    gFrontEndRegistered = false;
    EXPECT_EQ(deviceModulesStart(static_cast<int32_t>(kAll)), 1);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(deviceModulesRunning(), 0u);
    EXPECT_EQ(deviceCoreState().pauseSemaphoreA, nullptr);
    EXPECT_EQ(deviceCoreThreadStateSlot(), 0xFFFFFFFFu);
    EXPECT_FALSE(moduleStateIsLive(kBlockDeviceCore));
    // Registering the object later lets the next start through.
    gFrontEndRegistered = true;
    EXPECT_EQ(deviceModulesStart(static_cast<int32_t>(kAlpha)), 0);
    EXPECT_NE(deviceCoreState().pauseSemaphoreA, nullptr);
    EXPECT_NE(deviceCoreState().pauseSemaphoreB, nullptr);
}

// With no hook at all the result is the same as with a hook that answers 1.
TEST_F(DeviceModulesTest, WithoutAnyDeviceBridgeTheCoreStartFails) {
    deviceCoreSetFrontEndStart(nullptr);
    EXPECT_EQ(deviceModulesStart(static_cast<int32_t>(kAll)), 1);
    EXPECT_EQ(deviceModulesRunning(), 0u);
}

TEST_F(DeviceModulesTest, SwitchesAreReadByTheirSettingNames) {
    std::vector<std::string> keys;
    // Static, because the reader is passed as a lambda without captures, which cannot reach the
    // local list but can use a static pointer to it.
    static std::vector<std::string> *sKeys = nullptr;
    sKeys = &keys;
    deviceModulesSetSwitchReader([](const char *key, bool defaultValue) {
        sKeys->push_back(key);
        // A module is enabled unless its setting says otherwise.
        EXPECT_FALSE(defaultValue);
        return false;
    });
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kBeta | kGamma)), 0);
    // Alpha and Delta are not in the mask, so their switches are not read.
    EXPECT_EQ(keys, (std::vector<std::string>{"DisableBeta", "DisableGamma"}));
    sKeys = nullptr;
}

// ---- The built-in table: every row starts and stops; ThreadCore brings the API lock and the loader
// thread's record.

TEST(DeviceModulesBuiltIn, StartAllAndStopAll) {
    // There is no fixture here: the built-in table is in force, and the test sets and removes its
    // hooks and objects itself.
    deviceCoreSetFrontEndStart([]() -> int32_t { return 0; });
    // The surface module's start needs a registered renderer, the video module's a video player, the pointer
    // module's a pointer object, the accelerometer's an accelerometer object and a sensor.
    auto renderer = rt::ComPtr<testsupport::FakeRenderer>::attach(new testsupport::FakeRenderer());
    ASSERT_TRUE(qor_native::RendererShim::registerObject(renderer.get()));
    auto player = rt::ComPtr<testsupport::FakeVideoPlayer>::attach(new testsupport::FakeVideoPlayer());
    ASSERT_TRUE(frontEndSlot<IFrontEndVideoPlayer>().registerObject(player.get()));
    auto pointer = rt::ComPtr<testsupport::FakePointer>::attach(new testsupport::FakePointer());
    ASSERT_TRUE(frontEndSlot<IFrontEndPointer>().registerObject(pointer.get()));
    auto accelerometer = rt::ComPtr<testsupport::FakeAccelerometer>::attach(new testsupport::FakeAccelerometer());
    ASSERT_TRUE(frontEndSlot<IFrontEndAccelerometer>().registerObject(accelerometer.get()));
    sensors_host::accelerometerInstall(true);
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleAllBits)), 0);
    // Every module but GL, which stays off without the package's GL libraries (its start is optional).
    EXPECT_EQ(deviceModulesRunning(), kModuleAllBits & ~uint32_t{kModuleGL});
    // The thread that ran the start is left holding the API lock and has a record of its own. The
    // stop below has to release the lock, remove it and detach the record.
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    ThreadApiState *state = deviceThreadState();
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->wakeSemaphore, nullptr);
    EXPECT_TRUE(moduleStateIsLive(kBlockSurface));
    deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
    EXPECT_EQ(deviceModulesRunning(), 0u);
    EXPECT_FALSE(apiLockExists());
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    EXPECT_EQ(deviceThreadState(), nullptr);
    // The loader's internal heap outlives the modules (the loader main destroys it last).
    EXPECT_EQ(moduleStateLiveMask() & ~(1u << kBlockLoaderHeap), 0u);
    // Destroyed only after the modules have stopped, as they may use it until then.
    qor::loaderHeapDestroy();
    deviceCoreSetFrontEndStart(nullptr);
    // The objects are unregistered while the local pointers still hold them.
    qor_native::RendererShim::unregisterObject();
    frontEndSlot<IFrontEndVideoPlayer>().unregister();
    frontEndSlot<IFrontEndPointer>().unregister();
    frontEndSlot<IFrontEndAccelerometer>().unregister();
    sensors_host::accelerometerInstall(false);
    // The pointer object is called for both start and stop, the accelerometer object only for the
    // stop. Its module's start does not call Start on it.
    EXPECT_EQ(pointer->log.calls(), (std::vector<std::string>{"Start", "Stop"}));
    EXPECT_EQ(accelerometer->log.calls(), (std::vector<std::string>{"Stop"}));
    moduleStateResetAll();
}

} // namespace
