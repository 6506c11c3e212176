// The keyboard and pointer devices brought up for a test over the real event queue, configuration and threads:
// the given settings, fake front-end keyboard, pointer and renderer objects in their slots, a surface with a
// settable device size and input rotation, and a recorder of the events the test thread receives.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/api/api_errors.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "core/device/device_yield.h"
#include "core/events/event_callback_entries.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/memory/memory_loader_heap.h"
#include "core/shims/shim_front_end.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "support/core_module_rows.h"
#include "support/fake_input.h"
#include "support/fake_renderer.h"
#include "win8/input/keyboard_device.h"
#include "win8/input/pointer_device.h"
#include "win8/surface/surface_device.h"

namespace testsupport {

// A surface renderer of a fixed size for the surface device's start.
class InputSurfaceFrontEnd final : public qor::SurfaceFrontEnd {
public:
    // Surface and window sizes both report this one pair, so the two can't differ in a test.
    // InputEnvironment overwrites them from its options before surfaceInit() runs.
    int32_t width = 800, height = 480;
    bool setMode(int32_t) override { return true; }
    bool isActive() override { return true; }
    bool isGLMode() override { return false; }
    void beginUpdate() override {}
    void endUpdate() override {}
    int32_t surfaceWidth() override { return width; }
    int32_t surfaceHeight() override { return height; }
    int32_t windowWidth() override { return width; }
    int32_t windowHeight() override { return height; }
    int32_t rotation() override { return 0; }
    bool setOrientationLockOnUIThread(int32_t) override { return true; }
    void present() override {}
    void wakeApplication() override {}
};

// The events the test thread received, one text each: "K key pressed", "C hex", "B button pressed x y",
// "M x y", "T slot pressed x y", "TM slot x y", "V value", "D17", "D18".
class InputRecorder {
public:
    void add(std::string line) {
        // The lock lets a callback on one thread add a line while another thread takes the list;
        // lines stay in the order in which they were added.
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // The exchange hands out the lines and leaves an empty list in one locked step, so a line
        // is returned once and none is lost between reading and clearing.
        return std::exchange(lines_, {});
    }

