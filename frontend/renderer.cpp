#include "frontend/renderer.h"

namespace frontend {

Renderer::Renderer(int32_t width, int32_t height, int32_t rotation) : live_{width, height, rotation} {}

void Renderer::attach(rt::ComPtr<__IRendererNativeInterfacePublicNonVirtuals> native) {
    std::lock_guard lock(mutex_);
    native_ = std::move(native);
}

HRESULT Renderer::changed() {
    rt::ComPtr<__IRendererNativeInterfacePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    return native ? native->SurfaceChanged() : S_OK;
}

HRESULT Renderer::resize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        live_.width = width;
        live_.height = height;
    }
    return changed();
}

HRESULT Renderer::rotate(int32_t degrees) {
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
        return E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        live_.rotation = degrees;
    }
    return changed();
}

HRESULT Renderer::suspend() {
    rt::ComPtr<__IRendererNativeInterfacePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    return native ? native->Suspend() : E_ILLEGAL_METHOD_CALL;
}

HRESULT Renderer::resume() {
    rt::ComPtr<__IRendererNativeInterfacePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    return native ? native->Resume() : E_ILLEGAL_METHOD_CALL;
}

int32_t Renderer::orientationLock() const {
    std::lock_guard lock(mutex_);
    return lock_;
}

bool Renderer::splashStarted() const {
    std::lock_guard lock(mutex_);
    return splashStarted_;
}

void Renderer::setSplashDone(bool done) {
    std::lock_guard lock(mutex_);
    splashDone_ = done;
}

HRESULT Renderer::read(int32_t Panel::*field, int32_t *value) {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *value = (updating_ > 0 ? snapshot_ : live_).*field;
    return S_OK;
}

// The headless panel's window is the panel itself.
HRESULT Renderer::GetWindowWidth(std::int32_t *value) { return read(&Panel::width, value); }
HRESULT Renderer::GetWindowHeight(std::int32_t *value) { return read(&Panel::height, value); }
HRESULT Renderer::GetRotation(std::int32_t *value) { return read(&Panel::rotation, value); }
HRESULT Renderer::GetSurfaceWidth(std::int32_t *value) { return read(&Panel::width, value); }
HRESULT Renderer::GetSurfaceHeight(std::int32_t *value) { return read(&Panel::height, value); }

void Renderer::setReport(std::function<void(const std::string &)> report, std::function<bool()> onUIThread) {
    report_ = std::move(report);
    onUIThread_ = std::move(onUIThread);
}

HRESULT Renderer::SetOrientationLock(std::int32_t value) {
    if (value < 0 || value > 4)
        return E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        lock_ = value;
    }
    if (report_) {
        const bool onUI = onUIThread_ && onUIThread_();
        report_("orientation lock " + std::to_string(value) + (onUI ? " on the UI thread" : " off the UI thread"));
    }
    return S_OK;
}

HRESULT Renderer::OnSplashFinished() { return S_OK; }

HRESULT Renderer::OnSplashStart() {
    std::lock_guard lock(mutex_);
    splashStarted_ = true;
    return S_OK;
}

void Renderer::setPanel(rt::ComPtr<IInspectable> panel) {
    std::lock_guard lock(mutex_);
    nativePanel_ = std::move(panel);
}

HRESULT Renderer::GetNativeSurface(IInspectable **value) {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *value = nativePanel_.get();
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

HRESULT Renderer::BeginUpdate() {
    std::lock_guard lock(mutex_);
    if (updating_++ == 0)
        snapshot_ = live_;
    return S_OK;
}

HRESULT Renderer::EndUpdate() {
    std::lock_guard lock(mutex_);
    if (updating_ > 0)
        --updating_;
    return S_OK;
}

HRESULT Renderer::IsSplashDone(bool *value) {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *value = splashDone_;
    return S_OK;
}

} // namespace frontend
