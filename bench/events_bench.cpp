// Post-to-dispatch cost of the event queue beside a per-thread mutex + condition variable + deque, and the
// millisecond clock beside a bare clock_gettime.

#include "core/api/api_clock.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_seams.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace seams = callback_seams::testing;

// Compares the event queue with a plain mutex, condition variable and deque, and the project's
// clock calls with clock_gettime. Both consumer classes start a number of threads and offer the
// same post call, so one throughput and one latency template drive either. Each delivered event
// ends in consume, which raises a shared counter; the posting thread waits on that counter until
// its posts have been handled. The counter is reset for each run, after the consumers are up and
// before the first post.
constexpr int32_t kBenchDevice = 90;
constexpr int32_t kBenchIds = 16;
constexpr int kBatch = 256;

std::atomic<int64_t> gConsumed{0};

int32_t consume(void *, void *) {
    // Relaxed order is enough: the posting thread needs only the count and reads no other data on
    // the strength of it.
    gConsumed.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t frontEndStarts() { return 0; }

// The device core and the Callbacks module up, the main running, for the whole benchmark process.
void ensureRuntime() {
    static bool ready = [] {
        static const DeviceModule kNoRows[1] = {};
        // The table is given a length of 0, so its one row is not used; the row is there because
        // an array cannot be empty. The Callbacks module is therefore marked as running and
        // started by hand below.
        deviceModulesInjectTable(kNoRows, 0);
        deviceCoreSetFrontEndStart(frontEndStarts);
        deviceModulesStart(0);
        deviceCoreState().runningModules.fetch_or(kModuleCallbacks);
        deviceCoreState().applicationMainRunning.store(1);
        callbackModuleStart();
        return true;
    }();
    (void)ready;
}

// Consumer threads of the event queue: each has its own key and dispatches in its "yield".
class QueueConsumers {
public:
    explicit QueueConsumers(int count) {
        ensureRuntime();
        std::atomic<int> registered{0};
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i, &registered] {
                // The record is bound before the callback is registered, so that the registration
                // and the later dispatches run on this thread under its own record.
                ThreadRecord *record = seams::fakeThreadCreate();
                seams::fakeThreadBindCurrent(record);
                callbackRegister(kBenchDevice, kBenchIds, i, consume, nullptr, false);
                registered.fetch_add(1);
                while (!stop_.load(std::memory_order_relaxed)) {
                    // Dispatching follows each wait whatever the wait returned, and the stop flag
                    // is looked at once per round.
                    seams::fakeThreadWaitWoken(record, 5);
                    callbackDispatchPending();
                }
                // The order matters: the callback is unregistered while the record is still bound,
                // and the record is destroyed only after the last call that takes it.
                callbackUnregister(kBenchDevice, kBenchIds, -1, nullptr, nullptr);
                callbackDropThread(record);
                seams::fakeThreadBindCurrent(nullptr);
                seams::fakeThreadDestroy(record);
            });
        }
        // Holds the constructor until each thread has registered, so no post can come too early.
        // It also keeps the local counter alive, since the threads hold a reference to it.
        while (registered.load() < count) {
            std::this_thread::yield();
        }
    }
    // The stand-in thread records end with the consumers: later benchmarks of the process get the real ones.
    ~QueueConsumers() {
        stop_.store(true);
        for (auto &t : threads_) {
            t.join();
        }
        seams::useStandIns(false);
    }
    void post(int consumer) {
        callbackPost(kBenchDevice, consumer, &consumer, sizeof(consumer), nullptr, false, nullptr, nullptr);
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The reference: one deque per consumer under its own mutex, signalled through a condition variable.
class ReferenceConsumers {
public:
    explicit ReferenceConsumers(int count) : queues_(static_cast<size_t>(count)) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i] {
                Queue &q = queues_[static_cast<size_t>(i)];
                std::unique_lock<std::mutex> l(q.mutex);
                while (!stop_.load(std::memory_order_relaxed)) {
                    // The predicate guards against wakeups without work. The 5 ms limit also
                    // covers a stop notice sent between the check and the sleep, which would
                    // otherwise be missed.
                    q.cv.wait_for(l, std::chrono::milliseconds(5), [&] { return !q.items.empty() || stop_.load(); });
                    while (!q.items.empty()) {
                        // The item is copied out before it is popped, and the lock is dropped
                        // during the call so that posts can go on meanwhile.
                        Item item = q.items.front();
                        q.items.pop_front();
                        l.unlock();
                        item.fn(&item.payload, nullptr);
                        l.lock();
                    }
                }
            });
        }
    }
    ~ReferenceConsumers() {
        stop_.store(true);
        for (auto &q : queues_) {
            q.cv.notify_all();
        }
        for (auto &t : threads_) {
            t.join();
        }
    }
    void post(int consumer) {
        Queue &q = queues_[static_cast<size_t>(consumer)];
        {
            std::lock_guard<std::mutex> g(q.mutex);
            q.items.push_back(Item{consume, consumer});
        }
        // Notifying after the lock is released spares the woken thread an immediate wait for the
        // mutex.
        q.cv.notify_one();
    }

