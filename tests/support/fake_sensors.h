// A front-end accelerometer object for tests: answers Start as told, counts its calls and fails on demand.
#pragma once

#include <atomic>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "support/fake_input.h"

namespace testsupport {

template <class Derived> class FakeAccelerometerBase : public rt::RuntimeClass<Derived, IFrontEndAccelerometer> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeAccelerometer"; }

    CallLog log;                    // "Start", "Stop"
    std::atomic<bool> answer{true}; // what Start answers
    std::atomic<HRESULT> startResult{S_OK}, stopResult{S_OK};

    HRESULT Start(bool *started) override {
        log.add("Start");
        if (FAILED(startResult.load()))
            return startResult.load();
        *started = answer.load();
        return S_OK;
    }
    HRESULT Stop(bool *stopped) override {
        log.add("Stop");
        if (FAILED(stopResult.load()))
            return stopResult.load();
        *stopped = true;
        return S_OK;
    }
};

class FakeAccelerometer final : public FakeAccelerometerBase<FakeAccelerometer> {};

template <class I> class FakeService;
template <>
class FakeService<IFrontEndAccelerometer> final : public FakeAccelerometerBase<FakeService<IFrontEndAccelerometer>> {};

} // namespace testsupport
