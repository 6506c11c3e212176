// The qorOSExec extension (also named qorExtOSExec): the application opens a URL with the system's handler, which
// the platform's launcher reaches on the front end's UI thread, and may end right after.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "qor/services.h"

namespace url_launch {

constexpr uint32_t kOSExecHash = extNameHash("qorOSExec");

// What the launch on the UI thread gives back (0 is left for a UI-thread call that never ran).
enum LaunchResult : int32_t {
    kLaunchStarted = 1, // the launcher took the URI
    kLaunchFailed = 2,  // not an absolute URI, or the launcher refused
};

// The launch itself, run on the UI thread with the URL's address as its one argument.
int32_t urlLaunchOnUIThread(intptr_t url);

extern void *const kOSExecMembers[QOR_OSEXEC_MEMBER_COUNT];

} // namespace url_launch

extern "C" {
int32_t qorOSExecExecute(const char *url, uint8_t exitFlag);
}
