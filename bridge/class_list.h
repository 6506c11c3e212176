// The runtime's activatable classes, one row each in class-table order, with the interfaces a front end sees them
// by. Everything about a class is written here once: the class table (bridge/class_table.cpp), the shim and
// native-interface classes that are the pattern alone (bridge/shim_classes.h, bridge/native_classes.h), the tests'
// tables and include/qor_native/runtime_classes.h all come from these rows. scripts/gen-runtime-classes.py writes
// that header from them; run it after changing a row (make test fails while the header differs).
//
//   QOR_SHIM(name, frontEnd, body, iid)
//       a shim class, which holds the front end's `frontEnd` object: Register and Unregister on its default
//       interface, GetRegistered on its statics (the pattern's methods, no QOR_METHOD rows); QOR_STATICS follows
//   QOR_NATIVE(name, body, iid)
//       a native-interface class (plain factory, carries INativeQORAPI); QOR_METHOD rows follow with its methods
//   QOR_CLASS(name, kind, iid)
//       any other class; kinds: loader, data (plain factory), nodefault (no default constructor),
//       nodefault_statics and plain_statics (the same with statics; QOR_STATICS follows), runnable (no default
//       constructor, a factory interface whose constructor takes a function; QOR_FACTORY follows)
//   QOR_STATICS(iid)       the statics interface __I<name>Statics of the last class row's factory
//   QOR_FACTORY(iid)       the factory interface __I<name>Factory of the last class row's factory
//   QOR_INTERFACE(name, base, iid)
//       an interface of its own (the marker, a delegate, an extra interface of a class)
//   QOR_METHOD(name, (parameters))
//       a method of the interface of the row above, in slot order; every method returns HRESULT
//
// name: the class name, whose default interface is __I<name>PublicNonVirtuals. body: pattern when the class is the
// shim or native-interface pattern alone and is declared from its row, own when its room writes a class of its own.
// iid: the interface's identifier as the front end's metadata gives it. Comment lines right above a row (no blank
// line between) are the header's comment on that interface or method; a comment with a blank line after it is the
// list's own.
//
// Consumers define the row macros they need before including this file; the others expand to nothing, and all
// are undefined afterwards.

#ifndef QOR_SHIM
#define QOR_SHIM(name, frontEnd, body, iid)
#endif
#ifndef QOR_NATIVE
#define QOR_NATIVE(name, body, iid)
#endif
#ifndef QOR_CLASS
#define QOR_CLASS(name, kind, iid)
#endif
#ifndef QOR_STATICS
#define QOR_STATICS(iid)
#endif
#ifndef QOR_FACTORY
#define QOR_FACTORY(iid)
#endif
#ifndef QOR_INTERFACE
#define QOR_INTERFACE(name, base, iid)
#endif
#ifndef QOR_METHOD
#define QOR_METHOD(name, parameters)
#endif

// clang-format off

// Marks the classes through which the front end pushes events and results into the runtime.
QOR_INTERFACE(INativeQORAPI, IInspectable, "729F646C-85F3-31B9-B0A9-24B99D098C16")

QOR_NATIVE(RendererNativeInterface, own, "6D28C778-5981-5C26-A064-1BEEA16498A9")
    // The renderer's size or rotation changed; applied at the application's next show.
    QOR_METHOD(SurfaceChanged, ())
    // Pause and resume requests, each waiting at most 5000 ms for the application thread.
    QOR_METHOD(Suspend, ())
    QOR_METHOD(Resume, ())

QOR_SHIM(RendererShim, IFrontEndRenderer, own, "342284AE-FD43-5E00-98C6-13C2D720A91B")
QOR_STATICS("70842EA2-E7F6-5271-8847-0E20A771CD2A")

// The arguments of a state change. They carry the new state and the result that came with it, but offer nothing
// beyond the inspectable base: a handler reads the state from its sender.
QOR_CLASS(DeviceStateChangedEventArgs, nodefault, "1B7AD523-73BD-580E-AA9F-88BB526862C0")

