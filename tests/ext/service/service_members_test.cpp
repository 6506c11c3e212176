// Every member of the service extensions that reach a front-end object (camera, camera capture, clipboard,
// e-mail, image picker, text entry) without a working front end: no object at the first lookup (the extensions
// with a start do not start), the object unregistered after the start (the failure values, nothing called, no
// error), and an object whose calls fail or throw (the failure values with error 6).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/ext/ext_entries.h"
#include "ext/camera/camera_extension.h"
#include "ext/camera_capture/camera_capture_extension.h"
#include "ext/clipboard/clipboard_extension.h"
#include "ext/email/email_extension.h"
#include "ext/image_picker/image_picker_extension.h"
#include "ext/text_entry/text_entry_extension.h"
#include "frontend/camera.h"
#include "frontend/camera_capture.h"
#include "frontend/clipboard.h"
#include "frontend/image_picker.h"
#include "frontend/mail.h"
#include "frontend/text_entry.h"
#include "support/service_fixture.h"

namespace {

constexpr uint32_t kCamera = extNameHash("qorCamera");
constexpr uint32_t kCapture = extNameHash("qorCameraCapture");
constexpr uint32_t kClipboard = extNameHash("qorClipboard");
constexpr uint32_t kEMail = extNameHash("qorEMail");
constexpr uint32_t kPicker = extNameHash("qorImagePicker");
constexpr uint32_t kText = extNameHash("qorOSReadString");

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
char gText[16];
const qorEMailMessage gMessage{"subject", nullptr, 0, nullptr, 0, nullptr, 0, "body", 0, nullptr, 0};
char gBytes[] = "bytes";
qorImagePickerItem gItem{2, gBytes, 5, 0};
qorCameraCaptureBuffer gNoData{QOR_CAMERA_CAPTURE_FORMAT_1, nullptr, 0};

const MemberCase kMembers[] = {
    {"camera register and unregister", kCamera,
     [] { return intptr_t{qorCameraRegister(0, noCallback, nullptr)} * 10 + qorCameraUnregister(0, noCallback); }, 0, 0,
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
    {"capture ReleaseBuffer of a record without data", kCapture,
     [] { return intptr_t(qorCameraCaptureReleaseBuffer(&gNoData)); }, 1, kErrorBadParameter, nullptr},
    {"clipboard reserved", kClipboard, [] { return intptr_t(qorClipboardReserved()); }, 0, 0, nullptr},
    {"clipboard GetError", kClipboard, [] { return intptr_t(qorClipboardGetError()); }, 0, 0, nullptr},
    {"clipboard SetText", kClipboard, [] { return intptr_t(qorClipboardSetText("text")); }, 1, 0, "SetText"},
    {"clipboard GetText", kClipboard, [] { return intptr_t(qorClipboardGetText(gText, sizeof gText)); }, -1, 0,
     "GetText"},
    {"mail IsAvailable", kEMail, [] { return intptr_t(qorEMailIsAvailable()); }, 0, 0, "IsAvailable"},
    {"mail SendMail", kEMail, [] { return intptr_t(qorEMailSendMail(&gMessage)); }, 1, 0, "Send"},
    {"picker reserved", kPicker, [] { return intptr_t(qorImagePickerReserved()); }, 0, 0, nullptr},
    {"picker GetError", kPicker, [] { return intptr_t(qorImagePickerGetError()); }, 0, 0, nullptr},
    {"picker Pick", kPicker, [] { return intptr_t(qorImagePickerPick(1, 1, 0, 0, 0, 0, nullptr)); }, -1, 0, "Pick"},
    {"picker PickAlternate", kPicker, [] { return intptr_t(qorImagePickerPickAlternate(1, 1, 0, 0, 0, 0, nullptr)); },
     -1, 0, "PickAlternate"},
    {"picker GetResultCount", kPicker, [] { return intptr_t(qorImagePickerGetResultCount()); }, 0, 0, nullptr},
    {"picker GetResult", kPicker, [] { return reinterpret_cast<intptr_t>(qorImagePickerGetResult(0)); }, 0,
     kErrorBadParameter, nullptr},
    {"picker ClearResults", kPicker, [] { return intptr_t(qorImagePickerClearResults()); }, 0, 0, "Reset"},
    {"picker SaveItem", kPicker, [] { return intptr_t(qorImagePickerSaveItem(&gItem, nullptr)); }, 1, 0, "SaveItem"},
    {"text Read", kText, [] { return reinterpret_cast<intptr_t>(qorOSReadStringRead("prompt", 0)); }, 0, 0,
     "RequestString"},
    {"text ReadWithDefault", kText,
     [] { return reinterpret_cast<intptr_t>(qorOSReadStringReadWithDefault("prompt", "default", 0)); }, 0, 0,
     "RequestString"},
};

class ServiceMembers : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        camera_ = rt::ComPtr<frontend::Camera>::attach(new frontend::Camera(&log_));
        capture_ = rt::ComPtr<frontend::CameraCapture>::attach(new frontend::CameraCapture(&log_));
        clipboard_ = rt::ComPtr<frontend::Clipboard>::attach(new frontend::Clipboard(&log_));
        mail_ = rt::ComPtr<frontend::Mail>::attach(new frontend::Mail(&log_));
        picker_ = rt::ComPtr<frontend::ImagePicker>::attach(new frontend::ImagePicker(&log_));
        text_ = rt::ComPtr<frontend::TextEntry>::attach(new frontend::TextEntry(&log_));
    }
    void TearDown() override {
        unregister();
        ServiceFixture::TearDown();
    }
    void registerAll() {
        ASSERT_TRUE(frontEndSlot<IFrontEndCamera>().registerObject(camera_.get()));
        ASSERT_TRUE(frontEndSlot<IFrontEndCameraCapture>().registerObject(capture_.get()));
        ASSERT_TRUE(frontEndSlot<IFrontEndClipboard>().registerObject(clipboard_.get()));
        ASSERT_TRUE(frontEndSlot<IFrontEndMail>().registerObject(mail_.get()));
        ASSERT_TRUE(frontEndSlot<IFrontEndImagePicker>().registerObject(picker_.get()));
        ASSERT_TRUE(frontEndSlot<IFrontEndTextEntry>().registerObject(text_.get()));
    }
    void unregister() {
        frontEndSlot<IFrontEndCamera>().unregister();
        frontEndSlot<IFrontEndCameraCapture>().unregister();
        frontEndSlot<IFrontEndClipboard>().unregister();
        frontEndSlot<IFrontEndMail>().unregister();
        frontEndSlot<IFrontEndImagePicker>().unregister();
        frontEndSlot<IFrontEndTextEntry>().unregister();
    }
    void startAll() {
        void *camera[QOR_CAMERA_MEMBER_COUNT] = {};
        void *capture[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorCamera", camera));
        ASSERT_TRUE(lookUp("qorCameraCapture", capture));
        void *clipboard[QOR_CLIPBOARD_MEMBER_COUNT] = {};
        void *mail[QOR_EMAIL_MEMBER_COUNT] = {};
        void *picker[QOR_IMAGE_PICKER_MEMBER_COUNT] = {};
        void *text[QOR_OSREADSTRING_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorClipboard", clipboard));
        ASSERT_TRUE(lookUp("qorEMail", mail));
        ASSERT_TRUE(lookUp("qorImagePicker", picker));
        ASSERT_TRUE(lookUp("qorOSReadString", text));
    }
    frontend::ScriptedCalls &callsOf(uint32_t extension) {
        switch (extension) {
        case kCamera:
            return camera_->calls();
        case kCapture:
            return capture_->calls();
        case kClipboard:
            return clipboard_->calls();
        case kEMail:
            return mail_->calls();
        case kPicker:
            return picker_->calls();
        default:
            return text_->calls();
        }
    }

    frontend::ServiceLog log_;
    rt::ComPtr<frontend::Camera> camera_;
    rt::ComPtr<frontend::CameraCapture> capture_;
    rt::ComPtr<frontend::Clipboard> clipboard_;
    rt::ComPtr<frontend::Mail> mail_;
    rt::ComPtr<frontend::ImagePicker> picker_;
    rt::ComPtr<frontend::TextEntry> text_;
};

TEST_F(ServiceMembers, WithoutAnObjectAtTheFirstLookupNeitherExtensionStarts) {
    void *camera[QOR_CAMERA_MEMBER_COUNT] = {};
    void *capture[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {};
    EXPECT_FALSE(lookUp("qorCamera", camera));
    EXPECT_FALSE(lookUp("qorCameraCapture", capture));
    void *clipboard[QOR_CLIPBOARD_MEMBER_COUNT] = {};
    void *picker[QOR_IMAGE_PICKER_MEMBER_COUNT] = {};
    EXPECT_FALSE(lookUp("qorClipboard", clipboard));
    EXPECT_FALSE(lookUp("qorImagePicker", picker));
    for (uint32_t hash : {kCamera, kCapture, kClipboard, kPicker})
        EXPECT_EQ(qorExtIsInitialised(hash), 0);
    // A failed start is final for the run, even once the objects are there.
    registerAll();
    EXPECT_FALSE(lookUp("qorCamera", camera));
    EXPECT_FALSE(lookUp("qorCameraCapture", capture));
    EXPECT_FALSE(lookUp("qorClipboard", clipboard));
    EXPECT_FALSE(lookUp("qorImagePicker", picker));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ServiceMembers, UnregisteredAfterTheStartEveryMemberGivesItsFailureValueAndCallsNothing) {
    registerAll();
    startAll();
    unregister();
    const auto started = log_.lines(); // the picker's start resets the front end
    for (const MemberCase &m : kMembers) {
        SCOPED_TRACE(m.label);
        EXPECT_EQ(m.call(), m.failureValue);
        EXPECT_EQ(qorExtGetDeviceError(m.extension), m.ownError);
    }
    EXPECT_EQ(log_.lines(), started) << log_.lines().back();
}

TEST_F(ServiceMembers, AFailingOrThrowingObjectGivesTheFailureValueWithError6) {
    registerAll();
    startAll();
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
