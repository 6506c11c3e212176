// The interfaces of the runtime's 42 classes as a front end sees them: each class's default interface (its own
// methods, behind the inspectable base), the statics and factory interfaces of the class factories, and the
// marker interface of the native-interface classes. Both the runtime and a front end include this.
//
// Written by scripts/gen-runtime-classes.py from the class list, bridge/class_list.h: change the list and run the
// script rather than editing this file.
#pragma once

#include <cstdint>

#include "platform/rt/event_source.h"
#include "platform/rt/unknown.h"
#include "qor_native/front_end.h"
#include "qor_native/storage_types.h"

template <class T> struct IVectorView; // platform/rt/vector_view.h

// Marks the classes through which the front end pushes events and results into the runtime.
struct INativeQORAPI : IInspectable {
    static constexpr GUID kIid{0x729F646C, 0x85F3, 0x31B9, {0xB0, 0xA9, 0x24, 0xB9, 0x9D, 0x09, 0x8C, 0x16}};

protected:
    ~INativeQORAPI() = default;
};

struct __IRendererNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x6D28C778, 0x5981, 0x5C26, {0xA0, 0x64, 0x1B, 0xEE, 0xA1, 0x64, 0x98, 0xA9}};
    // The renderer's size or rotation changed; applied at the application's next show.
    virtual HRESULT SurfaceChanged() = 0;
    // Pause and resume requests, each waiting at most 5000 ms for the application thread.
    virtual HRESULT Suspend() = 0;
    virtual HRESULT Resume() = 0;

protected:
    ~__IRendererNativeInterfacePublicNonVirtuals() = default;
};

struct __IRendererShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x342284AE, 0xFD43, 0x5E00, {0x98, 0xC6, 0x13, 0xC2, 0xD7, 0x20, 0xA9, 0x1B}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndRenderer *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IRendererShimPublicNonVirtuals() = default;
};

struct __IRendererShimStatics : IInspectable {
    static constexpr GUID kIid{0x70842EA2, 0xE7F6, 0x5271, {0x88, 0x47, 0x0E, 0x20, 0xA7, 0x71, 0xCD, 0x2A}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndRenderer **result) = 0;

protected:
    ~__IRendererShimStatics() = default;
};

// The arguments of a state change. They carry the new state and the result that came with it, but offer nothing
// beyond the inspectable base: a handler reads the state from its sender.
struct __IDeviceStateChangedEventArgsPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x1B7AD523, 0x73BD, 0x580E, {0xAA, 0x9F, 0x88, 0xBB, 0x52, 0x68, 0x62, 0xC0}};

protected:
    ~__IDeviceStateChangedEventArgsPublicNonVirtuals() = default;
};

// The holder of a sound recorder's state, the sender of its StateChanged events. The states: 1 failed, 2 a gap in
// the captured data, 6 starting, 8 capturing, 11 stopping, 12 stopped (4 activating and 5 activated are set but
// never raised). A holder the front end activates itself reads 0.
struct __IDeviceStateChangedEventPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x75F878F7, 0x677A, 0x516A, {0x9F, 0xCA, 0x4E, 0x83, 0xC4, 0xFD, 0x35, 0x73}};
    virtual HRESULT get_State(std::int32_t *state) = 0;

protected:
    ~__IDeviceStateChangedEventPublicNonVirtuals() = default;
};

// The delegate of StateChanged, called on whichever thread the recorder changed state on (the application's, the
// UI thread, or one of the capture's own), once for each raised state.
struct DeviceStateChangedHandler : IUnknown {
    static constexpr GUID kIid{0x3C5E8F21, 0x9B47, 0x5D0A, {0x8E, 0x16, 0x27, 0xD4, 0xA9, 0x60, 0xB3, 0x5C}};
    virtual HRESULT Invoke(__IDeviceStateChangedEventPublicNonVirtuals *sender,
                           __IDeviceStateChangedEventArgsPublicNonVirtuals *args) = 0;

protected:
    ~DeviceStateChangedHandler() = default;
};

