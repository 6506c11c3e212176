// The interfaces of the front end's service objects, as the runtime calls them. Every method returns a result
// code that the caller checks. Methods are in the order the runtime's classes rely on; interfaces without methods
// yet gain them as the runtime comes to call them.
#pragma once

#include <cstdint>

#include "platform/rt/unknown.h"
#include "qor_native/storage_types.h"

struct __IqorUIThreadRunnablePublicNonVirtuals;
struct __IMailDataPublicNonVirtuals;
struct IUriRuntimeClass;                         // platform/rt/uri.h
template <class TResult> struct IAsyncOperation; // platform/rt/async_operation.h

// The result of IFrontEndDevice::GetProperty.
struct IFrontEndDeviceProperty : IInspectable {
    static constexpr GUID kIid{0xA942DF6D, 0x58CA, 0x50C1, {0x93, 0xB2, 0xDA, 0x81, 0x78, 0x6F, 0x39, 0x4A}};
    virtual HRESULT Value(HSTRING *value) = 0;
    // Whether the property exists.
    virtual HRESULT IsValid(bool *valid) = 0;

protected:
    ~IFrontEndDeviceProperty() = default;
};

// The device object: source of device properties and keeper of the display.
struct IFrontEndDevice : IInspectable {
    static constexpr GUID kIid{0x0259A8D1, 0xF3C1, 0x5845, {0xA3, 0x9E, 0x63, 0x3B, 0x08, 0x02, 0x2C, 0xD9}};
    virtual HRESULT Start() = 0;
    virtual HRESULT GetProperty(std::int32_t property, IFrontEndDeviceProperty **value) = 0;
    virtual HRESULT GetIntProperty(std::int32_t property, std::int32_t *value) = 0;
    virtual HRESULT KeepDisplayOn() = 0;
    virtual HRESULT ReleaseDisplay() = 0;

protected:
    ~IFrontEndDevice() = default;
};

// Shows a message to the user and returns the user's answer.
struct IFrontEndDebugDialog : IInspectable {
    static constexpr GUID kIid{0xA03B528D, 0x15EF, 0x58ED, {0x9F, 0x04, 0xBF, 0x87, 0xD2, 0xB7, 0x19, 0xCF}};
    virtual HRESULT ShowMessage(HSTRING message, std::int32_t type, std::int32_t *result) = 0;

protected:
    ~IFrontEndDebugDialog() = default;
};

// Runs a runnable on the front end's UI thread; with async false it returns only after the run has finished.
struct IFrontEndThreadDispatcher : IInspectable {
    static constexpr GUID kIid{0x3870F73C, 0x305F, 0x5043, {0x85, 0x2B, 0x5A, 0xB6, 0xCD, 0x0E, 0x06, 0xFA}};
    virtual HRESULT RunOnUIThread(__IqorUIThreadRunnablePublicNonVirtuals *runnable, bool async) = 0;

protected:
    ~IFrontEndThreadDispatcher() = default;
};

// The window and panel in which the runtime's frames appear. Sizes and rotation are read between BeginUpdate
// and EndUpdate; when they change the front end calls RendererNativeInterface::SurfaceChanged.
struct IFrontEndRenderer : IInspectable {
    static constexpr GUID kIid{0x41DAC395, 0x70A0, 0x5217, {0xB1, 0x95, 0xF5, 0x06, 0xC2, 0xC7, 0x4A, 0xE8}};
    // 0 while the window is not ready.
    virtual HRESULT GetWindowWidth(std::int32_t *value) = 0;
    virtual HRESULT GetWindowHeight(std::int32_t *value) = 0;
    // 0 free, 1 portrait, 2 landscape, 3 fixed portrait, 4 fixed landscape; called on the UI thread.
    virtual HRESULT SetOrientationLock(std::int32_t value) = 0;
    // 0, 90, 180 or 270 degrees.
    virtual HRESULT GetRotation(std::int32_t *value) = 0;
    // The size of the device buffer the runtime fills.
    virtual HRESULT GetSurfaceWidth(std::int32_t *value) = 0;
    virtual HRESULT GetSurfaceHeight(std::int32_t *value) = 0;
    virtual HRESULT OnSplashFinished() = 0;
    virtual HRESULT OnSplashStart() = 0;
    // The panel the presenter attaches to (the native window in OpenGL ES mode).
    virtual HRESULT GetNativeSurface(IInspectable **value) = 0;
    virtual HRESULT BeginUpdate() = 0;
    virtual HRESULT EndUpdate() = 0;
    virtual HRESULT IsSplashDone(bool *value) = 0;

protected:
    ~IFrontEndRenderer() = default;
};