private:
    struct Item {
        CallbackFunction fn;
        int payload;
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Item> items;
    };
    std::atomic<bool> stop_{false};
    // Sized once in the constructor and never resized, as the threads keep references to its
    // elements. It is declared before the threads so that it exists when they start.
    std::vector<Queue> queues_;
    std::vector<std::thread> threads_;
};

void waitConsumed(int64_t target) {
    while (gConsumed.load(std::memory_order_relaxed) < target) {
        std::this_thread::yield();
    }
}

template <class Consumers> void throughput(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Consumers consumers(count);
    gConsumed.store(0);
    int64_t posted = 0;
    for (auto _ : state) {
        // Posts go round the consumers in turn: with 8 consumers, a batch of 256 gives each of
        // them 32. The iteration ends when the whole batch has been consumed.
        for (int i = 0; i < kBatch; ++i) {
            consumers.post(i % count);
        }
        posted += kBatch;
        waitConsumed(posted);
    }
    state.SetItemsProcessed(posted);
}

template <class Consumers> void latency(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Consumers consumers(count);
    gConsumed.store(0);
    int64_t posted = 0;
    for (auto _ : state) {
        // One event is in flight at a time, so the time covers the post, the consumer's wakeup and
        // the call. With 8 consumers, the ninth post returns to consumer 0.
        consumers.post(static_cast<int>(posted % count));
        ++posted;
        waitConsumed(posted);
    }
    state.SetItemsProcessed(posted);
}

void BM_EventQueueThroughput(benchmark::State &state) { throughput<QueueConsumers>(state); }
void BM_ReferenceDequeThroughput(benchmark::State &state) { throughput<ReferenceConsumers>(state); }
void BM_EventQueueLatency(benchmark::State &state) { latency<QueueConsumers>(state); }
void BM_ReferenceDequeLatency(benchmark::State &state) { latency<ReferenceConsumers>(state); }

// Real time is used because the consuming happens on other threads, which the posting thread's
// processor time would leave out.
BENCHMARK(BM_EventQueueThroughput)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK(BM_ReferenceDequeThroughput)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK(BM_EventQueueLatency)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK(BM_ReferenceDequeLatency)->Arg(1)->Arg(8)->UseRealTime();

void BM_QorTimerGetMs(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qorTimerGetMs());
    }
}
BENCHMARK(BM_QorTimerGetMs);

void BM_ClockGettimeMonotonic(benchmark::State &state) {
    for (auto _ : state) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Reduces the time to whole milliseconds: 12 s and 345678901 ns give 12000 + 345 = 12345.
        benchmark::DoNotOptimize(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    }
}
BENCHMARK(BM_ClockGettimeMonotonic);

void BM_QorTimerGetUTC(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qorTimerGetUTC());
    }
}
BENCHMARK(BM_QorTimerGetUTC);

} // namespace
