// The front end's input service objects: the keyboard object, which counts how often the runtime shows and hides
// the on-screen keyboard; the pointer object, which the pointer module starts and stops and whose one flag the
// application sets and reads; and the accelerometer object, which the application starts and stops and which
// passes the simulated readings on while started.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <mutex>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

class Keyboard final : public rt::RuntimeClass<Keyboard, IFrontEndKeyboard> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Keyboard"; }

    // Where each show and hide is reported ("input panel shown", "input panel hidden"); set before the runtime
    // starts.
    void setReport(std::function<void(const std::string &)> report) { report_ = std::move(report); }
    int shows() const { return shows_.load(); }
    int hides() const { return hides_.load(); }

    HRESULT ShowInputPanel() override;
    HRESULT HideInputPanel() override;

private:
    std::atomic<int> shows_{0}, hides_{0};
    std::function<void(const std::string &)> report_;
};

class Pointer final : public rt::RuntimeClass<Pointer, IFrontEndPointer> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Pointer"; }

    bool started() const { return started_.load(); }
    int stops() const { return stops_.load(); }
    bool flag() const { return flag_.load(); }

    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT SetFlag(bool value) override;
    HRESULT GetFlag(bool *value) override;

private:
    std::atomic<bool> started_{false};
    std::atomic<int> stops_{0};
    std::atomic<bool> flag_{false};
};

class Accelerometer final : public rt::RuntimeClass<Accelerometer, IFrontEndAccelerometer> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Accelerometer"; }

    // Whether a simulated accelerometer is installed: Start answers it.
    void setInstalled(bool installed) { installed_ = installed; }
    // The runtime's native interface the readings go to (null: none).
    void setNative(rt::ComPtr<__IqorAccelerometerNativeInterfacePublicNonVirtuals> native);
    bool started() const { return started_.load(); }
    int starts() const { return starts_.load(); }
    int stops() const { return stops_.load(); }

    // A reading, passed on while started (S_FALSE when not); a rotation, passed on at any time.
    HRESULT reading(int32_t x, int32_t y, int32_t z);
    HRESULT setRotation(int32_t quarterTurns);

    HRESULT Start(bool *started) override;
    HRESULT Stop(bool *stopped) override;

private:
    rt::ComPtr<__IqorAccelerometerNativeInterfacePublicNonVirtuals> native();

    std::atomic<bool> installed_{false}, started_{false};
    std::atomic<int> starts_{0}, stops_{0};
    std::mutex mutex_; // guards native_
    rt::ComPtr<__IqorAccelerometerNativeInterfacePublicNonVirtuals> native_;
};

} // namespace frontend
