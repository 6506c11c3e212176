// Naming the calling thread, so that tools (and the front end) can see it. Names longer than the system
// allows (15 bytes) are cut.
#pragma once

bool setCurrentThreadName(const char* name);
