// The extension registry's state block, for the registry's own files (ext_registry.h is everyone else's).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ext/ext_registry.h"

// Module state block 25.
struct ExtensionRegistry {
    void *debugHeapBlock; // owned by the debug-heap extension; freed when the registry is cleared
    std::atomic<int32_t> count;
    ExtensionRecord records[kExtMaxRecords];
};

ExtensionRegistry &extRegistry();