// The front end's accelerometer subscription; readings come back through qorAccelerometerNativeInterface.
struct IFrontEndAccelerometer : IInspectable {
    static constexpr GUID kIid{0x048F17E1, 0x8D22, 0x527C, {0xB2, 0x9A, 0x8B, 0x33, 0x39, 0x5D, 0xA8, 0xE8}};
    // True when readings will follow.
    virtual HRESULT Start(bool *started) = 0;
    // The answer carries no meaning.
    virtual HRESULT Stop(bool *stopped) = 0;

protected:
    ~IFrontEndAccelerometer() = default;
};

// Takes one still picture with the front end's own user interface; every call waits for the user.
struct IFrontEndCameraCapture : IInspectable {
    static constexpr GUID kIid{0x69419B4B, 0x5608, 0x5DE2, {0xBC, 0x9E, 0xC4, 0xE5, 0x7E, 0xF6, 0xD5, 0x6F}};
    // True with the path of the captured file (a string the caller owns).
    virtual HRESULT CaptureToFile(std::int32_t format, HSTRING *path, bool *captured) = 0;
    // True with the captured bytes in a block from CoTaskMemAlloc that the caller frees with CoTaskMemFree (null
    // when there are none).
    virtual HRESULT CaptureToBytes(std::int32_t format, std::uint32_t *length, std::uint8_t **bytes,
                                   bool *captured) = 0;
    // Why the last capture answered false: 1 is a failure the application is told of.
    virtual HRESULT GetStatus(std::int32_t *status) = 0;

protected:
    ~IFrontEndCameraCapture() = default;
};

// The camera's preview stream. Frames, a stop notice, errors and a rotation come back through qorCameraNative.
struct IFrontEndCamera : IInspectable {
    static constexpr GUID kIid{0x7532B8B4, 0x0CCD, 0x5DBD, {0x9F, 0x11, 0xAA, 0x49, 0xDC, 0xDF, 0xA8, 0x7A}};
    // A method the runtime never calls holds this slot.
    virtual HRESULT ReservedSlot1() = 0;
    // Property 1 is the status: 0 idle; 1, 3 and 4 busy.
    virtual HRESULT GetProperty(std::int32_t property, std::int32_t *value) = 0;
    virtual HRESULT SetProperty(std::int32_t property, std::int32_t value, bool *accepted) = 0;
    // True when frames of the pixel type will follow through qorCameraNative::OnFrame.
    virtual HRESULT Start(std::int32_t first, std::int32_t pixelType, std::int32_t third, bool *started) = 0;
    virtual HRESULT Stop(bool *stopped) = 0;
    // Two methods the runtime never calls hold these slots.
    virtual HRESULT ReservedSlot6() = 0;
    virtual HRESULT ReservedSlot7() = 0;
    // Called before every start.
    virtual HRESULT Prepare() = 0;
    virtual HRESULT IsPixelTypeSupported(std::int32_t pixelType, bool *supported) = 0;

protected:
    ~IFrontEndCamera() = default;
};

// The system clipboard's text. Both methods are called on an application thread; the front end reaches the
// clipboard from its own threads as it needs, and never waits for an application thread.
struct IFrontEndClipboard : IInspectable {
    static constexpr GUID kIid{0x8C6C60DF, 0x0FF7, 0x570E, {0x89, 0x09, 0x4A, 0xA8, 0x8C, 0xB6, 0x9D, 0x13}};
    virtual HRESULT SetText(HSTRING text, bool *accepted) = 0;
    // The clipboard's text (a string the caller owns), null or empty when there is none.
    virtual HRESULT GetText(HSTRING *text) = 0;

protected:
    ~IFrontEndClipboard() = default;
};