    // The callbacks are static because they are registered as plain function pointers; the
    // recorder arrives as the second argument, the user data given at registration. They all
    // return 0 through log().
    static int32_t key(void *p, void *r) {
        auto *e = static_cast<qorKeyboardEvent *>(p);
        return log(r, "K %d %d", e->key, e->pressed);
    }
    static int32_t character(void *p, void *r) {
        // Padded to at least four hex digits: character 0x41 is recorded as "C 0041".
        return log(r, "C %04x", static_cast<qorKeyboardCharEvent *>(p)->character);
    }
    static int32_t button(void *p, void *r) {
        auto *e = static_cast<qorPointerButtonEvent *>(p);
        return log(r, "B %d %d %d %d", e->button, e->pressed, e->x, e->y);
    }
    static int32_t motion(void *p, void *r) {
        auto *e = static_cast<qorPointerMotionEvent *>(p);
        return log(r, "M %d %d", e->x, e->y);
    }
    static int32_t touch(void *p, void *r) {
        auto *e = static_cast<qorPointerTouchEvent *>(p);
        return log(r, "T %d %d %d %d", e->touchId, e->pressed, e->x, e->y);
    }
    static int32_t touchMotion(void *p, void *r) {
        auto *e = static_cast<qorPointerTouchMotionEvent *>(p);
        return log(r, "TM %d %d %d", e->touchId, e->x, e->y);
    }
    static int32_t value(void *p, void *r) { return log(r, "V %d", static_cast<qorPointerValueEvent *>(p)->value); }
    static int32_t volumeUp(void *, void *r) { return log(r, "D17"); }
    static int32_t volumeDown(void *, void *r) { return log(r, "D18"); }

private:
    // Formats one event and adds it to the recorder passed as user data. With no values the format
    // is itself the line, as for "D17", and snprintf is not involved.
    template <class... A> static int32_t log(void *recorder, const char *format, A... a) {
        if constexpr (sizeof...(A) == 0) {
            static_cast<InputRecorder *>(recorder)->add(format);
        } else {
            // The longest line is a touch: "T" and four numbers of at most 11 characters, each
            // after a space, makes 49 characters, so 96 leaves room. A new, longer format has to
            // stay below 96, as snprintf would cut it off.
            char line[96];
            std::snprintf(line, sizeof line, format, a...);
            static_cast<InputRecorder *>(recorder)->add(line);
        }
        return 0;
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class InputEnvironment {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;
    // What a test may vary before the devices start. The first three flags decide only whether a
    // fake is put in its front-end slot, not whether it is created.
    struct Options {
        Settings settings;
        bool keyboardObject = true;
        bool pointerObject = true;
        bool renderer = true;
        int32_t deviceWidth = 800, deviceHeight = 480;
        bool volumeCallbacks = false; // register device callbacks 17 and 18 too
    };

    InputEnvironment() : InputEnvironment(Options{}) {}
    explicit InputEnvironment(Options options) {
        // All three fakes are created whatever the options say, so a test can still use the
        // members when a slot was left empty. The slots are filled before the device modules
        // start.
        keyboard = rt::ComPtr<FakeKeyboard>::attach(new FakeKeyboard());
        pointer = rt::ComPtr<FakePointer>::attach(new FakePointer());
        renderer = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
        if (options.keyboardObject)
            frontEndSlot<IFrontEndKeyboard>().registerObject(keyboard.get());
        if (options.pointerObject)
            frontEndSlot<IFrontEndPointer>().registerObject(pointer.get());
        if (options.renderer)
            frontEndSlot<IFrontEndRenderer>().registerObject(renderer.get());
        // The loader heap comes before the first module start and, in the destructor, goes after
        // the last module stop.
        qor::loaderHeapCreate();
        // Static because the module table is injected as a bare pointer and size: the rows have to
        // outlive the constructor. They are built once and shared by every environment in the
        // process.
        static const std::vector<DeviceModule> rows = testsupport::coreModuleRows(
            testsupport::WithExtensions::No, {{kModuleKeyboard, "DisableKeyboard", keyboardStart, keyboardStop, false},
                                              {kModulePointer, "DisablePointer", pointerStart, pointerStop, false}});
        // Stands in for the front end's own start and simply returns 0; the destructor takes it
        // out again.
        deviceCoreSetFrontEndStart([]() -> int32_t { return 0; });
        deviceModulesInjectTable(rows.data(), rows.size());
        // The first of two starts. Configuration has to be up before the settings below can be
        // written, and the keyboard and pointer are held back until those settings and the surface
        // are in place.
        deviceModulesStart(kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer);
        for (const auto &s : options.settings)
            configSetValue("QOR", s.first.c_str(), s.second.c_str(), true);
        // The size is set before surfaceInit(), so the surface device already sees the test's
        // dimensions when it starts.
        surfaceFrontEnd.width = options.deviceWidth;
        surfaceFrontEnd.height = options.deviceHeight;
        // Kept so that the destructor can put back whatever front end was installed before this
        // environment.
        previousFrontEnd_ = qor::surfaceGetFrontEnd();
        qor::surfaceSetFrontEnd(&surfaceFrontEnd);
        qor::surfaceInit();
        // The second start: the devices under test come up with the settings, the surface and the
        // front-end slots already prepared.
        deviceModulesStart(kModuleKeyboard | kModulePointer);
        deviceCoreState().applicationMainRunning.store(1);
        errorRecordingResume();
        // Each registration passes the address of the recorder member, so this object must stay
        // where it is for as long as the callbacks can run.
        qorKeyboardRegister(QOR_KEYBOARD_CALLBACK_KEY, InputRecorder::key, &recorder);
        qorKeyboardRegister(QOR_KEYBOARD_CALLBACK_CHAR, InputRecorder::character, &recorder);
        qorPointerRegister(QOR_POINTER_CALLBACK_BUTTON, InputRecorder::button, &recorder);
        qorPointerRegister(QOR_POINTER_CALLBACK_MOTION, InputRecorder::motion, &recorder);
        qorPointerRegister(QOR_POINTER_CALLBACK_TOUCH, InputRecorder::touch, &recorder);
        qorPointerRegister(QOR_POINTER_CALLBACK_TOUCH_MOTION, InputRecorder::touchMotion, &recorder);
        qorPointerRegister(QOR_POINTER_CALLBACK_VALUE, InputRecorder::value, &recorder);
        // Without this option no "D17" or "D18" line can appear in events(), since nothing is
        // registered for the two volume callbacks.
        if (options.volumeCallbacks) {
            qorDeviceRegister(kDeviceCallbackVolumeUp, InputRecorder::volumeUp, &recorder);
            qorDeviceRegister(kDeviceCallbackVolumeDown, InputRecorder::volumeDown, &recorder);
        }
    }
    // Takes down in an order that keeps each part's support alive: the modules stop while the
    // surface, the heap and the fakes still exist, then the surface ends, then the previous front
    // end returns. The slots are emptied last, before the members holding the fakes are destroyed.
    ~InputEnvironment() {
        errorRecordingSuspend();
        deviceCoreState().applicationMainRunning.store(0);
        // One call covers both of the constructor's starts, so a module added to either start
        // needs no extra line here.
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        qor::surfaceTerminate();
        qor::surfaceSetFrontEnd(previousFrontEnd_);
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
        // All three slots are cleared, including those the options left empty.
        frontEndSlot<IFrontEndKeyboard>().unregister();
        frontEndSlot<IFrontEndPointer>().unregister();
        frontEndSlot<IFrontEndRenderer>().unregister();
    }
    // Not copyable: the registered callbacks and the surface device hold addresses of this
    // object's members, and a copy's destructor would run the teardown a second time.
    InputEnvironment(const InputEnvironment &) = delete;
    InputEnvironment &operator=(const InputEnvironment &) = delete;

    // The events delivered since the last call (a yield dispatches what is queued).
    std::vector<std::string> events() {
        // The yield has to come before take(); the other way round, events queued since the last
        // call would show up one call late.
        qorDeviceYield(0);
        return recorder.take();
    }
    // The surface's blit direction, of which the input rotation follows (4: the device rotation, 0 here).
    static void setInputRotation(int32_t direction) { qorSurfaceSetup(0x422, 0, nullptr, direction); }
    static int32_t keyboardError() { return errorGetAndClear(kDeviceKeyboard); }
    static int32_t pointerError() { return errorGetAndClear(kDevicePointer); }

    rt::ComPtr<FakeKeyboard> keyboard;
    rt::ComPtr<FakePointer> pointer;
    rt::ComPtr<FakeRenderer> renderer;
    // The surface device works through this member's address from surfaceSetFrontEnd() until the
    // destructor restores the previous one.
    InputSurfaceFrontEnd surfaceFrontEnd;
    qor::SurfaceFrontEnd *previousFrontEnd_ = nullptr;
    InputRecorder recorder;
};

} // namespace testsupport
