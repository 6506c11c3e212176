/* A library under an extension library's name that has neither export: the loader unloads it again. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t plainExtensionValue(void) { return 3; }
