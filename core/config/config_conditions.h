// Condition lines: whether the key lines that follow apply.
#pragma once

#include "core/config/config_device_facts.h"
#include "core/config/config_store.h"

// Evaluates the text after the "{" of a condition line against the store's settings and device texts and
// the device facts.
bool configConditionHolds(const ConfigStore *store, const char *text, const ConfigDeviceFacts &facts);

// The class name of a display area ("QCIF" up to "XGA"), or null above the largest class.
const char *configAreaClass(int64_t area);