// Mail composition: the front end shows the platform's compose user interface for a MailData the runtime built.
struct IFrontEndMail : IInspectable {
    static constexpr GUID kIid{0x03AE9C79, 0x3A6A, 0x5E08, {0x9E, 0x00, 0xC3, 0x08, 0x85, 0x96, 0xBC, 0x72}};
    // Whether mail can be sent.
    virtual HRESULT IsAvailable(bool *available) = 0;
    // True when the request was accepted; the front end may keep its own reference to the mail.
    virtual HRESULT Send(__IMailDataPublicNonVirtuals *mail, bool *accepted) = 0;

protected:
    ~IFrontEndMail() = default;
};

struct IFrontEndExtensions : IInspectable {
    static constexpr GUID kIid{0xBC48ACD1, 0x2871, 0x5033, {0x81, 0x03, 0x55, 0xC7, 0x4F, 0xB0, 0xE3, 0x11}};

protected:
    ~IFrontEndExtensions() = default;
};

// Picking images or videos, and saving one. The picked items come back through qorImagePickerNativeInterface,
// either inside Pick on the calling thread or later from the front end's own threads, ending with Finished.
struct IFrontEndImagePicker : IInspectable {
    static constexpr GUID kIid{0xE25F33CA, 0x528E, 0x56B8, {0x94, 0xA6, 0xAA, 0xF4, 0xB0, 0x5C, 0x6A, 0xC6}};
    // The meaning of the type, the count and the answer is the front end's.
    virtual HRESULT Pick(std::int32_t type, std::int32_t count, std::int32_t *answer) = 0;
    // A second pick operation with the same arguments; which user interface each one offers is the front end's.
    virtual HRESULT PickAlternate(std::int32_t type, std::int32_t count, std::int32_t *answer) = 0;
    // `length` bytes at `bytes`, with the file name (null for an item of bytes); result 0 is success, any other
    // value an error code the runtime passes on.
    virtual HRESULT SaveItem(std::int32_t type, std::uint32_t length, const std::uint8_t *bytes, HSTRING fileName,
                             std::int32_t *result) = 0;
    // The front end forgets its picker state.
    virtual HRESULT Reset() = 0;

protected:
    ~IFrontEndImagePicker() = default;
};

// Shows and hides the on-screen keyboard as the application turns character input on and off (called on the
// application's thread).
struct IFrontEndKeyboard : IInspectable {
    static constexpr GUID kIid{0xE3479DF1, 0x64B1, 0x535B, {0xBB, 0xC2, 0x67, 0x15, 0xF4, 0x66, 0x6E, 0x21}};
    virtual HRESULT ShowInputPanel() = 0;
    virtual HRESULT HideInputPanel() = 0;

protected:
    ~IFrontEndKeyboard() = default;
};

// The files of the user's known folders and other locations only the front end can open, by path.
struct IFrontEndKnownFolders : IInspectable {
    static constexpr GUID kIid{0xDA54E4BB, 0x8D46, 0x5391, {0x9C, 0xB3, 0x48, 0x9F, 0x3F, 0x71, 0x8C, 0x2B}};
    // The valid bytes of a filled buffer, in a block from CoTaskMemAlloc that the caller frees with CoTaskMemFree
    // (null when there are none).
    virtual HRESULT BufferToBytes(IBuffer *buffer, std::uint32_t *length, std::uint8_t **bytes) = 0;
    // Two methods the runtime never calls hold these slots.
    virtual HRESULT ReservedSlot2() = 0;
    virtual HRESULT ReservedSlot3() = 0;
    // A storage file for the path, or null when the front end has none.
    virtual HRESULT GetFile(HSTRING path, IStorageFile **file) = 0;
    // A readable stream over the file, at position 0.
    virtual HRESULT OpenFile(IStorageFile *file, IRandomAccessStream **stream) = 0;

protected:
    ~IFrontEndKnownFolders() = default;
};

// A line of text from the user.
struct IFrontEndTextEntry : IInspectable {
    static constexpr GUID kIid{0xBA5A3454, 0x1839, 0x5AA1, {0xA0, 0xD0, 0x6B, 0x63, 0x5A, 0xCF, 0x55, 0xB2}};
    // Starts the request and returns at once: the operation completes on the front end's threads with the user's
    // text, is cancelled, or fails. A null operation means no answer. The flags are the front end's.
    virtual HRESULT RequestString(HSTRING prompt, HSTRING defaultText, std::int32_t flags,
                                  IAsyncOperation<HSTRING> **operation) = 0;

protected:
    ~IFrontEndTextEntry() = default;
};

