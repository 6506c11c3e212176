/*
 * Collects the memory device's reports through one callback, decides through another which system
 * allocations fail, and runs the device on an injected module table. The reports and the failure
 * mode live in file-level variables, so instances of a helper class share them. The fixture's
 * report callback is hooked in at construction, before SetUp, so it also hears the first start.
 * Configuration starts before memory, and teardown stops memory first.
 */
#include "support/memory_test_support.h"

#include <atomic>
#include <mutex>

#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_heaps.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"

namespace qor::test {

namespace {

std::mutex g_lock;
std::vector<std::string> g_texts;
std::vector<bool> g_held;

void sink(const char *text) {
    // Asked on the reporting thread before g_lock is taken; the answer lands in g_held at the same
    // index as its text in g_texts.
    bool held = memoryApiLockHeldByCaller();
    std::lock_guard<std::mutex> guard(g_lock);
    g_texts.emplace_back(text);
    g_held.push_back(held);
}

enum class Mode { Off, All, From, Nth };
std::atomic<Mode> g_mode{Mode::Off};
std::atomic<size_t> g_minSize{0};
std::atomic<int> g_countdown{0};

bool injector(size_t size) {
    switch (g_mode.load()) {
    case Mode::All:
        return true;
    case Mode::From:
        return size >= g_minSize.load();
    case Mode::Nth:
        // Counts calls of every size. After failNth(2) the first call brings 2 to 1 and passes,
        // the second reaches 0 and fails, and later ones go negative and pass.
        return --g_countdown == 0;
    default:
        return false;
    }
}

} // namespace

CapturedReports::CapturedReports() {
    // Empties the shared lists first, so that messages from an earlier instance do not show up
    // here.
    clear();
    memorySetReportSink(sink);
}
CapturedReports::~CapturedReports() { memorySetReportSink(nullptr); }

std::vector<std::string> CapturedReports::texts() const {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_texts;
}
size_t CapturedReports::count() const {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_texts.size();
}
bool CapturedReports::contains(const std::string &prefix) const {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const std::string &t : g_texts) {
        if (t.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}
void CapturedReports::clear() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_texts.clear();
    g_held.clear();
}
std::vector<bool> CapturedReports::apiLockHeld() const {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_held;
}

SystemAllocFailures::SystemAllocFailures() { systemAllocSetFailureInjector(injector); }
SystemAllocFailures::~SystemAllocFailures() {
    disarm();
    systemAllocSetFailureInjector(nullptr);
}
void SystemAllocFailures::failAll() { g_mode = Mode::All; }
void SystemAllocFailures::failFrom(size_t minSize) {
    // Stored before the mode, so that an allocation on another thread that sees From also sees
    // this threshold.
    g_minSize = minSize;
    g_mode = Mode::From;
}
void SystemAllocFailures::failNth(int n) {
    g_countdown = n;
    g_mode = Mode::Nth;
}
void SystemAllocFailures::disarm() { g_mode = Mode::Off; }

namespace {

int32_t frontEndStarts() { return 0; }

// The two modules the memory device needs, run by the real module framework.
const DeviceModule kMemoryTestRows[] = {
    {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
    {kModuleMemory, "DisableMemory", memoryModuleStart, memoryModuleStop, true},
};

} // namespace

void MemoryModuleTest::SetUp() {
    reports_ = &captured_;
    memoryClearOutOfMemoryFlag();
    deviceModulesInjectTable(kMemoryTestRows, sizeof kMemoryTestRows / sizeof kMemoryTestRows[0]);
    deviceCoreSetFrontEndStart(frontEndStarts);
    ASSERT_EQ(loaderHeapCreate(), 0);
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleConfig)), 0);
    ThreadApiState *state = deviceThreadAttach();
    ASSERT_NE(state, nullptr);
    state->errorRecordingDepth = 1;
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleMemory)), 0);
    started_ = true;
    // Drops any error and messages the start left, so that a test begins with none.
    memoryErrorGetAndClear();
    captured_.clear();
}

// Memory stops while this thread still has its record, and the injected table is withdrawn only
// after the stops that use its rows. gtest also runs this when an assertion ended SetUp early.
void MemoryModuleTest::TearDown() {
    deviceModulesStop(static_cast<int32_t>(kModuleMemory));
    started_ = false;
    deviceThreadDetach();
    deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
    deviceModulesInjectTable(nullptr, 0);
    deviceCoreSetFrontEndStart(nullptr);
    loaderHeapDestroy();
    moduleStateResetAll();
    memoryClearOutOfMemoryFlag();
}

void MemoryModuleTest::set(const char *section, const char *key, const char *value) {
    configSetValue(section, key, value, true);
}

void MemoryModuleTest::stop() {
    deviceModulesStop(static_cast<int32_t>(kModuleMemory));
    started_ = false;
}

int MemoryModuleTest::restart() {
    stop();
    // Cleared before the start, unlike in SetUp, so that what the start itself reports stays
    // readable.
    captured_.clear();
    memoryErrorGetAndClear();
    int result = deviceModulesStart(static_cast<int32_t>(kModuleMemory));
    // A zero result is not enough: the module must also be up.
    started_ = result == 0 && deviceModuleIsUp(kModuleMemory);
    return result;
}

ThreadApiState *attachTestThread() {
    ThreadApiState *state = deviceThreadAttach();
    if (state != nullptr)
        state->errorRecordingDepth = 1;
    return state;
}

void detachTestThread() { deviceThreadDetach(); }

} // namespace qor::test