// The holder of a sound recorder's state, the sender of its StateChanged events. The states: 1 failed, 2 a gap in
// the captured data, 6 starting, 8 capturing, 11 stopping, 12 stopped (4 activating and 5 activated are set but
// never raised). A holder the front end activates itself reads 0.
QOR_CLASS(DeviceStateChangedEvent, plain_statics, "75F878F7-677A-516A-9FCA-4E83C4FD3573")
    QOR_METHOD(get_State, (std::int32_t *state))
// The delegate of StateChanged, called on whichever thread the recorder changed state on (the application's, the
// UI thread, or one of the capture's own), once for each raised state.
QOR_INTERFACE(DeviceStateChangedHandler, IUnknown, "3C5E8F21-9B47-5D0A-8E16-27D4A960B35C")
    QOR_METHOD(Invoke, (__IDeviceStateChangedEventPublicNonVirtuals *sender,
                        __IDeviceStateChangedEventArgsPublicNonVirtuals *args))
// One static event for every recorder; its registrations live until removed or until the library unloads.
QOR_STATICS("E90C1EBC-ECA1-5849-B57A-72677103FE13")
    QOR_METHOD(add_StateChanged, (DeviceStateChangedHandler *handler, EventRegistrationToken *token))
    QOR_METHOD(remove_StateChanged, (EventRegistrationToken token))

QOR_CLASS(qorAPIDataTypeWrapper, nodefault_statics, "21FE788D-8E86-51CA-9738-FD0790D20ACA")
QOR_STATICS("2D136C58-C310-59F9-92CE-DFC35EF29BEC")

QOR_NATIVE(qorAccelerometerNativeInterface, own, "B51BFB71-A9C7-5C85-A8D6-BDC8D34EFFCC")
    // One reading, in thousandths of g.
    QOR_METHOD(OnReading, (std::int32_t x, std::int32_t y, std::int32_t z))
    // The extra quarter turns of the readings (replaces the configured AccelRot).
    QOR_METHOD(SetRotation, (std::int32_t quarterTurns))

QOR_SHIM(qorAccelerometerShim, IFrontEndAccelerometer, pattern, "5007DB33-60D8-560B-8012-E9DE162C2E75")
QOR_STATICS("B610A5CF-6734-5A9C-89EE-6C78D96A7A21")

QOR_NATIVE(qorCameraCaptureInterface, pattern, "2BB380A8-6A3F-516A-B0DE-52D29852D621")

QOR_SHIM(qorCameraCaptureShim, IFrontEndCameraCapture, pattern, "D8CDD079-CE07-5241-9434-40CC9AA2CFEB")
QOR_STATICS("87993E7E-26BD-5CBD-B583-008A5E36F2DC")

QOR_NATIVE(qorCameraNative, own, "BC7B255F-F17A-5EFE-BAC6-097411A8D62B")
    // One frame of the pixel type the camera was started with, `length` bytes at `address` (0: the frame buffer's
    // own content, converted in place). Dropped while a frame is out with the application, while not streaming,
    // and when it is shorter than its rows. The two ignored values keep their places.
    QOR_METHOD(OnFrame, (std::intptr_t address, std::int32_t length, std::int32_t width, std::int32_t height,
                         std::int32_t stride, std::int32_t ignored, std::int32_t frameRotation, std::int32_t ignored2))
    // The camera stopped by itself: the application's stopped callback is queued.
    QOR_METHOD(OnStopped, ())
    // Records the code on the camera's error slot of the calling thread (a front-end thread has none).
    QOR_METHOD(SetError, (std::int32_t code))
    // Quarter turns added to every later frame's rotation; kept by this object.
    QOR_METHOD(SetRotation, (std::int32_t quarterTurns))