// One static event for every recorder; its registrations live until removed or until the library unloads.
struct __IDeviceStateChangedEventStatics : IInspectable {
    static constexpr GUID kIid{0xE90C1EBC, 0xECA1, 0x5849, {0xB5, 0x7A, 0x72, 0x67, 0x71, 0x03, 0xFE, 0x13}};
    virtual HRESULT add_StateChanged(DeviceStateChangedHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT remove_StateChanged(EventRegistrationToken token) = 0;

protected:
    ~__IDeviceStateChangedEventStatics() = default;
};

struct __IqorAPIDataTypeWrapperPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x21FE788D, 0x8E86, 0x51CA, {0x97, 0x38, 0xFD, 0x07, 0x90, 0xD2, 0x0A, 0xCA}};

protected:
    ~__IqorAPIDataTypeWrapperPublicNonVirtuals() = default;
};

struct __IqorAPIDataTypeWrapperStatics : IInspectable {
    static constexpr GUID kIid{0x2D136C58, 0xC310, 0x59F9, {0x92, 0xCE, 0xDF, 0xC3, 0x5E, 0xF2, 0x9B, 0xEC}};

protected:
    ~__IqorAPIDataTypeWrapperStatics() = default;
};

struct __IqorAccelerometerNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xB51BFB71, 0xA9C7, 0x5C85, {0xA8, 0xD6, 0xBD, 0xC8, 0xD3, 0x4E, 0xFF, 0xCC}};
    // One reading, in thousandths of g.
    virtual HRESULT OnReading(std::int32_t x, std::int32_t y, std::int32_t z) = 0;
    // The extra quarter turns of the readings (replaces the configured AccelRot).
    virtual HRESULT SetRotation(std::int32_t quarterTurns) = 0;

protected:
    ~__IqorAccelerometerNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorAccelerometerShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x5007DB33, 0x60D8, 0x560B, {0x80, 0x12, 0xE9, 0xDE, 0x16, 0x2C, 0x2E, 0x75}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndAccelerometer *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorAccelerometerShimPublicNonVirtuals() = default;
};

struct __IqorAccelerometerShimStatics : IInspectable {
    static constexpr GUID kIid{0xB610A5CF, 0x6734, 0x5A9C, {0x89, 0xEE, 0x6C, 0x78, 0xD9, 0x6A, 0x7A, 0x21}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndAccelerometer **result) = 0;

protected:
    ~__IqorAccelerometerShimStatics() = default;
};

struct __IqorCameraCaptureInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x2BB380A8, 0x6A3F, 0x516A, {0xB0, 0xDE, 0x52, 0xD2, 0x98, 0x52, 0xD6, 0x21}};

protected:
    ~__IqorCameraCaptureInterfacePublicNonVirtuals() = default;
};

struct __IqorCameraCaptureShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xD8CDD079, 0xCE07, 0x5241, {0x94, 0x34, 0x40, 0xCC, 0x9A, 0xA2, 0xCF, 0xEB}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndCameraCapture *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorCameraCaptureShimPublicNonVirtuals() = default;
};

struct __IqorCameraCaptureShimStatics : IInspectable {
    static constexpr GUID kIid{0x87993E7E, 0x26BD, 0x5CBD, {0xB5, 0x83, 0x00, 0x8A, 0x5E, 0x36, 0xF2, 0xDC}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndCameraCapture **result) = 0;

protected:
    ~__IqorCameraCaptureShimStatics() = default;
};

struct __IqorCameraNativePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xBC7B255F, 0xF17A, 0x5EFE, {0xBA, 0xC6, 0x09, 0x74, 0x11, 0xA8, 0xD6, 0x2B}};
    // One frame of the pixel type the camera was started with, `length` bytes at `address` (0: the frame buffer's
    // own content, converted in place). Dropped while a frame is out with the application, while not streaming,
    // and when it is shorter than its rows. The two ignored values keep their places.
    virtual HRESULT OnFrame(std::intptr_t address, std::int32_t length, std::int32_t width, std::int32_t height,
                            std::int32_t stride, std::int32_t ignored, std::int32_t frameRotation,
                            std::int32_t ignored2) = 0;
    // The camera stopped by itself: the application's stopped callback is queued.
    virtual HRESULT OnStopped() = 0;
    // Records the code on the camera's error slot of the calling thread (a front-end thread has none).
    virtual HRESULT SetError(std::int32_t code) = 0;
    // Quarter turns added to every later frame's rotation; kept by this object.
    virtual HRESULT SetRotation(std::int32_t quarterTurns) = 0;

