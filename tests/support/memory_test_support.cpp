#include "support/memory_test_support.h"

#include <atomic>
#include <mutex>

#include "core/loader_heap.h"
#include "core/memory_heaps.h"
#include "core/memory_seams.h"
#include "core/system_alloc.h"

namespace qor::test {

namespace {

std::mutex g_lock;
std::vector<std::string> g_texts;
std::vector<bool> g_held;

void sink(const char* text) {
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
    case Mode::All: return true;
    case Mode::From: return size >= g_minSize.load();
    case Mode::Nth: return --g_countdown == 0;
    default: return false;
    }
}

}  // namespace

CapturedReports::CapturedReports() {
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
bool CapturedReports::contains(const std::string& prefix) const {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const std::string& t : g_texts) {
        if (t.rfind(prefix, 0) == 0) return true;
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
    g_minSize = minSize;
    g_mode = Mode::From;
}
void SystemAllocFailures::failNth(int n) {
    g_countdown = n;
    g_mode = Mode::Nth;
}
void SystemAllocFailures::disarm() { g_mode = Mode::Off; }

void MemoryModuleTest::SetUp() {
    reports_ = &captured_;
    memorySettingsClear();
    memoryClearOutOfMemoryFlag();
    memoryErrorGetAndClear();
    ASSERT_EQ(loaderHeapCreate(), 0);
    ASSERT_EQ(memoryModuleStart(), 0);
    started_ = true;
    captured_.clear();
}

void MemoryModuleTest::TearDown() {
    if (started_) memoryModuleStop();
    started_ = false;
    loaderHeapDestroy();
    memorySettingsClear();
    memoryClearOutOfMemoryFlag();
}

int MemoryModuleTest::restart() {
    if (started_) memoryModuleStop();
    started_ = false;
    captured_.clear();
    memoryErrorGetAndClear();
    int result = memoryModuleStart();
    started_ = result == 0;
    return result;
}

}  // namespace qor::test