QOR_SHIM(qorCameraShim, IFrontEndCamera, pattern, "A322199D-601C-5D48-8B4D-CDA0739ED063")
QOR_STATICS("3E7157F8-6DDA-5EF9-ADCB-1F77C3B375C3")

QOR_NATIVE(qorClipboardNativeInterface, pattern, "1BC61E5D-A33A-5989-BBDA-F9D2AADB039E")

QOR_SHIM(qorClipboardShim, IFrontEndClipboard, pattern, "5217EF57-438D-5844-B296-C3EDCEC1279C")
QOR_STATICS("2DD3484C-8754-5876-965B-5140FCCD93E2")

QOR_NATIVE(qorDebugNativeInterface, pattern, "46AA5E3E-DA79-5405-8155-DABDB9C8FE5C")

QOR_SHIM(qorDebugShim, IFrontEndDebugDialog, pattern, "DBF18D8C-2880-520E-8B3B-6E7C02813159")
QOR_STATICS("CDFF9E76-52A6-5291-9826-64F238586F79")

QOR_SHIM(qorDeviceShim, IFrontEndDevice, pattern, "03294A45-D1A3-51EB-AA66-C23BA660DBA0")
QOR_STATICS("E9DB4B49-46F8-519F-8572-8B8AAF8981AC")

QOR_NATIVE(qorDeviceNativeInterface, own, "A75D02FB-3EFC-566C-9994-91AFD193FA05")
    // Queues device callback 20 (with the value), 32 or 33 for the application; always reports false.
    QOR_METHOD(PostDeviceEvent, (std::int32_t type, std::int32_t value, bool *result))
    // Records the code on the device core's error slot of the calling thread; the message is not kept.
    QOR_METHOD(SetError, (std::int32_t code, HSTRING message))

// A mail for the front end to present. Each property has its getter, then its setter; a getter hands out the
// caller's own copy (a string duplicated, a view with a reference added); a setter given the value already stored
// does nothing. A new mail has every property null or false.
QOR_CLASS(MailData, data, "40EB57BB-70E5-569F-A1C7-A2020331D4A3")
    QOR_METHOD(get_Subject, (HSTRING *value))
    QOR_METHOD(put_Subject, (HSTRING value))
    QOR_METHOD(get_Body, (HSTRING *value))
    QOR_METHOD(put_Body, (HSTRING value))
    QOR_METHOD(get_IsHtml, (bool *value))
    QOR_METHOD(put_IsHtml, (bool value))
    QOR_METHOD(get_Attachments, (IVectorView<IStorageFile *> **value))
    QOR_METHOD(put_Attachments, (IVectorView<IStorageFile *> *value))
    QOR_METHOD(get_To, (IVectorView<HSTRING> **value))
    QOR_METHOD(put_To, (IVectorView<HSTRING> *value))
    QOR_METHOD(get_Cc, (IVectorView<HSTRING> **value))
    QOR_METHOD(put_Cc, (IVectorView<HSTRING> *value))
    QOR_METHOD(get_Bcc, (IVectorView<HSTRING> **value))
    QOR_METHOD(put_Bcc, (IVectorView<HSTRING> *value))

QOR_NATIVE(qorEMailNative, pattern, "3EF0E121-B12C-5669-BB2A-C54E1479BA38")

QOR_SHIM(qorEMailShim, IFrontEndMail, pattern, "9ADDE6E6-7EC2-56F9-BCA7-45856BBFA827")
QOR_STATICS("54191724-B895-5CB4-B6FC-4CF1AE5D94FE")

QOR_SHIM(qorExtensionsShim, IFrontEndExtensions, pattern, "86F81BE7-1F55-56B2-A1D6-40680FB14137")
QOR_STATICS("70410296-61BC-57D6-8A69-EE807493F58C")

QOR_NATIVE(qorExtensionsNativeInterface, own, "54B19666-CC0E-5A30-ADC0-542BB61A2C22")
    QOR_METHOD(Sleep, (std::int32_t milliseconds))