protected:
    ~__IqorCameraNativePublicNonVirtuals() = default;
};

struct __IqorCameraShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xA322199D, 0x601C, 0x5D48, {0x8B, 0x4D, 0xCD, 0xA0, 0x73, 0x9E, 0xD0, 0x63}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndCamera *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorCameraShimPublicNonVirtuals() = default;
};

struct __IqorCameraShimStatics : IInspectable {
    static constexpr GUID kIid{0x3E7157F8, 0x6DDA, 0x5EF9, {0xAD, 0xCB, 0x1F, 0x77, 0xC3, 0xB3, 0x75, 0xC3}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndCamera **result) = 0;

protected:
    ~__IqorCameraShimStatics() = default;
};

struct __IqorClipboardNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x1BC61E5D, 0xA33A, 0x5989, {0xBB, 0xDA, 0xF9, 0xD2, 0xAA, 0xDB, 0x03, 0x9E}};

protected:
    ~__IqorClipboardNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorClipboardShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x5217EF57, 0x438D, 0x5844, {0xB2, 0x96, 0xC3, 0xED, 0xCE, 0xC1, 0x27, 0x9C}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndClipboard *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorClipboardShimPublicNonVirtuals() = default;
};

struct __IqorClipboardShimStatics : IInspectable {
    static constexpr GUID kIid{0x2DD3484C, 0x8754, 0x5876, {0x96, 0x5B, 0x51, 0x40, 0xFC, 0xCD, 0x93, 0xE2}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndClipboard **result) = 0;

protected:
    ~__IqorClipboardShimStatics() = default;
};

struct __IqorDebugNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x46AA5E3E, 0xDA79, 0x5405, {0x81, 0x55, 0xDA, 0xBD, 0xB9, 0xC8, 0xFE, 0x5C}};

protected:
    ~__IqorDebugNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorDebugShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xDBF18D8C, 0x2880, 0x520E, {0x8B, 0x3B, 0x6E, 0x7C, 0x02, 0x81, 0x31, 0x59}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndDebugDialog *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorDebugShimPublicNonVirtuals() = default;
};

struct __IqorDebugShimStatics : IInspectable {
    static constexpr GUID kIid{0xCDFF9E76, 0x52A6, 0x5291, {0x98, 0x26, 0x64, 0xF2, 0x38, 0x58, 0x6F, 0x79}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndDebugDialog **result) = 0;

protected:
    ~__IqorDebugShimStatics() = default;
};

struct __IqorDeviceShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x03294A45, 0xD1A3, 0x51EB, {0xAA, 0x66, 0xC2, 0x3B, 0xA6, 0x60, 0xDB, 0xA0}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndDevice *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorDeviceShimPublicNonVirtuals() = default;
};

struct __IqorDeviceShimStatics : IInspectable {
    static constexpr GUID kIid{0xE9DB4B49, 0x46F8, 0x519F, {0x85, 0x72, 0x8B, 0x8A, 0xAF, 0x89, 0x81, 0xAC}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndDevice **result) = 0;

protected:
    ~__IqorDeviceShimStatics() = default;
};

struct __IqorDeviceNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xA75D02FB, 0x3EFC, 0x566C, {0x99, 0x94, 0x91, 0xAF, 0xD1, 0x93, 0xFA, 0x05}};
    // Queues device callback 20 (with the value), 32 or 33 for the application; always reports false.
    virtual HRESULT PostDeviceEvent(std::int32_t type, std::int32_t value, bool *result) = 0;
    // Records the code on the device core's error slot of the calling thread; the message is not kept.
    virtual HRESULT SetError(std::int32_t code, HSTRING message) = 0;

protected:
    ~__IqorDeviceNativeInterfacePublicNonVirtuals() = default;
};

