// Thread names as the operating system shows them (at most 15 characters). The runtime names its long-lived
// threads; a host can tell from outside whether a named thread still runs.
#pragma once

#include <thread>

// Names the calling thread.
void platformNameCurrentThread(const char *name);
// Names another thread of the process; does nothing when the thread has already ended.
void platformNameThread(std::thread &thread, const char *name);
// Whether any thread of this process currently carries the name.
bool platformThreadNamedExists(const char *name);