// Where the front end's picker delivers its results, from any of its threads.
QOR_NATIVE(qorImagePickerNativeInterface, own, "34B8AE9B-6D78-5E59-9618-E9D28EF82FBC")
    // A picked file by path; type 7 (unclassified) is replaced by the one its name's suffix gives.
    QOR_METHOD(AddResultPath, (std::int32_t type, HSTRING path))
    // A picked item as `length` bytes at `bytes`, copied; the second value is not read.
    QOR_METHOD(AddResultBytes, (std::int32_t type, std::int32_t ignored, std::uint32_t length,
                                const std::uint8_t *bytes))
    // Records the code as the picker's error on the calling thread (a front-end thread has none).
    QOR_METHOD(SetError, (std::int32_t code))
    // The pick is over: the application's pick callback gets the status.
    QOR_METHOD(Finished, (std::int32_t status))

QOR_SHIM(qorImagePickerShim, IFrontEndImagePicker, pattern, "46F45C7B-215A-5272-A33F-3B04F929D27B")
QOR_STATICS("3BFD9945-E60E-59BD-AC9C-0FBB4FAACA10")

QOR_NATIVE(qorKeyboardNativeInterface, own, "C976EF4F-8746-5FF3-95FC-C5EDF81513B6")
    // A key code 1-213 (qor/input.h) pressed or released; code 0 is ignored.
    QOR_METHOD(KeyEvent, (std::int32_t key, bool pressed))
    // One UTF-16 code unit of typed text.
    QOR_METHOD(CharEvent, (char16_t character))

QOR_SHIM(qorKeyboardShim, IFrontEndKeyboard, pattern, "CCAC4743-39B3-5A85-85FD-946F40043F7D")
QOR_STATICS("DC833F51-519B-56C5-8405-8D80AA6239E7")

QOR_NATIVE(qorKnownFoldersFSNativeInterface, pattern, "EE9B4D65-5C26-5DF5-923D-AA4E2F47AEAD")

QOR_SHIM(qorKnownFoldersFSShim, IFrontEndKnownFolders, pattern, "14F40B63-71DD-55C0-BD5F-7DB10ECBC0A9")
QOR_STATICS("75AA3CD9-4F85-5E7A-B042-64D7BCD86C32")

QOR_CLASS(qorLoader, loader, "68CCE5E3-CFD4-5C5B-B951-0A98BCCE9248")
    // Starts the loader thread and returns at once.
    QOR_METHOD(Start, ())

QOR_NATIVE(qorOSReadStringNativeInterface, pattern, "D8AF02D4-7BB6-5405-B416-AC337DBC4705")

QOR_SHIM(qorOSReadStringShim, IFrontEndTextEntry, pattern, "07974311-A09B-547E-8A84-E4F9FE9C7190")
QOR_STATICS("5653E596-345D-56A1-B689-A5590B1B1F00")

QOR_SHIM(qorPointerShim, IFrontEndPointer, pattern, "02870AD6-78E0-5B4B-8E62-E8F5D3AD2108")
QOR_STATICS("4690B920-DEB3-56A4-B85A-31D2F5810F7E")

QOR_NATIVE(qorPointerNativeInterface, own, "5E497748-BCC1-5441-A11F-235CABD1160D")
    // Posts the value to the application (pointer callback 4).
    QOR_METHOD(PostValue, (std::int32_t value))
    // A raw event in window coordinates. Kinds: 1 button down, 2 button up, 3 motion, 4 touch down, 5 touch up,
    // 6 touch motion (id: the front end's touch id), 7 and 8 a click of button 3 and 4; other kinds do nothing.
    QOR_METHOD(PointerEvent, (std::int32_t id, std::int32_t kind, std::int32_t x, std::int32_t y))
    // "major.minor" of the system's driver versions; empty until the runtime's one query has found it (the first
    // call starts it).
    QOR_METHOD(GetOSVersion, (HSTRING *version))