// A mail for the front end to present. Each property has its getter, then its setter; a getter hands out the
// caller's own copy (a string duplicated, a view with a reference added); a setter given the value already stored
// does nothing. A new mail has every property null or false.
struct __IMailDataPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x40EB57BB, 0x70E5, 0x569F, {0xA1, 0xC7, 0xA2, 0x02, 0x03, 0x31, 0xD4, 0xA3}};
    virtual HRESULT get_Subject(HSTRING *value) = 0;
    virtual HRESULT put_Subject(HSTRING value) = 0;
    virtual HRESULT get_Body(HSTRING *value) = 0;
    virtual HRESULT put_Body(HSTRING value) = 0;
    virtual HRESULT get_IsHtml(bool *value) = 0;
    virtual HRESULT put_IsHtml(bool value) = 0;
    virtual HRESULT get_Attachments(IVectorView<IStorageFile *> **value) = 0;
    virtual HRESULT put_Attachments(IVectorView<IStorageFile *> *value) = 0;
    virtual HRESULT get_To(IVectorView<HSTRING> **value) = 0;
    virtual HRESULT put_To(IVectorView<HSTRING> *value) = 0;
    virtual HRESULT get_Cc(IVectorView<HSTRING> **value) = 0;
    virtual HRESULT put_Cc(IVectorView<HSTRING> *value) = 0;
    virtual HRESULT get_Bcc(IVectorView<HSTRING> **value) = 0;
    virtual HRESULT put_Bcc(IVectorView<HSTRING> *value) = 0;

protected:
    ~__IMailDataPublicNonVirtuals() = default;
};

struct __IqorEMailNativePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x3EF0E121, 0xB12C, 0x5669, {0xBB, 0x2A, 0xC5, 0x4E, 0x14, 0x79, 0xBA, 0x38}};

protected:
    ~__IqorEMailNativePublicNonVirtuals() = default;
};

struct __IqorEMailShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x9ADDE6E6, 0x7EC2, 0x56F9, {0xBC, 0xA7, 0x45, 0x85, 0x6B, 0xBF, 0xA8, 0x27}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndMail *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorEMailShimPublicNonVirtuals() = default;
};

struct __IqorEMailShimStatics : IInspectable {
    static constexpr GUID kIid{0x54191724, 0xB895, 0x5CB4, {0xB6, 0xFC, 0x4C, 0xF1, 0xAE, 0x5D, 0x94, 0xFE}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndMail **result) = 0;

protected:
    ~__IqorEMailShimStatics() = default;
};

struct __IqorExtensionsShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x86F81BE7, 0x1F55, 0x56B2, {0xA1, 0xD6, 0x40, 0x68, 0x0F, 0xB1, 0x41, 0x37}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndExtensions *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorExtensionsShimPublicNonVirtuals() = default;
};

struct __IqorExtensionsShimStatics : IInspectable {
    static constexpr GUID kIid{0x70410296, 0x61BC, 0x57D6, {0x8A, 0x69, 0xEE, 0x80, 0x74, 0x93, 0xF5, 0x8C}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndExtensions **result) = 0;

protected:
    ~__IqorExtensionsShimStatics() = default;
};

struct __IqorExtensionsNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x54B19666, 0xCC0E, 0x5A30, {0xAD, 0xC0, 0x54, 0x2B, 0xB6, 0x1A, 0x2C, 0x22}};
    virtual HRESULT Sleep(std::int32_t milliseconds) = 0;

protected:
    ~__IqorExtensionsNativeInterfacePublicNonVirtuals() = default;
};

// Where the front end's picker delivers its results, from any of its threads.
struct __IqorImagePickerNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x34B8AE9B, 0x6D78, 0x5E59, {0x96, 0x18, 0xE9, 0xD2, 0x8E, 0xF8, 0x2F, 0xBC}};
    // A picked file by path; type 7 (unclassified) is replaced by the one its name's suffix gives.
    virtual HRESULT AddResultPath(std::int32_t type, HSTRING path) = 0;
    // A picked item as `length` bytes at `bytes`, copied; the second value is not read.
    virtual HRESULT AddResultBytes(std::int32_t type, std::int32_t ignored, std::uint32_t length,
                                   const std::uint8_t *bytes) = 0;
    // Records the code as the picker's error on the calling thread (a front-end thread has none).
    virtual HRESULT SetError(std::int32_t code) = 0;
    // The pick is over: the application's pick callback gets the status.
    virtual HRESULT Finished(std::int32_t status) = 0;

