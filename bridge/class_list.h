// The runtime's activatable classes in class-table order: X(name, kind, front-end interface of a shim).
// Kinds: native (plain factory, carries INativeQORAPI), shim, loader, data (plain factory), nodefault (no default
// constructor), nodefault_statics, plain_statics, runnable (no default constructor, constructor with a function).
#pragma once

#define QOR_NATIVE_CLASSES(X)                                                                                          \
    X(RendererNativeInterface, native, none)                                                                           \
    X(RendererShim, shim, IFrontEndRenderer)                                                                           \
    X(DeviceStateChangedEventArgs, nodefault, none)                                                                    \
    X(DeviceStateChangedEvent, plain_statics, none)                                                                    \
    X(qorAPIDataTypeWrapper, nodefault_statics, none)                                                                  \
    X(qorAccelerometerNativeInterface, native, none)                                                                   \
    X(qorAccelerometerShim, shim, IFrontEndAccelerometer)                                                              \
    X(qorCameraCaptureInterface, native, none)                                                                         \
    X(qorCameraCaptureShim, shim, IFrontEndCameraCapture)                                                              \
    X(qorCameraNative, native, none)                                                                                   \
    X(qorCameraShim, shim, IFrontEndCamera)                                                                            \
    X(qorClipboardNativeInterface, native, none)                                                                       \
    X(qorClipboardShim, shim, IFrontEndClipboard)                                                                      \
    X(qorDebugNativeInterface, native, none)                                                                           \
    X(qorDebugShim, shim, IFrontEndDebugDialog)                                                                        \
    X(qorDeviceShim, shim, IFrontEndDevice)                                                                            \
    X(qorDeviceNativeInterface, native, none)                                                                          \
    X(MailData, data, none)                                                                                            \
    X(qorEMailNative, native, none)                                                                                    \
    X(qorEMailShim, shim, IFrontEndMail)                                                                               \
    X(qorExtensionsShim, shim, IFrontEndExtensions)                                                                    \
    X(qorExtensionsNativeInterface, native, none)                                                                      \
    X(qorImagePickerNativeInterface, native, none)                                                                     \
    X(qorImagePickerShim, shim, IFrontEndImagePicker)                                                                  \
    X(qorKeyboardNativeInterface, native, none)                                                                        \
    X(qorKeyboardShim, shim, IFrontEndKeyboard)                                                                        \
    X(qorKnownFoldersFSNativeInterface, native, none)                                                                  \
    X(qorKnownFoldersFSShim, shim, IFrontEndKnownFolders)                                                              \
    X(qorLoader, loader, none)                                                                                         \
    X(qorOSReadStringNativeInterface, native, none)                                                                    \
    X(qorOSReadStringShim, shim, IFrontEndTextEntry)                                                                   \
    X(qorPointerShim, shim, IFrontEndPointer)                                                                          \
    X(qorPointerNativeInterface, native, none)                                                                         \
    X(qorUIThreadRunnable, runnable, none)                                                                             \
    X(qorThreadNativeInterface, native, none)                                                                          \
    X(qorThreadShim, shim, IFrontEndThreadDispatcher)                                                                  \
    X(qorVideoShim, shim, IFrontEndVideoPlayer)                                                                        \
    X(qorVideoNativeInterface, native, none)                                                                           \
    X(CApplicationReceiptDataRT, data, none)                                                                           \
    X(CProductReceiptDataRT, data, none)                                                                               \
    X(qorWindowsStoreBillingNative, native, none)                                                                      \
    X(qorWindowsStoreBillingShim, shim, IFrontEndStore)
