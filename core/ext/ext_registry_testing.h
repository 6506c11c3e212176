// Hooks the tests use to look into the extension registry (ext_registry.h); nothing else includes this.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"

// How many records are registered.
int32_t extRecordCountForTesting();
// The record in slot `index`, registered or not (0 <= index < kExtMaxRecords).
ExtensionRecord &extRecordForTesting(int32_t index);
