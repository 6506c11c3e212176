/* An extension library whose main entry refuses to start: its text is shown and it registers nothing. */
#include <stddef.h>
#include <stdint.h>

#include "qor/api_index.h"
#include "qor/extension.h"

#define EXPORT __attribute__((visibility("default")))

static qorExtRegisterFn registerEntry;
static int32_t member(void) { return 1; }
static void *const table[] = {(void *)member};

EXPORT const char *_TzMain(const qorPlatformFunctionTable *platform) {
    registerEntry = (qorExtRegisterFn)platform->table[QOR_INDEX_qorExtRegister];
    return "BadExtension: the device is not supported";
}

EXPORT void RegisterExt(void) { registerEntry("BadExt", table, (int32_t)sizeof table, NULL, NULL, NULL, 0); }