protected:
    ~__IqorImagePickerNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorImagePickerShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x46F45C7B, 0x215A, 0x5272, {0xA3, 0x3F, 0x3B, 0x04, 0xF9, 0x29, 0xD2, 0x7B}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndImagePicker *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorImagePickerShimPublicNonVirtuals() = default;
};

struct __IqorImagePickerShimStatics : IInspectable {
    static constexpr GUID kIid{0x3BFD9945, 0xE60E, 0x59BD, {0xAC, 0x9C, 0x0F, 0xBB, 0x4F, 0xAA, 0xCA, 0x10}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndImagePicker **result) = 0;

protected:
    ~__IqorImagePickerShimStatics() = default;
};

struct __IqorKeyboardNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xC976EF4F, 0x8746, 0x5FF3, {0x95, 0xFC, 0xC5, 0xED, 0xF8, 0x15, 0x13, 0xB6}};
    // A key code 1-213 (qor/input.h) pressed or released; code 0 is ignored.
    virtual HRESULT KeyEvent(std::int32_t key, bool pressed) = 0;
    // One UTF-16 code unit of typed text.
    virtual HRESULT CharEvent(char16_t character) = 0;

protected:
    ~__IqorKeyboardNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorKeyboardShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xCCAC4743, 0x39B3, 0x5A85, {0x85, 0xFD, 0x94, 0x6F, 0x40, 0x04, 0x3F, 0x7D}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndKeyboard *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorKeyboardShimPublicNonVirtuals() = default;
};

struct __IqorKeyboardShimStatics : IInspectable {
    static constexpr GUID kIid{0xDC833F51, 0x519B, 0x56C5, {0x84, 0x05, 0x8D, 0x80, 0xAA, 0x62, 0x39, 0xE7}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndKeyboard **result) = 0;

protected:
    ~__IqorKeyboardShimStatics() = default;
};

struct __IqorKnownFoldersFSNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xEE9B4D65, 0x5C26, 0x5DF5, {0x92, 0x3D, 0xAA, 0x4E, 0x2F, 0x47, 0xAE, 0xAD}};

protected:
    ~__IqorKnownFoldersFSNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorKnownFoldersFSShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x14F40B63, 0x71DD, 0x55C0, {0xBD, 0x5F, 0x7D, 0xB1, 0x0E, 0xCB, 0xC0, 0xA9}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndKnownFolders *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorKnownFoldersFSShimPublicNonVirtuals() = default;
};

struct __IqorKnownFoldersFSShimStatics : IInspectable {
    static constexpr GUID kIid{0x75AA3CD9, 0x4F85, 0x5E7A, {0xB0, 0x42, 0x64, 0xD7, 0xBC, 0xD8, 0x6C, 0x32}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndKnownFolders **result) = 0;

protected:
    ~__IqorKnownFoldersFSShimStatics() = default;
};

struct __IqorLoaderPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x68CCE5E3, 0xCFD4, 0x5C5B, {0xB9, 0x51, 0x0A, 0x98, 0xBC, 0xCE, 0x92, 0x48}};
    // Starts the loader thread and returns at once.
    virtual HRESULT Start() = 0;

protected:
    ~__IqorLoaderPublicNonVirtuals() = default;
};

struct __IqorOSReadStringNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xD8AF02D4, 0x7BB6, 0x5405, {0xB4, 0x16, 0xAC, 0x33, 0x7D, 0xBC, 0x47, 0x05}};

protected:
    ~__IqorOSReadStringNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorOSReadStringShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x07974311, 0xA09B, 0x547E, {0x8A, 0x84, 0xE4, 0xF9, 0xFE, 0x9C, 0x71, 0x90}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndTextEntry *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorOSReadStringShimPublicNonVirtuals() = default;
};

struct __IqorOSReadStringShimStatics : IInspectable {
    static constexpr GUID kIid{0x5653E596, 0x345D, 0x56A1, {0xB6, 0x89, 0xA5, 0x59, 0x0B, 0x1B, 0x1F, 0x00}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndTextEntry **result) = 0;

protected:
    ~__IqorOSReadStringShimStatics() = default;
};

