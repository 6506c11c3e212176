// The front end's keyboard and pointer objects.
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

} // namespace frontend
