// Yield, wake, stop-the-world and lock costs, each beside a plain reference in the same run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "core/api/api_core_state.h"
#include "core/api/api_lock.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_yield.h"
#include "core/events/event_callbacks.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "core/threads/thread_locks.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"

namespace {

int32_t frontEndStart() { return 0; }

// The benchmark thread plays the application's main thread for the whole run: the loader heap (the event
// queue's records live there), the device core, the Callbacks module (enqueued callbacks are events), the
// fibre and thread-core modules. False, with the step that failed, when the runtime could not be brought up.
const char *runtimeFailure() {
    static const char *const failure = []() -> const char * {
        if (qor::loaderHeapCreate() != 0)
            return "the loader heap could not be created";
        deviceCoreClaimState();
        deviceCoreSetFrontEndStart(frontEndStart);
        if (deviceCoreThreadStateSlot() == 0xFFFFFFFFu && deviceCoreStart() != 0)
            return "the device core did not start";
        if (callbackModuleStart() != 0)
            return "the Callbacks module did not start";
        deviceCoreState().runningModules.fetch_or(kModuleCallbacks | kModuleThreadCore | kModuleFibre);
        if (fibreModuleStart() != 0)
            return "the fibre module did not start";
        if (threadCoreStart() != 0)
            return "the thread core did not start";
        deviceCoreState().applicationMainRunning.store(1);
        apiLockRelease();
        return nullptr;
    }();
    return failure;
}

// Brings the runtime up for a benchmark, or reports why it cannot run.
bool ensureRuntime(benchmark::State &state) {
    if (const char *failure = runtimeFailure()) {
        state.SkipWithError(failure);
        return false;
    }
    return true;
}

// How long a benchmark waits for something another thread should do at once before it gives up with an
// error instead of hanging.
constexpr auto kGiveUp = std::chrono::seconds(10);

template <class F> auto locked(F &&f) {
    qorDeviceApiEnter(1, nullptr);
    auto r = f();
    qorDeviceApiLeave(1);
    return r;
}

// ---- yield with nothing to do ----

void BM_DeviceYieldZero(benchmark::State &state) {
    if (!ensureRuntime(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(qorDeviceYield(0));
}
BENCHMARK(BM_DeviceYieldZero);

void BM_ReferenceSchedYield(benchmark::State &state) {
    for (auto _ : state)
        std::this_thread::yield();
}
BENCHMARK(BM_ReferenceSchedYield);

// ---- wake latency: a post on one thread to the end of another's yield-until-event ----

struct WakeTarget {
    std::binary_semaphore back{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> rounds{0}; // callbacks run so far
    std::atomic<bool> gaveUp{false};
};
WakeTarget *gWake = nullptr;

int32_t wakeCallback(void *, void *) {
    gWake->rounds.fetch_add(1, std::memory_order_relaxed);
    gWake->back.release();
    return 0;
}

// Lets a benchmark whose other thread stopped answering end with an error instead of hanging, without a
// timed wait in the measured loop: when no round has finished for kGiveUp, it marks the run and releases
// the semaphore the loop waits on.
class Watchdog {
public:
    explicit Watchdog(WakeTarget &target)
        : thread_([this, &target] {
              std::unique_lock<std::mutex> lk(mutex_);
              uint64_t seen = target.rounds.load();
              while (!cv_.wait_for(lk, kGiveUp, [this] { return done_; })) {
                  uint64_t now = target.rounds.load();
                  if (now == seen) {
                      target.gaveUp.store(true);
                      target.back.release();
                      return;
                  }
                  seen = now;
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

void BM_WakeLatencyPostToYieldUntilEvent(benchmark::State &state) {
    if (!ensureRuntime(state))
        return;
    WakeTarget target;
    gWake = &target;
    int32_t h = qorThreadCreate(
        [](void *) -> int32_t {
            while (!gWake->stop.load())
                locked([] {
                    qorDeviceYieldUntilEvent(0);
                    return 0;
                });
            return 0;
        },
        nullptr, nullptr, 0, 0);
    if (h < 0) {
        state.SkipWithError("qorThreadCreate failed");
        return;
    }
    {
        Watchdog watchdog(target);
        for (auto _ : state) {
            if (qorThreadEnqueueCallback(h, wakeCallback, nullptr) != 0) {
                state.SkipWithError("qorThreadEnqueueCallback failed");
                break;
            }
            // The same wait as the reference's: spin a little, then sleep on the semaphore without a timer.
            target.back.acquire();
            if (target.gaveUp.load()) {
                state.SkipWithError("the enqueued callback never ran");
                break;
            }
        }
    }
    target.stop.store(true);
    while (threadRecordFromHandle(h) != nullptr && threadRecordFromHandle(h)->ended.load() == 0)
        threadWakeThreads(kWakeAllThreads);
    qorThreadJoin(h, nullptr);
}
BENCHMARK(BM_WakeLatencyPostToYieldUntilEvent)->UseRealTime();

void BM_ReferenceSemaphorePingPong(benchmark::State &state) {
    std::binary_semaphore ping{0}, pong{0};
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (;;) {
            ping.acquire();
            if (stop.load())
                return;
            pong.release();
        }
    });
    for (auto _ : state) {
        ping.release();
        pong.acquire();
    }
    stop.store(true);
    ping.release();
    other.join();
}
BENCHMARK(BM_ReferenceSemaphorePingPong)->UseRealTime();

// ---- stop-the-world with N threads parked in yields ----

std::atomic<bool> gYieldersStop{false};

void BM_StopTheWorld(benchmark::State &state) {
    if (!ensureRuntime(state))
        return;
    gYieldersStop.store(false);
    std::vector<int32_t> handles;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const int32_t h = qorThreadCreate(
            [](void *) -> int32_t {
                while (!gYieldersStop.load())
                    locked([] { return qorDeviceYield(1); });
                return 0;
            },
            nullptr, nullptr, 0, 0);
        if (h < 0) {
            state.SkipWithError("qorThreadCreate failed");
            break;
        }
        handles.push_back(h);
    }
    for (auto _ : state) {
        if (handles.size() != size_t(state.range(0)))
            break;
        threadStopTheWorld(-1);
        threadResumeWorld();
    }
    gYieldersStop.store(true);
    for (int32_t h : handles)
        qorThreadJoin(h, nullptr);
}
BENCHMARK(BM_StopTheWorld)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();

// The reference: a broadcast to N waiting threads and their N acknowledgements.
void BM_ReferenceBroadcastRendezvous(benchmark::State &state) {
    const int64_t n = state.range(0);
    std::mutex m;
    std::condition_variable cv, done;
    uint64_t generation = 0;
    int64_t acks = 0;
    bool stop = false;
    std::vector<std::thread> threads;
    for (int64_t i = 0; i < n; ++i)
        threads.emplace_back([&] {
            uint64_t seen = 0;
            std::unique_lock<std::mutex> lk(m);
            for (;;) {
                cv.wait(lk, [&] { return stop || generation != seen; });
                if (stop)
                    return;
                seen = generation;
                if (++acks == n)
                    done.notify_one();
            }
        });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lk(m);
        acks = 0;
        ++generation;
        cv.notify_all();
        done.wait(lk, [&] { return acks == n; });
    }
    {
        std::lock_guard<std::mutex> lk(m);
        stop = true;
    }
    cv.notify_all();
    for (std::thread &t : threads)
        t.join();
}
BENCHMARK(BM_ReferenceBroadcastRendezvous)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();

// ---- application locks ----

void BM_ThreadLockAcquireRelease(benchmark::State &state) {
    if (!ensureRuntime(state))
        return;
    int32_t lock = qorThreadLockCreate();
    if (lock < 0) {
        state.SkipWithError("qorThreadLockCreate failed");
        return;
    }
    for (auto _ : state) {
        if (qorThreadLockAcquire(lock, -1) != 0) {
            state.SkipWithError("qorThreadLockAcquire failed");
            break;
        }
        qorThreadLockRelease(lock);
    }
    qorThreadLockDestroy(lock);
}
BENCHMARK(BM_ThreadLockAcquireRelease);

void BM_ReferenceTimedMutex(benchmark::State &state) {
    std::timed_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_ReferenceTimedMutex);

} // namespace