struct __IqorPointerShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x02870AD6, 0x78E0, 0x5B4B, {0x8E, 0x62, 0xE8, 0xF5, 0xD3, 0xAD, 0x21, 0x08}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndPointer *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorPointerShimPublicNonVirtuals() = default;
};

struct __IqorPointerShimStatics : IInspectable {
    static constexpr GUID kIid{0x4690B920, 0xDEB3, 0x56A4, {0xB8, 0x5A, 0x31, 0xD2, 0xF5, 0x81, 0x0F, 0x7E}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndPointer **result) = 0;

protected:
    ~__IqorPointerShimStatics() = default;
};

struct __IqorPointerNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x5E497748, 0xBCC1, 0x5441, {0xA1, 0x1F, 0x23, 0x5C, 0xAB, 0xD1, 0x16, 0x0D}};
    // Posts the value to the application (pointer callback 4).
    virtual HRESULT PostValue(std::int32_t value) = 0;
    // A raw event in window coordinates. Kinds: 1 button down, 2 button up, 3 motion, 4 touch down, 5 touch up,
    // 6 touch motion (id: the front end's touch id), 7 and 8 a click of button 3 and 4; other kinds do nothing.
    virtual HRESULT PointerEvent(std::int32_t id, std::int32_t kind, std::int32_t x, std::int32_t y) = 0;
    // "major.minor" of the system's driver versions; empty until the runtime's one query has found it (the first
    // call starts it).
    virtual HRESULT GetOSVersion(HSTRING *version) = 0;

protected:
    ~__IqorPointerNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorUIThreadRunnablePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x67DA876E, 0x7579, 0x56CD, {0xA7, 0x28, 0x35, 0x06, 0x70, 0x51, 0xEC, 0x95}};
    virtual HRESULT Run() = 0;
    virtual HRESULT AddArgument(std::intptr_t value) = 0;
    virtual HRESULT Result(std::int32_t *value) = 0;

protected:
    ~__IqorUIThreadRunnablePublicNonVirtuals() = default;
};

struct __IqorUIThreadRunnableFactory : IInspectable {
    static constexpr GUID kIid{0xCFF89C69, 0x776F, 0x57AD, {0x99, 0x71, 0xE0, 0xC1, 0x6E, 0xE9, 0x6E, 0xC4}};
    // The runnable of the native function at `function`.
    virtual HRESULT CreateInstance(std::intptr_t function, __IqorUIThreadRunnablePublicNonVirtuals **result) = 0;

protected:
    ~__IqorUIThreadRunnableFactory() = default;
};

struct __IqorThreadNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xB440663A, 0xC103, 0x5065, {0xB7, 0x9B, 0x72, 0x2A, 0x15, 0x10, 0xF8, 0xFC}};

protected:
    ~__IqorThreadNativeInterfacePublicNonVirtuals() = default;
};

struct __IqorThreadShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xB939D4C3, 0xA835, 0x5D5C, {0x83, 0x03, 0x4C, 0xDA, 0xF6, 0xAB, 0x6C, 0x2E}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndThreadDispatcher *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorThreadShimPublicNonVirtuals() = default;
};

struct __IqorThreadShimStatics : IInspectable {
    static constexpr GUID kIid{0x9FBD5EDE, 0xF902, 0x504F, {0x84, 0x65, 0x80, 0xBC, 0x64, 0x76, 0xDB, 0x4D}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndThreadDispatcher **result) = 0;

protected:
    ~__IqorThreadShimStatics() = default;
};

struct __IqorVideoShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xB959DCFC, 0x1FEE, 0x5EC8, {0x91, 0xB3, 0x0D, 0xDF, 0x25, 0xF5, 0x4A, 0x84}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndVideoPlayer *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorVideoShimPublicNonVirtuals() = default;
};

struct __IqorVideoShimStatics : IInspectable {
    static constexpr GUID kIid{0xDBAB77A2, 0x9912, 0x5E52, {0xB5, 0x7C, 0x48, 0x45, 0x60, 0xB0, 0xD9, 0xB8}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndVideoPlayer **result) = 0;

protected:
    ~__IqorVideoShimStatics() = default;
};

struct __IqorVideoNativeInterfacePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xFC5D0757, 0x0445, 0x59D1, {0x88, 0xE5, 0x38, 0x68, 0x39, 0x75, 0x64, 0x82}};
    // The player's playback ended by itself: the application's video-stopped callback is queued.
    virtual HRESULT VideoStopped() = 0;
    // Blocks the calling thread only.
    virtual HRESULT Sleep(std::int32_t milliseconds) = 0;

protected:
    ~__IqorVideoNativeInterfacePublicNonVirtuals() = default;
};

// The setters of an application receipt. Each stores a UTF-8 copy of its text (null for a null or empty one);
// the indexed ones act on entry `index` of the table SetProductReceiptCount made and ignore any other index.
struct IApplicationReceiptDataRT : IInspectable {
    static constexpr GUID kIid{0xAED28F89, 0xF708, 0x42C9, {0xBA, 0xFC, 0xDC, 0x3B, 0x84, 0xD0, 0x8B, 0x63}};
    virtual HRESULT SetText1(HSTRING value) = 0;
    virtual HRESULT SetText2(HSTRING value) = 0;
    virtual HRESULT SetText3(HSTRING value) = 0;
    virtual HRESULT SetText0(HSTRING value) = 0;
    virtual HRESULT SetText5(HSTRING value) = 0;
    virtual HRESULT SetText4(HSTRING value) = 0;
    virtual HRESULT SetText7(HSTRING value) = 0;
    virtual HRESULT SetText6(HSTRING value) = 0;
    // A new table of `count` empty entries in place of the old one; E_OUTOFMEMORY, and no table, for a negative
    // count or one too large.
    virtual HRESULT SetProductReceiptCount(std::int32_t count) = 0;
    virtual HRESULT SetProductReceiptText0(std::int32_t index, HSTRING value) = 0;
    virtual HRESULT SetProductReceiptText1(std::int32_t index, HSTRING value) = 0;
    virtual HRESULT SetProductReceiptText2(std::int32_t index, HSTRING value) = 0;
    virtual HRESULT SetProductReceiptText3(std::int32_t index, HSTRING value) = 0;
    virtual HRESULT SetProductReceiptText4(std::int32_t index, HSTRING value) = 0;
    virtual HRESULT SetProductReceiptValue(std::int32_t index, std::int32_t value) = 0;
    virtual HRESULT SetTrailingText(HSTRING value) = 0;

protected:
    ~IApplicationReceiptDataRT() = default;
};

// The setters of a product receipt; SetText1, SetText4 to SetText7 and SetValue also set the field's copy.
struct IProductReceiptDataRT : IInspectable {
    static constexpr GUID kIid{0xAD5EE0AF, 0x8916, 0x4202, {0xB9, 0x38, 0xE7, 0x0D, 0xA7, 0xB1, 0xFC, 0x4B}};
    virtual HRESULT SetText1(HSTRING value) = 0;
    virtual HRESULT SetText2(HSTRING value) = 0;
    virtual HRESULT SetText3(HSTRING value) = 0;
    virtual HRESULT SetText0(HSTRING value) = 0;
    virtual HRESULT SetText4(HSTRING value) = 0;
    virtual HRESULT SetText5(HSTRING value) = 0;
    virtual HRESULT SetText6(HSTRING value) = 0;
    virtual HRESULT SetText7(HSTRING value) = 0;
    virtual HRESULT SetText8(HSTRING value) = 0;
    virtual HRESULT SetValue(std::int32_t value) = 0;
    virtual HRESULT SetText9(HSTRING value) = 0;
    virtual HRESULT SetText10(HSTRING value) = 0;
    virtual HRESULT SetText11(HSTRING value) = 0;
    virtual HRESULT SetText12(HSTRING value) = 0;
    virtual HRESULT SetText13(HSTRING value) = 0;

protected:
    ~IProductReceiptDataRT() = default;
};

struct __ICApplicationReceiptDataRTPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0xFA621B36, 0x7ADF, 0x5756, {0x8D, 0x03, 0x77, 0x16, 0xDA, 0x76, 0x12, 0x10}};

