// The front end's keyboard, pointer and accelerometer objects.
#include "frontend/input.h"

namespace frontend {

HRESULT Keyboard::ShowInputPanel() {
    ++shows_;
    if (report_)
        report_("input panel shown");
    return S_OK;
}

HRESULT Keyboard::HideInputPanel() {
    ++hides_;
    if (report_)
        report_("input panel hidden");
    return S_OK;
}

HRESULT Pointer::Start() {
    started_ = true;
    return S_OK;
}

HRESULT Pointer::Stop() {
    started_ = false;
    // Counts each call, including a Stop with no Start before it.
    ++stops_;
    return S_OK;
}

HRESULT Pointer::SetFlag(bool value) {
    flag_ = value;
    return S_OK;
}

HRESULT Pointer::GetFlag(bool *value) {
    if (!value)
        return E_POINTER;
    *value = flag_.load();
    return S_OK;
}

void Accelerometer::setNative(rt::ComPtr<__IqorAccelerometerNativeInterfacePublicNonVirtuals> native) {
    std::lock_guard lock(mutex_);
    native_ = std::move(native);
}

rt::ComPtr<__IqorAccelerometerNativeInterfacePublicNonVirtuals> Accelerometer::native() {
    std::lock_guard lock(mutex_);
    return native_;
}

// native() hands back its own reference taken under mutex_, so OnReading runs with the lock
// released, and a setNative meanwhile cannot drop the object this call is using.
HRESULT Accelerometer::reading(int32_t x, int32_t y, int32_t z) {
    auto target = native();
    if (!started_.load() || !target)
        return S_FALSE;
    return target->OnReading(x, y, z);
}

HRESULT Accelerometer::setRotation(int32_t quarterTurns) {
    auto target = native();
    return target ? target->SetRotation(quarterTurns) : S_FALSE;
}

HRESULT Accelerometer::Start(bool *started) {
    if (!started)
        return E_POINTER;
    // A Start that finds nothing installed still counts, while one given a null pointer does not.
    ++starts_;
    *started = installed_.load();
    // started_ follows the answer, so with no accelerometer installed reading() goes on returning
    // S_FALSE even after Start. installed_ is read only here; a later setInstalled has no effect
    // until the next Start.
    started_ = *started;
    return S_OK;
}

HRESULT Accelerometer::Stop(bool *stopped) {
    if (!stopped)
        return E_POINTER;
    ++stops_;
    started_ = false;
    *stopped = true;
    return S_OK;
}

} // namespace frontend
