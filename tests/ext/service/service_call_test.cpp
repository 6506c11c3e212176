// The service-call wrapper: what a member gives back, records and lets pass for each outcome of its body, and
// that the front-end object's reference is dropped before it returns.
#include "ext/service/service_call.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/ext/ext_entries.h"
#include "frontend/camera_capture.h"
#include "support/service_fixture.h"

namespace {

using Capture = IFrontEndCameraCapture;

enum class Body { Returns, FailedResult, PlatformException, OtherException, ThreadExit };

struct WrapperCase {
    const char *label;
    bool registered;
    Body body;
    int32_t result;
    int32_t error;
    bool bodyRan;
    bool throwsThreadExit;
    const char *message; // what the handler form hands on; null: the handler is not called
};

const WrapperCase kCases[] = {
    {"no object", false, Body::Returns, -1, 0, false, false, nullptr},
    {"returns", true, Body::Returns, 42, 0, true, false, nullptr},
    {"failed result", true, Body::FailedResult, -1, kErrorFailed, true, false, "HRESULT 0x80004005"},
    {"platform exception", true, Body::PlatformException, -1, kErrorFailed, true, false, "denied by the test"},
    {"other exception", true, Body::OtherException, -1, kErrorFailed, true, false, ""},
    {"thread exit", true, Body::ThreadExit, -1, 0, true, true, nullptr},
};

void PrintTo(const WrapperCase &c, std::ostream *os) { *os << c.label; }

void *const kNoMembers[1] = {nullptr};

class ServiceCallTest : public service_test::ServiceFixture, public ::testing::WithParamInterface<WrapperCase> {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        qorExtRegister("ServiceCallTest", kNoMembers, sizeof kNoMembers, nullptr, nullptr, nullptr, 0);
        object_ = rt::ComPtr<frontend::CameraCapture>::attach(new frontend::CameraCapture());
        if (GetParam().registered) {
            ASSERT_TRUE(frontEndSlot<Capture>().registerObject(object_.get()));
        }
    }
    void TearDown() override {
        frontEndSlot<Capture>().unregister();
        ServiceFixture::TearDown();
    }

    // The references the object holds now (a pair of AddRef and Release leaves them as they were).
    uint32_t references() {
        object_->AddRef();
        return object_->Release();
    }

    // The body of the case: it checks that it got the registered object and holds a reference of its own.
    auto body(bool *ran, uint32_t *referencesInside) {
        return [this, ran, referencesInside](Capture &capture) -> int32_t {
            *ran = true;
            EXPECT_EQ(&capture, static_cast<Capture *>(object_.get()));
            *referencesInside = references();
            switch (GetParam().body) {
            case Body::Returns:
                return 42;
            case Body::FailedResult:
                rt::throwIfFailed(E_FAIL);
                return 0;
            case Body::PlatformException:
                throw rt::AccessDeniedException("denied by the test");
            case Body::OtherException:
                throw std::runtime_error("not a platform exception");
            case Body::ThreadExit:
                throw ThreadExitException();
            }
            return 0;
        };
    }

    static constexpr uint32_t kHash = extNameHash("ServiceCallTest");
    rt::ComPtr<frontend::CameraCapture> object_;
};

TEST_P(ServiceCallTest, ResultErrorAndTheObjectsReference) {
    const WrapperCase &c = GetParam();
    const uint32_t before = references();
    bool ran = false;
    uint32_t inside = 0;
    int32_t result = -2;
    if (c.throwsThreadExit) {
        EXPECT_THROW(service::serviceCall<Capture>(kHash, int32_t{-1}, body(&ran, &inside)), ThreadExitException);
    } else {
        result = service::serviceCall<Capture>(kHash, int32_t{-1}, body(&ran, &inside));
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(ran, c.bodyRan);
    if (ran) {
        EXPECT_EQ(inside, before + 1) << "the body runs with a reference of the wrapper's own";
    }
    EXPECT_EQ(references(), before) << "the object is released before the wrapper returns";
    EXPECT_EQ(qorExtGetDeviceError(kHash), c.error);
}

TEST_P(ServiceCallTest, TheHandlerFormHandsOnTheMessageInsteadOfRecording) {
    const WrapperCase &c = GetParam();
    const uint32_t before = references();
    bool ran = false;
    uint32_t inside = 0;
    bool handled = false;
    std::string message;
    auto handler = [&](std::string_view m) {
        handled = true;
        message = m;
        EXPECT_EQ(references(), before) << "the object is released before the handler runs";
    };
    if (c.throwsThreadExit) {
        EXPECT_THROW(service::serviceCall<Capture>(int32_t{-1}, body(&ran, &inside), handler), ThreadExitException);
    } else {
        EXPECT_EQ(service::serviceCall<Capture>(int32_t{-1}, body(&ran, &inside), handler), c.result);
    }
    EXPECT_EQ(handled, c.message != nullptr);
    if (c.message != nullptr) {
        EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(references(), before);
    EXPECT_EQ(qorExtGetDeviceError(kHash), 0) << "the handler form records nothing itself";
}

TEST_P(ServiceCallTest, AHandlerWithAResultGivesTheMembersValue) {
    const WrapperCase &c = GetParam();
    bool ran = false;
    uint32_t inside = 0;
    auto handler = [](std::string_view) { return 7; };
    if (c.throwsThreadExit) {
        EXPECT_THROW(service::serviceCall<Capture>(int32_t{-1}, body(&ran, &inside), handler), ThreadExitException);
        return;
    }
    EXPECT_EQ(service::serviceCall<Capture>(int32_t{-1}, body(&ran, &inside), handler),
              c.message != nullptr ? 7 : c.result);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ServiceCallTest, ::testing::ValuesIn(kCases));

} // namespace