protected:
    ~__ICApplicationReceiptDataRTPublicNonVirtuals() = default;
};

struct __ICProductReceiptDataRTPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x8B15D6A3, 0xA749, 0x508F, {0x80, 0xF0, 0x65, 0x5C, 0x8C, 0xAB, 0x42, 0x47}};

protected:
    ~__ICProductReceiptDataRTPublicNonVirtuals() = default;
};

struct __IqorWindowsStoreBillingNativePublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x303C1F6C, 0x34AA, 0x5899, {0xBE, 0xAE, 0x41, 0x08, 0x14, 0x1E, 0x9A, 0x0E}};
    // A licence handle is valid only while the runtime's FillProductLicenses call runs; a listing or list handle
    // from its creation to its delivery. A handle that names nothing (unknown, stale, delivered) is ignored, and so
    // is an index outside the record's table.
    virtual HRESULT SetLicenseCount(std::int32_t licenseHandle, std::int32_t count) = 0;
    virtual HRESULT SetLicense(std::int32_t licenseHandle, std::int32_t index, bool flag1, HSTRING productId,
                               bool flag2) = 0;
    virtual HRESULT NewListing(HSTRING text1, HSTRING text2, HSTRING text3, std::int32_t value, HSTRING text4,
                               std::int32_t count, std::int32_t *listingHandle) = 0;
    virtual HRESULT SetListingEntry(std::int32_t listingHandle, std::int32_t index, HSTRING text1, HSTRING text2,
                                    HSTRING text3, std::int32_t value) = 0;
    virtual HRESULT DeliverListing(std::int32_t listingHandle, std::int32_t ignored) = 0;
    virtual HRESULT ListingFailed() = 0;
    virtual HRESULT DeliverProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals *receipt) = 0;
    virtual HRESULT NotPurchased(HSTRING productId) = 0;
    virtual HRESULT PurchaseFailed(HSTRING productId, std::int32_t status, HSTRING message) = 0;
    virtual HRESULT NewUnfulfilledList(std::uint32_t count, std::int32_t *listHandle) = 0;
    virtual HRESULT SetUnfulfilledEntry(std::int32_t listHandle, std::int32_t index, HSTRING text1, HSTRING text2,
                                        HSTRING text3) = 0;
    virtual HRESULT DeliverUnfulfilledList(std::int32_t listHandle) = 0;
    virtual HRESULT FulfillmentFailed(std::int32_t status, HSTRING message) = 0;
    virtual HRESULT DeliverAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals *receipt) = 0;
    virtual HRESULT ReceiptRequestFailed(std::int32_t status, HSTRING message) = 0;
    virtual HRESULT ReceiptParseFailed(HSTRING message) = 0;
    virtual HRESULT NewProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals **receipt) = 0;
    virtual HRESULT NewAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals **receipt) = 0;
    virtual HRESULT DeliverBuyFullStatus(std::int32_t status) = 0;

protected:
    ~__IqorWindowsStoreBillingNativePublicNonVirtuals() = default;
};

struct __IqorWindowsStoreBillingShimPublicNonVirtuals : IInspectable {
    static constexpr GUID kIid{0x709BEB15, 0x526D, 0x54C1, {0x99, 0x3C, 0xC5, 0x98, 0x21, 0x95, 0x5B, 0x0D}};
    // False when an object is already registered; a null object is accepted and nothing is stored.
    virtual HRESULT Register(IFrontEndStore *object, bool *result) = 0;
    // False when nothing is registered.
    virtual HRESULT Unregister(bool *result) = 0;

protected:
    ~__IqorWindowsStoreBillingShimPublicNonVirtuals() = default;
};

struct __IqorWindowsStoreBillingShimStatics : IInspectable {
    static constexpr GUID kIid{0xC8737970, 0x69AD, 0x50F8, {0x90, 0x7F, 0x72, 0x37, 0xE8, 0x38, 0xAE, 0x45}};
    // The registered object with a reference added, or null.
    virtual HRESULT GetRegistered(IFrontEndStore **result) = 0;

protected:
    ~__IqorWindowsStoreBillingShimStatics() = default;
};
