// Every member of the camera and camera-capture extensions without a working front end: no object at the first
// lookup (the extensions do not start), the object unregistered after the start (the failure values, nothing
// called, no error), and an object whose calls fail or throw (the failure values with error 6).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/ext/ext_entries.h"
#include "ext/camera/camera_extension.h"
#include "ext/camera_capture/camera_capture_extension.h"
#include "frontend/camera.h"
#include "frontend/camera_capture.h"
#include "support/service_fixture.h"

namespace {

constexpr uint32_t kCamera = extNameHash("qorCamera");
constexpr uint32_t kCapture = extNameHash("qorCameraCapture");

int32_t noCallback(void *, void *) { return 0; }

struct MemberCase {
    const char *label;
    uint32_t extension;
    std::function<intptr_t()> call;
    intptr_t failureValue;
    int32_t ownError;   // what the member records whatever the front end does
    const char *method; // the front-end method it calls first; null: it calls none
};

char gPath[64];

const MemberCase kMembers[] = {
    {"camera register and unregister", kCamera,
     [] { return intptr_t(qorCameraRegister(0, noCallback, nullptr) * 10 + qorCameraUnregister(0, noCallback)); }, 0, 0,
     nullptr},
    {"camera reserved", kCamera, [] { return intptr_t(qorCameraReserved()); }, 0, 0, nullptr},
    {"camera GetError", kCamera, [] { return intptr_t(qorCameraGetError()); }, 0, 0, nullptr},
    {"camera GetInt", kCamera, [] { return intptr_t(qorCameraGetInt(1)); }, -1, 0, "GetProperty"},
    {"camera SetInt", kCamera, [] { return intptr_t(qorCameraSetInt(2, 3)); }, 1, 0, "SetProperty"},
    {"camera IsFormatSupported NV12", kCamera, [] { return intptr_t(qorCameraIsFormatSupported(4098)); }, 0, 0,
     "IsPixelTypeSupported"},
    {"camera IsFormatSupported any", kCamera, [] { return intptr_t(qorCameraIsFormatSupported(0xABCD)); }, 1, 0,
     nullptr},
    {"camera Start", kCamera, [] { return intptr_t(qorCameraStart(0, 4098, 1)); }, 1, 0, "GetProperty"},
    {"camera Stop", kCamera, [] { return intptr_t(qorCameraStop()); }, 1, 0, "GetProperty"},
    {"capture reserved", kCapture, [] { return intptr_t(qorCameraCaptureReserved()); }, 0, 0, nullptr},
    {"capture GetError", kCapture, [] { return intptr_t(qorCameraCaptureGetError()); }, 0, 0, nullptr},
    {"capture IsFormatSupported", kCapture, [] { return intptr_t(qorCameraCaptureIsFormatSupported(2)); }, 1, 0,
     nullptr},
    {"capture ToFile", kCapture, [] { return intptr_t(qorCameraCaptureToFile(gPath, sizeof gPath, 1)); }, 1, 0,
     "CaptureToFile"},
    {"capture ToBuffer", kCapture, [] { return reinterpret_cast<intptr_t>(qorCameraCaptureToBuffer(4)); }, 0, 0,
     "CaptureToBytes"},
    {"capture ReleaseBuffer of null", kCapture, [] { return intptr_t(qorCameraCaptureReleaseBuffer(nullptr)); }, 1,
     kErrorBadParameter, nullptr},
};

class ServiceMembers : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        camera_ = rt::ComPtr<frontend::Camera>::attach(new frontend::Camera(&log_));
        capture_ = rt::ComPtr<frontend::CameraCapture>::attach(new frontend::CameraCapture(&log_));
    }
    void TearDown() override {
        unregister();
        ServiceFixture::TearDown();
    }
    void registerBoth() {
        ASSERT_TRUE(frontEndSlot<IFrontEndCamera>().registerObject(camera_.get()));
        ASSERT_TRUE(frontEndSlot<IFrontEndCameraCapture>().registerObject(capture_.get()));
    }
    void unregister() {
        frontEndSlot<IFrontEndCamera>().unregister();
        frontEndSlot<IFrontEndCameraCapture>().unregister();
    }
    void startBoth() {
        void *camera[QOR_CAMERA_MEMBER_COUNT] = {};
        void *capture[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorCamera", camera));
        ASSERT_TRUE(lookUp("qorCameraCapture", capture));
    }
    frontend::ScriptedCalls &callsOf(uint32_t extension) {
        return extension == kCamera ? camera_->calls() : capture_->calls();
    }

    frontend::ServiceLog log_;
    rt::ComPtr<frontend::Camera> camera_;
    rt::ComPtr<frontend::CameraCapture> capture_;
};

TEST_F(ServiceMembers, WithoutAnObjectAtTheFirstLookupNeitherExtensionStarts) {
    void *camera[QOR_CAMERA_MEMBER_COUNT] = {};
    void *capture[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {};
    EXPECT_FALSE(lookUp("qorCamera", camera));
    EXPECT_FALSE(lookUp("qorCameraCapture", capture));
    EXPECT_EQ(qorExtIsInitialised(kCamera), 0);
    EXPECT_EQ(qorExtIsInitialised(kCapture), 0);
    // A failed start is final for the run, even once the objects are there.
    registerBoth();
    EXPECT_FALSE(lookUp("qorCamera", camera));
    EXPECT_FALSE(lookUp("qorCameraCapture", capture));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ServiceMembers, UnregisteredAfterTheStartEveryMemberGivesItsFailureValueAndCallsNothing) {
    registerBoth();
    startBoth();
    unregister();
    for (const MemberCase &m : kMembers) {
        SCOPED_TRACE(m.label);
        EXPECT_EQ(m.call(), m.failureValue);
        EXPECT_EQ(qorExtGetDeviceError(m.extension), m.ownError);
    }
    EXPECT_TRUE(log_.lines().empty()) << log_.lines().front();
}

TEST_F(ServiceMembers, AFailingOrThrowingObjectGivesTheFailureValueWithError6) {
    registerBoth();
    startBoth();
    for (const bool throws : {false, true}) {
        for (const MemberCase &m : kMembers) {
            SCOPED_TRACE(std::string(m.label) + (throws ? " (throws)" : " (fails)"));
            if (m.method != nullptr) {
                if (throws)
                    callsOf(m.extension).throwNext(m.method);
                else
                    callsOf(m.extension).failNext(m.method, E_FAIL);
            }
            const int before = m.method ? callsOf(m.extension).callCount(m.method) : 0;
            EXPECT_EQ(m.call(), m.failureValue);
            EXPECT_EQ(qorExtGetDeviceError(m.extension), m.method != nullptr ? kErrorFailed : m.ownError);
            if (m.method != nullptr) {
                EXPECT_EQ(callsOf(m.extension).callCount(m.method), before + 1);
            }
        }
    }
}

} // namespace
