// qorImagePickerNativeInterface's methods, each handing the front end's push to the image picker extension.
#include "bridge/image_picker_classes.h"

#include "core/shims/shim_abi_call.h"
#include "ext/image_picker/image_picker_extension.h"

namespace qor_native {

// Capturing by reference is enough, as the lambda runs before abiCall returns; the string stays
// the caller's.
HRESULT qorImagePickerNativeInterface::AddResultPath(std::int32_t type, HSTRING path) {
    return bridge::abiCall([&] { image_picker::imagePickerAddPath(type, path); });
}

// The unnamed second integer is dropped. Length and bytes go on unchecked by this layer, zero and
// null included.
HRESULT qorImagePickerNativeInterface::AddResultBytes(std::int32_t type, std::int32_t, std::uint32_t length,
                                                      const std::uint8_t *bytes) {
    return bridge::abiCall([&] { image_picker::imagePickerAddBytes(type, length, bytes); });
}

HRESULT qorImagePickerNativeInterface::SetError(std::int32_t code) {
    return bridge::abiCall([code] { image_picker::imagePickerSetError(code); });
}

// No state is kept here, so the picker sees results, errors and the finish in the order the front
// end calls.
HRESULT qorImagePickerNativeInterface::Finished(std::int32_t status) {
    return bridge::abiCall([status] { image_picker::imagePickerFinished(status); });
}

} // namespace qor_native
