// Fuzzes the pointer device with sequences of front-end events and application calls: ids (the free-slot marker
// -1 among them), kinds, extreme coordinates, renderer rotations and window sizes, input rotations, the custom
// mapping's properties and the getters. Checks that the touch slots never hold one id twice and that every getter
// answers within its range; the sanitizers check the arithmetic and the bounds.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "support/input_fixture.h"

namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int32_t value() {
        switch (byte() % 8) {
        case 0:
            return INT_MIN;
        case 1:
            return INT_MAX;
        case 2:
            return -1;
        case 3:
            return 0;
        case 4:
            return int32_t(byte()) - 128;
        default: {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = v << 8 | byte();
            return int32_t(v);
        }
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The event queue, the surface and the pointer up, with a pointer object and a renderer whose rotation and window
// the input sets. Nobody registers for the pointer's events, so every post ends at the registry.
struct Runtime {
    rt::ComPtr<testsupport::FakePointer> pointer =
        rt::ComPtr<testsupport::FakePointer>::attach(new testsupport::FakePointer());
    rt::ComPtr<testsupport::FakeRenderer> renderer =
        rt::ComPtr<testsupport::FakeRenderer>::attach(new testsupport::FakeRenderer());
    testsupport::InputSurfaceFrontEnd surface;

    Runtime() {
        frontEndSlot<IFrontEndPointer>().registerObject(pointer.get());
        frontEndSlot<IFrontEndRenderer>().registerObject(renderer.get());
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModulePointer, "DisablePointer", pointerStart, pointerStop, false},
        };
        deviceCoreSetFrontEndStart([]() -> int32_t { return 0; });
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        deviceModulesStart(kModuleCallbacks);
        surface.width = 320;
        surface.height = 200;
        qor::surfaceSetFrontEnd(&surface);
        qor::surfaceInit();
        deviceCoreState().applicationMainRunning.store(1);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Runtime &runtime = *new Runtime; // reachable to the end, never taken down
    // A fresh state for every input.
    deviceModulesStop(kModulePointer);
    deviceModulesStart(kModulePointer);
    check(deviceModuleIsUp(kModulePointer));
    Reader in(data, size);
    while (in.more()) {
        const uint8_t op = in.byte();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            const int32_t id = in.byte() % 4 == 0 ? in.value() : int32_t(in.byte() % 14) - 1;
            const int32_t kind = in.byte() % 10;
            const int32_t x = in.value(), y = in.value();
            pointerFrontEndEvent(id, kind, x, y);
            break;
        }
        case 3:
            runtime.renderer->rotation = in.byte() % 5 == 4 ? in.value() : (in.byte() % 4) * 90;
            runtime.renderer->windowW = in.value();
            runtime.renderer->windowH = in.value();
            break;
        case 4:
            qorSurfaceSetup(0x422, 0, nullptr, in.byte() % 5);
            break;
        case 5: {
            const int32_t property = in.byte() % 14;
            qorPointerSetInt(property, in.value());
            qorPointerGetInt(property);
            break;
        }
        case 6:
            qorPointerUpdate();
            break;
        default: {
            const int32_t index = in.value();
            const int32_t state = qorPointerGetState(index), touch = qorPointerGetTouchState(index);
            check(state >= 0 && state <= 7);
            check(touch >= 0 && touch <= 7);
            if (index < 0 || index >= QOR_POINTER_TOUCHES)
                check(qorPointerGetTouchX(index) == 0 && qorPointerGetTouchY(index) == 0);
            qorPointerGetX();
            qorPointerGetY();
            break;
        }
        }
    }
    const PointerState s = pointerStateSnapshot();
    for (int32_t i = 0; i < kPointerSlots; ++i)
        for (int32_t j = i + 1; j < kPointerSlots; ++j)
            check(s.touchSlots[i] == kPointerFreeSlot || s.touchSlots[i] != s.touchSlots[j]);
    return 0;
}
