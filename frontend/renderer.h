// The front end's renderer: a headless panel of configurable size and rotation. It tells the runtime of size
// and rotation changes through RendererNativeInterface, and forwards suspend and resume requests.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

constexpr int32_t kDefaultPanelWidth = 800;
constexpr int32_t kDefaultPanelHeight = 480;

class Renderer final : public rt::RuntimeClass<Renderer, IFrontEndRenderer> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Renderer"; }
    Renderer(int32_t width = kDefaultPanelWidth, int32_t height = kDefaultPanelHeight, int32_t rotation = 0);

    // The runtime's side for the reports below; without it changes are only stored.
    void attach(rt::ComPtr<__IRendererNativeInterfacePublicNonVirtuals> native);
    // A new panel size or rotation (degrees 0, 90, 180, 270), reported through SurfaceChanged.
    HRESULT resize(int32_t width, int32_t height);
    HRESULT rotate(int32_t degrees);
    HRESULT suspend();
    HRESULT resume();
    int32_t orientationLock() const;
    // Where the renderer reports the orientation locks it is given, and how it tells the UI thread: each lock
    // is reported as "orientation lock N on the UI thread" (or "off the UI thread").
    void setReport(std::function<void(const std::string &)> report, std::function<bool()> onUIThread);
    // The swap-chain panel the presenter attaches to; without one frames are presented but shown nowhere.
    void setPanel(rt::ComPtr<IInspectable> panel);
    bool splashStarted() const;
    void setSplashDone(bool done);

    HRESULT GetWindowWidth(std::int32_t *value) override;
    HRESULT GetWindowHeight(std::int32_t *value) override;
    HRESULT SetOrientationLock(std::int32_t value) override;
    HRESULT GetRotation(std::int32_t *value) override;
    HRESULT GetSurfaceWidth(std::int32_t *value) override;
    HRESULT GetSurfaceHeight(std::int32_t *value) override;
    HRESULT OnSplashFinished() override;
    HRESULT OnSplashStart() override;
    HRESULT GetNativeSurface(IInspectable **value) override;
    HRESULT BeginUpdate() override;
    HRESULT EndUpdate() override;
    HRESULT IsSplashDone(bool *value) override;

private:
    struct Panel {
        int32_t width, height, rotation;
    };
    HRESULT read(int32_t Panel::*field, int32_t *value);
    HRESULT changed();

    mutable std::mutex mutex_;
    Panel live_;       // guarded by mutex_
    Panel snapshot_{}; // guarded by mutex_; what reads answer between BeginUpdate and EndUpdate
    int updating_ = 0; // guarded by mutex_
    int32_t lock_ = 0; // guarded by mutex_
    bool splashStarted_ = false, splashDone_ = true;                 // guarded by mutex_
    rt::ComPtr<__IRendererNativeInterfacePublicNonVirtuals> native_; // guarded by mutex_
    rt::ComPtr<IInspectable> nativePanel_;                           // guarded by mutex_
    std::function<void(const std::string &)> report_;                // set before the runtime starts
    std::function<bool()> onUIThread_;                               // set before the runtime starts
};

} // namespace frontend
