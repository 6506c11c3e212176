// The front end's input service objects: the keyboard object, which counts how often the runtime shows and hides
// the on-screen keyboard, and the pointer object, which the pointer module starts and stops and whose one flag the
// application sets and reads.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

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

} // namespace frontend