// The front end's pointer service: started and stopped with the pointer module, and the keeper of one flag the
// application sets and reads (pointer property 1).
struct IFrontEndPointer : IInspectable {
    static constexpr GUID kIid{0xCB9EA2F9, 0x24A9, 0x55C4, {0xA6, 0x30, 0x91, 0x48, 0xF5, 0xE2, 0x53, 0x38}};
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetFlag(bool value) = 0;
    virtual HRESULT GetFlag(bool *value) = 0;

protected:
    ~IFrontEndPointer() = default;
};

// The front end's video player: it decodes and shows the video files the runtime hands it (by native path) in a
// rectangle of the screen, and calls qorVideoNativeInterface::VideoStopped when a playback ends by itself.
struct IFrontEndVideoPlayer : IInspectable {
    static constexpr GUID kIid{0xD28F11C6, 0x7CF3, 0x5C9F, {0xB4, 0x24, 0x7C, 0xDA, 0xE2, 0x54, 0xEA, 0xBF}};
    // Repeat count 0 plays until stopped; volume 0..256.
    virtual HRESULT Play(HSTRING path, std::int32_t repeatCount, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, std::int32_t volume, bool *accepted) = 0;
    virtual HRESULT PlayImage(HSTRING path, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                              bool *accepted) = 0;
    // True only when something was playing or paused and has stopped.
    virtual HRESULT Stop(bool *stopped) = 0;
    virtual HRESULT Pause(bool *paused) = 0;
    virtual HRESULT Resume(bool *resumed) = 0;
    // 1 playing, 2 paused, other values not playing.
    virtual HRESULT GetStatus(std::int32_t *status) = 0;
    virtual HRESULT GetVolume(std::int32_t *volume) = 0;
    // Milliseconds into the playback.
    virtual HRESULT GetPosition(std::int32_t *position) = 0;
    virtual HRESULT Resize(std::int32_t width, std::int32_t height) = 0;
    virtual HRESULT SetVolume(std::int32_t volume) = 0;

protected:
    ~IFrontEndVideoPlayer() = default;
};

// The Store: the app's and its products' licences, the listing, purchases and receipts. Results of the later
// requests arrive through qorWindowsStoreBillingNative. The three reserved places are never called.
struct IFrontEndStore : IInspectable {
    static constexpr GUID kIid{0x4FF58D55, 0xD751, 0x5961, {0xB2, 0xDD, 0xB3, 0x96, 0x27, 0x09, 0x31, 0x96}};
    // The configured simulator configuration, as written.
    virtual HRESULT SetSimulateModeConfig(HSTRING config) = 0;
    virtual HRESULT RequestFirstAction(bool *done) = 0;
    virtual HRESULT GetLicenseText(HSTRING *text) = 0;
    virtual HRESULT GetLicenseFlag1(bool *flag) = 0;
    virtual HRESULT GetLicenseFlag2(bool *flag) = 0;
    virtual HRESULT GetAppGuid(GUID *guid) = 0;
    // The app's link; null for none.
    virtual HRESULT GetAppLink(IUriRuntimeClass **link) = 0;
    virtual HRESULT Reserved8() = 0;
    // Fills the licence record the handle names through SetLicenseCount and SetLicense before it returns.
    virtual HRESULT FillProductLicenses(std::int32_t licenseHandle, std::int32_t *ignored) = 0;
    // Selects the product licence the next two methods read; found false for an unknown product.
    virtual HRESULT SelectProductLicense(HSTRING productId, bool *found) = 0;
    virtual HRESULT GetProductLicenseFlag1(bool *flag) = 0;
    virtual HRESULT GetProductLicenseFlag2(bool *flag) = 0;
    virtual HRESULT Reserved13() = 0;
    // Starts loading the listing (delivered later, or ListingFailed).
    virtual HRESULT LoadListingInformation(bool *accepted) = 0;
    // Starts a purchase (a receipt delivered later, NotPurchased or PurchaseFailed).
    virtual HRESULT RequestProductPurchase(HSTRING productId, bool *accepted) = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT RequestSecondAction(bool *done) = 0;

protected:
    ~IFrontEndStore() = default;
};
