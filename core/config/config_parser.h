// The parser of configuration texts: sections, settings with their three expression shapes, comments and
// condition lines.
#pragma once

#include <cstdint>

#include "core/config/config_char_source.h"
#include "core/config/config_device_facts.h"
#include "core/config/config_store.h"

// A physical line longer than this many characters is read as several lines.
inline constexpr int32_t kConfigLineLength = 1023;
// Section names, keys and values of this many characters or more are refused.
inline constexpr int32_t kConfigNameLimit = 128;

// Stores the built-in values, then parses the open text of the file handle into the module's store.
// Null handle: error 1 and 1. A read error ends the parse: error 6 and 1. Otherwise 0.
int32_t configParseFile(int32_t handle, const char *osName, const char *deviceClass, int32_t deviceId,
                        const char *textName);

// The same over any character source and store: 0, or 1 when a read error ended the parse.
int32_t configParseText(ConfigStore *store, ConfigCharSource &source, const char *osName, const char *deviceClass,
                        int32_t deviceId, const ConfigDeviceFacts &facts);

// Stores, in [QOR] with overwrite, "SCREENSIZE" and "DispAreaQ" (the surface's device size with each side
// rounded up to a common display size, multiplied) and "SCREENSIZE_NQ" and "DispArea" (the size as it is).
void configSetBuiltIns(ConfigStore *store, const ConfigDeviceFacts &facts);

// Dispatches one line (without its line feed) of the text being parsed.
void configParseLine(ConfigStore *store, const char *line, const ConfigDeviceFacts &facts);
