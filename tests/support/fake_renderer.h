// A front-end renderer for tests: a panel of settable size and rotation, with counters of the calls the
// runtime makes and settable failures.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace testsupport {

// Derived is the final class, which RuntimeClass needs to know; this lets FakeRenderer and the
// FakeService specialisation below share one implementation.
template <class Derived> class FakeRendererBase : public rt::RuntimeClass<Derived, IFrontEndRenderer> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeRenderer"; }

    // Atomics, so a test can resize or rotate the panel while another thread reads it. Each value
    // is independent: a new rotation does not swap width and height.
    std::atomic<int32_t> surfaceW{800}, surfaceH{480}, windowW{800}, windowH{480}, rotation{0};
    // Holds the last value given to SetOrientationLock, and -1 until the first call.
    std::atomic<int32_t> lock{-1};
    std::atomic<int> splashStarts{0}, splashFinishes{0}, nativeSurfaceCalls{0}, windowReads{0};
    std::atomic<bool> splashDone{false};

    HRESULT GetWindowWidth(std::int32_t *v) override {
        // Only the width read counts, so reading width and height once each adds 1 to windowReads,
        // not 2.
        ++windowReads;
        *v = windowW.load();
        return S_OK;
    }
    HRESULT GetWindowHeight(std::int32_t *v) override {
        *v = windowH.load();
        return S_OK;
    }
    HRESULT SetOrientationLock(std::int32_t v) override {
        lock = v;
        return S_OK;
    }
    HRESULT GetRotation(std::int32_t *v) override {
        *v = rotation.load();
        return S_OK;
    }
    HRESULT GetSurfaceWidth(std::int32_t *v) override {
        *v = surfaceW.load();
        return S_OK;
    }
    HRESULT GetSurfaceHeight(std::int32_t *v) override {
        *v = surfaceH.load();
        return S_OK;
    }
    HRESULT OnSplashFinished() override {
        ++splashFinishes;
        return S_OK;
    }
    HRESULT OnSplashStart() override {
        ++splashStarts;
        return S_OK;
    }
    // Succeeds with a null surface, so callers must check the pointer as well as the result.
    HRESULT GetNativeSurface(IInspectable **v) override {
        ++nativeSurfaceCalls;
        *v = nullptr;
        return S_OK;
    }
    HRESULT BeginUpdate() override { return S_OK; }
    HRESULT EndUpdate() override { return S_OK; }
    HRESULT IsSplashDone(bool *v) override {
        *v = splashDone.load();
        return S_OK;
    }
};

class FakeRenderer final : public FakeRendererBase<FakeRenderer> {};

// Redeclared here so the specialisation can be written without fake_service.h, which includes this
// header and defines the general template.
template <class I> class FakeService;
template <> class FakeService<IFrontEndRenderer> final : public FakeRendererBase<FakeService<IFrontEndRenderer>> {};

} // namespace testsupport
