// Hooks the tests use to reset or look into the loader thread (loader_thread.h); nothing else includes this.
#pragma once

#include <cstdint>

// Lets a test run its own function as the loader main; null restores the real one.
void loaderSetMainForTesting(std::int32_t (*main)());
