// Naming the calling thread, so that tools (and the front end) can see it. Names longer than the system
// allows (15 bytes) are cut.
#pragma once

#include <string>

bool setCurrentThreadName(const char *name);
// The calling thread's name as the system holds it; empty when it cannot be read.
std::string currentThreadName();
