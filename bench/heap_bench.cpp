// Allocation mixes on the engine alone and on heap 0 through the memory entries, beside the C run-time
// allocator in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/api/api_module_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_entries.h"
#include "core/memory/memory_heap_engine.h"
#include "core/memory/memory_heaps.h"
#include "core/memory/memory_loader_heap.h"

using namespace qor;

namespace {

// Runs two workloads, a churn of mixed-size blocks and one block grown step by step, over three
// interchangeable allocators. Each allocator offers ready, alloc, grow and release, and the
// workloads take it as a template parameter. A workload builds its own allocator, gives up with an
// error if ready is false, and times only its loop. The size lists come from fixed seeds, so the
// allocators of one mix face the same requests. EntriesAllocator works on process-wide module
// state, so two must not be alive at once.
constexpr size_t kBenchRegion = 64u << 20;
constexpr size_t kSlots = 1024;

// Members are initialised in declaration order and heap is placed inside block's buffer, so block
// must come first. A copy would hold a heap pointer into the other object's buffer.
struct EngineAllocator {
    std::vector<unsigned char> block = std::vector<unsigned char>(generalHeapBlockSize(kBenchRegion));
    GeneralHeap *heap = generalHeapPlace(block.data(), kBenchRegion, false);
    bool ready() const { return heap != nullptr; }
    void *alloc(size_t n) { return heapEngineMalloc(&heap->state, n); }
    void *grow(void *p, size_t n) { return heapEngineRealloc(&heap->state, p, n); }
    void release(void *p) { heapEngineFree(&heap->state, p); }
};

// Heap 0 of a started memory module, through the application's entries (the heap walk of free and realloc
// included).
int32_t frontEndStarts() { return 0; }
const DeviceModule kBenchRows[] = {
    {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
    {kModuleMemory, "DisableMemory", memoryModuleStart, memoryModuleStop, true},
};

struct EntriesAllocator {
    EntriesAllocator() {
        deviceModulesInjectTable(kBenchRows, 2);
        deviceCoreSetFrontEndStart(frontEndStarts);
        started_ = loaderHeapCreate() == 0 && deviceModulesStart(static_cast<int32_t>(kModuleConfig)) == 0;
        if (started_) {
            // 67108864 is 64 << 20, the size of kBenchRegion. The value goes in between the two
            // starts: the config module has to be up first, and the memory module starts with the
            // value already set.
            configSetValue("QOR", "MemSize0", "67108864", true);
            started_ = deviceModulesStart(static_cast<int32_t>(kModuleMemory)) == 0;
        }
    }
    // Runs after a failed start too. The modules stop while their table and the loader heap are
    // still in place, and the state reset comes last, so the next benchmark does not inherit this
    // one's modules.
    ~EntriesAllocator() {
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        loaderHeapDestroy();
        moduleStateResetAll();
    }
    bool ready() const { return started_; }
    void *alloc(size_t n) { return qorMalloc(static_cast<int32_t>(n)); }
    void *grow(void *p, size_t n) { return qorRealloc(p, static_cast<int32_t>(n)); }
    void release(void *p) { qorFree(p); }

private:
    bool started_ = false;
};

struct SystemAllocator {
    bool ready() const { return true; }
    void *alloc(size_t n) { return std::malloc(n); }
    void *grow(void *p, size_t n) { return std::realloc(p, n); }
    void release(void *p) { std::free(p); }
};

// rng() % 505 gives 0 to 504, so sizes run from 8 to 512 bytes.
std::vector<size_t> uniformSizes() {
    std::mt19937 rng(7);
    std::vector<size_t> sizes(8192);
    for (auto &s : sizes)
        s = 8 + rng() % 505;
    return sizes;
}

// u = 0 gives 16 / 1 + 1 = 17 bytes and u = 0.5 gives 31. The factor 0.9997 keeps the base of the
// power near 0.0003 or above, so the division stays finite and sizes end at about 25,500 bytes.
std::vector<size_t> powerLawSizes() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<size_t> sizes(8192);
    // Pareto-like: mostly small, a long tail up to about 64 KiB.
    for (auto &s : sizes)
        s = static_cast<size_t>(16.0 / std::pow(1.0 - u(rng) * 0.9997, 1.0 / 1.1)) % 65536 + 1;
    return sizes;
}

template <typename A> void runMix(benchmark::State &state, const std::vector<size_t> &sizes) {
    A a;
    if (!a.ready()) {
        state.SkipWithError("the heap did not start");
        return;
    }
    std::vector<void *> slots(kSlots, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        // The multiplier is odd and kSlots is a power of two, so 1024 consecutive values of i hit
        // each slot once, in scattered order: i = 1, 2, 3 give 433, 866, 275. A block thus lives
        // for 1024 iterations, and the first 1024 iterations only allocate.
        size_t k = (i * 2654435761u) % kSlots;
        if (slots[k])
            a.release(slots[k]);
        slots[k] = a.alloc(sizes[i % sizes.size()]);
        benchmark::DoNotOptimize(slots[k]);
        ++i;
    }
    for (void *p : slots) {
        if (p)
            a.release(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename A> void runReallocGrowth(benchmark::State &state) {
    A a;
    if (!a.ready()) {
        state.SkipWithError("the heap did not start");
        return;
    }
    for (auto _ : state) {
        void *p = nullptr;
        // n grows by half, rounded down: 16, 24, 36, 54, 81 and on to 52597, which makes 21 calls
        // per iteration. The first call passes null and so has to act as a plain allocation.
        for (size_t n = 16; n <= 64 * 1024; n += n / 2) {
            p = a.grow(p, n);
            benchmark::DoNotOptimize(p);
        }
        a.release(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_EngineUniformSmall(benchmark::State &s) { runMix<EngineAllocator>(s, uniformSizes()); }
void BM_SystemUniformSmall(benchmark::State &s) { runMix<SystemAllocator>(s, uniformSizes()); }
void BM_EnginePowerLaw(benchmark::State &s) { runMix<EngineAllocator>(s, powerLawSizes()); }
void BM_SystemPowerLaw(benchmark::State &s) { runMix<SystemAllocator>(s, powerLawSizes()); }
void BM_EntriesUniformSmall(benchmark::State &s) { runMix<EntriesAllocator>(s, uniformSizes()); }
void BM_EntriesPowerLaw(benchmark::State &s) { runMix<EntriesAllocator>(s, powerLawSizes()); }
void BM_EntriesReallocGrowth(benchmark::State &s) { runReallocGrowth<EntriesAllocator>(s); }
void BM_EngineReallocGrowth(benchmark::State &s) { runReallocGrowth<EngineAllocator>(s); }
void BM_SystemReallocGrowth(benchmark::State &s) { runReallocGrowth<SystemAllocator>(s); }

} // namespace

BENCHMARK(BM_EngineUniformSmall);
BENCHMARK(BM_EntriesUniformSmall);
BENCHMARK(BM_SystemUniformSmall);
BENCHMARK(BM_EnginePowerLaw);
BENCHMARK(BM_EntriesPowerLaw);
BENCHMARK(BM_SystemPowerLaw);
BENCHMARK(BM_EngineReallocGrowth);
BENCHMARK(BM_EntriesReallocGrowth);
BENCHMARK(BM_SystemReallocGrowth);
