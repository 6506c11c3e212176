// The qorImagePicker extension: the application lets the user pick images or videos through the front end's
// picker, reads what was picked from the result list, and hands an item to the front end to save. The pieces
// qorImagePickerNativeInterface calls are here too.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "platform/rt/string.h"
#include "qor/services.h"

namespace image_picker {

constexpr uint32_t kImagePickerHash = extNameHash("qorImagePicker");

extern void *const kImagePickerMembers[QOR_IMAGE_PICKER_MEMBER_COUNT];

// Clears the results (with the front end's Reset when it has a picker); 1 (the extension stays unusable) when no
// picker object is registered.
int32_t qorImagePickerInit();
void qorImagePickerTerminate();

// qorImagePickerNativeInterface's pushes, from any front-end thread.
void imagePickerAddPath(int32_t type, HSTRING path);
void imagePickerAddBytes(int32_t type, uint32_t length, const uint8_t *bytes);
void imagePickerSetError(int32_t code);
void imagePickerFinished(int32_t status);

} // namespace image_picker

extern "C" {
int32_t qorImagePickerReserved();
int32_t qorImagePickerGetError();
int32_t qorImagePickerPick(int32_t type, int32_t count, int32_t unused1, int32_t unused2, int32_t unused3,
                           int32_t unused4, qorImagePickerPickCallbackFn fn);
int32_t qorImagePickerPickAlternate(int32_t type, int32_t count, int32_t unused1, int32_t unused2, int32_t unused3,
                                    int32_t unused4, qorImagePickerPickCallbackFn fn);
int32_t qorImagePickerGetResultCount();
qorImagePickerItem *qorImagePickerGetResult(int32_t index);
int32_t qorImagePickerClearResults();
int32_t qorImagePickerSaveItem(qorImagePickerItem *item, qorImagePickerSaveCallbackFn fn);
}
