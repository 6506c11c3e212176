// The input devices' hot paths beside bare references: a front-end motion event through the pointer device
// (renderer questions, lock, mappings, state, post) beside a bare post of its record, and the keyboard's update
// (an atomic take-and-clear of 214 live states) beside a plain 214-byte copy and clear. No callback is
// registered, so both posts end at the registry's lookup.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/shims/shim_front_end.h"
#include "qor/input.h"
#include "tests/support/fake_input.h"
#include "tests/support/fake_renderer.h"
#include "win8/input/keyboard_device.h"
#include "win8/input/pointer_device.h"

namespace {

void ensureInput() {
    static bool ready = [] {
        static auto *pointer = new testsupport::FakePointer();
        static auto *renderer = new testsupport::FakeRenderer();
        frontEndSlot<IFrontEndPointer>().registerObject(pointer);
        frontEndSlot<IFrontEndRenderer>().registerObject(renderer);
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleKeyboard, "DisableKeyboard", keyboardStart, keyboardStop, false},
            {kModulePointer, "DisablePointer", pointerStart, pointerStop, false},
        };
        deviceCoreSetFrontEndStart([]() -> int32_t { return 0; });
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        deviceModulesStart(kModuleCallbacks | kModuleKeyboard | kModulePointer);
        deviceCoreState().applicationMainRunning.store(1);
        return deviceModuleIsUp(kModulePointer) && deviceModuleIsUp(kModuleKeyboard);
    }();
    if (!ready)
        std::abort();
}

void BM_PointerMotionEvent(benchmark::State &state) {
    ensureInput();
    int32_t x = 0;
    for (auto _ : state) {
        pointerFrontEndEvent(0, kPointerKindMotion, x, 100);
        x = (x + 1) & 511; // a new position every time: every event stores and posts
    }
}
BENCHMARK(BM_PointerMotionEvent);

void BM_BarePostOfAMotionRecord(benchmark::State &state) {
    ensureInput();
    qorPointerMotionEvent event{0, 100};
    for (auto _ : state) {
        callbackPost(kDevicePointer, QOR_POINTER_CALLBACK_MOTION, &event, sizeof event, nullptr, false, nullptr,
                     nullptr);
        event.x = (event.x + 1) & 511;
    }
}
BENCHMARK(BM_BarePostOfAMotionRecord);

// A frame's update with one key held down: nothing to clear, as most updates find it.
void BM_KeyboardUpdate(benchmark::State &state) {
    ensureInput();
    keyboardKeyEvent(9, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(qorKeyboardUpdate());
}
BENCHMARK(BM_KeyboardUpdate);

// And with a key pressed and one released since the last update.
void BM_KeyboardUpdateAfterEvents(benchmark::State &state) {
    ensureInput();
    for (auto _ : state) {
        keyboardKeyEvent(23, true);
        keyboardKeyEvent(24, false);
        benchmark::DoNotOptimize(qorKeyboardUpdate());
        keyboardKeyEvent(24, true);
        keyboardKeyEvent(23, false);
        benchmark::DoNotOptimize(qorKeyboardUpdate());
    }
}
BENCHMARK(BM_KeyboardUpdateAfterEvents);

void BM_Bare214ByteCopyAndClear(benchmark::State &state) {
    static uint8_t live[kKeyCount], reported[kKeyCount];
    live[9] = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(live);
        std::memcpy(reported, live, sizeof live);
        for (uint8_t &b : live)
            b &= uint8_t(~6);
        benchmark::DoNotOptimize(reported);
    }
}
BENCHMARK(BM_Bare214ByteCopyAndClear);

} // namespace
