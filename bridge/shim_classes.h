// The 17 shim classes. A shim whose registration does more than fill its slot replaces its line with a class of
// its own built on bridge::ShimClass.
#pragma once

#include "bridge/shim_class.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

QOR_NATIVE_SHIM_CLASS(qorAccelerometerShim, IFrontEndAccelerometer);
QOR_NATIVE_SHIM_CLASS(qorCameraCaptureShim, IFrontEndCameraCapture);
QOR_NATIVE_SHIM_CLASS(qorCameraShim, IFrontEndCamera);
QOR_NATIVE_SHIM_CLASS(qorClipboardShim, IFrontEndClipboard);
QOR_NATIVE_SHIM_CLASS(qorDebugShim, IFrontEndDebugDialog);
QOR_NATIVE_SHIM_CLASS(qorDeviceShim, IFrontEndDevice);
QOR_NATIVE_SHIM_CLASS(qorEMailShim, IFrontEndMail);
QOR_NATIVE_SHIM_CLASS(qorExtensionsShim, IFrontEndExtensions);
QOR_NATIVE_SHIM_CLASS(qorImagePickerShim, IFrontEndImagePicker);
QOR_NATIVE_SHIM_CLASS(qorKeyboardShim, IFrontEndKeyboard);
QOR_NATIVE_SHIM_CLASS(qorKnownFoldersFSShim, IFrontEndKnownFolders);
QOR_NATIVE_SHIM_CLASS(qorOSReadStringShim, IFrontEndTextEntry);
QOR_NATIVE_SHIM_CLASS(qorPointerShim, IFrontEndPointer);
QOR_NATIVE_SHIM_CLASS(qorThreadShim, IFrontEndThreadDispatcher);
QOR_NATIVE_SHIM_CLASS(qorVideoShim, IFrontEndVideoPlayer);
QOR_NATIVE_SHIM_CLASS(qorWindowsStoreBillingShim, IFrontEndStore);

} // namespace qor_native

#include "bridge/renderer_classes.h"
