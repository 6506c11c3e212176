// The cost of every platform call: the entry and exit hooks with the lock flag, beside the bare mutex pair
// they are built on.
#include <benchmark/benchmark.h>

#include <mutex>

#include "core/api/api_lock.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"

namespace {

int32_t frontEndStarts() { return 0; }

// The device core and the lock, brought up once for the process; each benchmark thread gets its record.
struct HookEnvironment {
    HookEnvironment() {
        static const DeviceModule kNoRows[1] = {};
        deviceModulesInjectTable(kNoRows, 0);
        deviceCoreSetFrontEndStart(frontEndStarts);
        ready = deviceModulesStart(0) == 0 && apiLockCreate();
        if (ready)
            apiLockRelease();
    }
    bool ready = false;
};

// False (with the benchmark's error set) when the core or the lock did not come up.
bool ensureEnvironment(benchmark::State &state) {
    static HookEnvironment environment;
    if (!environment.ready)
        state.SkipWithError("the device core or the API lock did not start");
    return environment.ready;
}

int gCallTarget = 0;

void BM_ApiHooksLocked(benchmark::State &state) {
    if (!ensureEnvironment(state))
        return;
    deviceThreadAttach();
    for (auto _ : state) {
        qorDeviceApiEnter(1, &gCallTarget);
        benchmark::ClobberMemory();
        qorDeviceApiLeave(1);
    }
    deviceThreadDetach();
}
BENCHMARK(BM_ApiHooksLocked)->Threads(1)->Threads(4)->UseRealTime();

void BM_ApiHooksUnlocked(benchmark::State &state) {
    if (!ensureEnvironment(state))
        return;
    deviceThreadAttach();
    for (auto _ : state) {
        qorDeviceApiEnter(0, &gCallTarget);
        benchmark::ClobberMemory();
        qorDeviceApiLeave(0);
    }
    deviceThreadDetach();
}
BENCHMARK(BM_ApiHooksUnlocked)->Threads(1)->Threads(4)->UseRealTime();

// Reference: a bare std::mutex lock/unlock pair.
std::mutex gReferenceMutex;

void BM_StdMutexPair(benchmark::State &state) {
    for (auto _ : state) {
        gReferenceMutex.lock();
        benchmark::ClobberMemory();
        gReferenceMutex.unlock();
    }
}
BENCHMARK(BM_StdMutexPair)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
