// The qorClipboard extension: the application puts text on the front end's clipboard and reads it back, as UTF-8.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "qor/services.h"

namespace clipboard {

constexpr uint32_t kClipboardHash = extNameHash("qorClipboard");

extern void *const kClipboardMembers[QOR_CLIPBOARD_MEMBER_COUNT];

// 1 (the extension stays unusable) when no clipboard object is registered.
int32_t qorClipboardInit();
void qorClipboardTerminate();

} // namespace clipboard

extern "C" {
int32_t qorClipboardReserved();
int32_t qorClipboardGetError();
int32_t qorClipboardSetText(const char *text);
int32_t qorClipboardGetText(char *buffer, int32_t size);
}
