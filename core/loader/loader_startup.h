// The start-up: the two module passes, the root drives, the configuration texts, the memory check and the
// settings of the debug device, the file system and the surface, and the extension libraries.
#pragma once

#include <cstdint>

inline constexpr int32_t kFirstPassModules = 0x0A216148;
inline constexpr int32_t kSecondPassModules = static_cast<int32_t>(0xFFFFFFFFu & ~0x20000u);

int32_t loaderInit();
int32_t loaderStartUp(const char *dataDirectory);
int32_t loaderReadConfigFiles();
void loaderParseConfigText(int32_t handle, const char *name);
int32_t loaderCheckMemory();
void loaderReportInsufficientMemory();
// Builds the platform table into the loader state's record and sets the application state to running.
void loaderPrepareTable();