QOR_CLASS(qorUIThreadRunnable, runnable, "67DA876E-7579-56CD-A728-35067051EC95")
    QOR_METHOD(Run, ())
    QOR_METHOD(AddArgument, (std::intptr_t value))
    QOR_METHOD(Result, (std::int32_t *value))
QOR_FACTORY("CFF89C69-776F-57AD-9971-E0C16EE96EC4")
    // The runnable of the native function at `function`.
    QOR_METHOD(CreateInstance, (std::intptr_t function, __IqorUIThreadRunnablePublicNonVirtuals **result))

QOR_NATIVE(qorThreadNativeInterface, pattern, "B440663A-C103-5065-B79B-722A1510F8FC")

QOR_SHIM(qorThreadShim, IFrontEndThreadDispatcher, pattern, "B939D4C3-A835-5D5C-8303-4CDAF6AB6C2E")
QOR_STATICS("9FBD5EDE-F902-504F-8465-80BC6476DB4D")

QOR_SHIM(qorVideoShim, IFrontEndVideoPlayer, pattern, "B959DCFC-1FEE-5EC8-91B3-0DDF25F54A84")
QOR_STATICS("DBAB77A2-9912-5E52-B57C-484560B0D9B8")

QOR_NATIVE(qorVideoNativeInterface, own, "FC5D0757-0445-59D1-88E5-386839756482")
    // The player's playback ended by itself: the application's video-stopped callback is queued.
    QOR_METHOD(VideoStopped, ())
    // Blocks the calling thread only.
    QOR_METHOD(Sleep, (std::int32_t milliseconds))

// The setters of an application receipt. Each stores a UTF-8 copy of its text (null for a null or empty one);
// the indexed ones act on entry `index` of the table SetProductReceiptCount made and ignore any other index.
QOR_INTERFACE(IApplicationReceiptDataRT, IInspectable, "AED28F89-F708-42C9-BAFC-DC3B84D08B63")
    QOR_METHOD(SetText1, (HSTRING value))
    QOR_METHOD(SetText2, (HSTRING value))
    QOR_METHOD(SetText3, (HSTRING value))
    QOR_METHOD(SetText0, (HSTRING value))
    QOR_METHOD(SetText5, (HSTRING value))
    QOR_METHOD(SetText4, (HSTRING value))
    QOR_METHOD(SetText7, (HSTRING value))
    QOR_METHOD(SetText6, (HSTRING value))
    // A new table of `count` empty entries in place of the old one; E_OUTOFMEMORY, and no table, for a negative
    // count or one too large.
    QOR_METHOD(SetProductReceiptCount, (std::int32_t count))
    QOR_METHOD(SetProductReceiptText0, (std::int32_t index, HSTRING value))
    QOR_METHOD(SetProductReceiptText1, (std::int32_t index, HSTRING value))
    QOR_METHOD(SetProductReceiptText2, (std::int32_t index, HSTRING value))
    QOR_METHOD(SetProductReceiptText3, (std::int32_t index, HSTRING value))
    QOR_METHOD(SetProductReceiptText4, (std::int32_t index, HSTRING value))
    QOR_METHOD(SetProductReceiptValue, (std::int32_t index, std::int32_t value))
    QOR_METHOD(SetTrailingText, (HSTRING value))

// The setters of a product receipt; SetText1, SetText4 to SetText7 and SetValue also set the field's copy.
QOR_INTERFACE(IProductReceiptDataRT, IInspectable, "AD5EE0AF-8916-4202-B938-E70DA7B1FC4B")
    QOR_METHOD(SetText1, (HSTRING value))
    QOR_METHOD(SetText2, (HSTRING value))
    QOR_METHOD(SetText3, (HSTRING value))
    QOR_METHOD(SetText0, (HSTRING value))
    QOR_METHOD(SetText4, (HSTRING value))
    QOR_METHOD(SetText5, (HSTRING value))
    QOR_METHOD(SetText6, (HSTRING value))
    QOR_METHOD(SetText7, (HSTRING value))
    QOR_METHOD(SetText8, (HSTRING value))
    QOR_METHOD(SetValue, (std::int32_t value))
    QOR_METHOD(SetText9, (HSTRING value))
    QOR_METHOD(SetText10, (HSTRING value))
    QOR_METHOD(SetText11, (HSTRING value))
    QOR_METHOD(SetText12, (HSTRING value))
    QOR_METHOD(SetText13, (HSTRING value))

