// The image picker's result list: the records the front end's picks add, kept in the extension's globals
// (ImagePickerResults) and read by the application. Adds come from front-end threads while the application reads,
// so every use of the list takes the list's mutex; a table that grows is copied into a larger one and the old
// table is kept until the results are cleared, so a record the application holds stays readable.
#pragma once

#include <cstdint>
#include <string_view>

#include "qor/services.h"

namespace image_picker {

// The first table's capacity; each growth doubles it.
constexpr int32_t kFirstTableCapacity = 4;

// The media type of a file name by its suffix (".jpg" ... ".divx", ASCII case ignored), or `fallback`. Both the
// name and the suffix must hold a '.'.
int32_t imagePickerClassify(std::string_view name, int32_t fallback);

// Attaches the list to the extension's globals (the extension's start) or detaches it (its stop, with null); a
// detached list drops what is added.
void imagePickerResultsAttach(ImagePickerResults *results);

// Appends a copy of `length` bytes as a result (a path's bytes include its terminating zero). An unclassified path
// (type 7) gets the type of its suffix. False when the list is detached or memory ran out (then error 8 on the
// calling thread).
bool imagePickerResultsAdd(int32_t type, const void *bytes, int32_t length, bool isPath);

int32_t imagePickerResultsCount();
// The record at index, or null for an index outside the list.
qorImagePickerItem *imagePickerResultsAt(int32_t index);
// Frees every result and every table; count and capacity become 0.
void imagePickerResultsClear();

} // namespace image_picker