QOR_CLASS(CApplicationReceiptDataRT, data, "FA621B36-7ADF-5756-8D03-7716DA761210")

QOR_CLASS(CProductReceiptDataRT, data, "8B15D6A3-A749-508F-80F0-655C8CAB4247")

QOR_NATIVE(qorWindowsStoreBillingNative, own, "303C1F6C-34AA-5899-BEAE-4108141E9A0E")
    // A licence handle is valid only while the runtime's FillProductLicenses call runs; a listing or list handle
    // from its creation to its delivery. A handle that names nothing (unknown, stale, delivered) is ignored, and so
    // is an index outside the record's table.
    QOR_METHOD(SetLicenseCount, (std::int32_t licenseHandle, std::int32_t count))
    QOR_METHOD(SetLicense, (std::int32_t licenseHandle, std::int32_t index, bool flag1, HSTRING productId, bool flag2))
    QOR_METHOD(NewListing, (HSTRING text1, HSTRING text2, HSTRING text3, std::int32_t value, HSTRING text4,
                            std::int32_t count, std::int32_t *listingHandle))
    QOR_METHOD(SetListingEntry, (std::int32_t listingHandle, std::int32_t index, HSTRING text1, HSTRING text2,
                                 HSTRING text3, std::int32_t value))
    QOR_METHOD(DeliverListing, (std::int32_t listingHandle, std::int32_t ignored))
    QOR_METHOD(ListingFailed, ())
    QOR_METHOD(DeliverProductReceipt, (__ICProductReceiptDataRTPublicNonVirtuals *receipt))
    QOR_METHOD(NotPurchased, (HSTRING productId))
    QOR_METHOD(PurchaseFailed, (HSTRING productId, std::int32_t status, HSTRING message))
    QOR_METHOD(NewUnfulfilledList, (std::uint32_t count, std::int32_t *listHandle))
    QOR_METHOD(SetUnfulfilledEntry, (std::int32_t listHandle, std::int32_t index, HSTRING text1, HSTRING text2,
                                     HSTRING text3))
    QOR_METHOD(DeliverUnfulfilledList, (std::int32_t listHandle))
    QOR_METHOD(FulfillmentFailed, (std::int32_t status, HSTRING message))
    QOR_METHOD(DeliverAppReceipt, (__ICApplicationReceiptDataRTPublicNonVirtuals *receipt))
    QOR_METHOD(ReceiptRequestFailed, (std::int32_t status, HSTRING message))
    QOR_METHOD(ReceiptParseFailed, (HSTRING message))
    QOR_METHOD(NewProductReceipt, (__ICProductReceiptDataRTPublicNonVirtuals **receipt))
    QOR_METHOD(NewAppReceipt, (__ICApplicationReceiptDataRTPublicNonVirtuals **receipt))
    QOR_METHOD(DeliverBuyFullStatus, (std::int32_t status))

QOR_SHIM(qorWindowsStoreBillingShim, IFrontEndStore, pattern, "709BEB15-526D-54C1-993C-C59821955B0D")
QOR_STATICS("C8737970-69AD-50F8-907F-7237E838AE45")

// clang-format on

#undef QOR_SHIM
#undef QOR_NATIVE
#undef QOR_CLASS
#undef QOR_STATICS
#undef QOR_FACTORY
#undef QOR_INTERFACE
#undef QOR_METHOD
