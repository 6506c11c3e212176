/*
 * Backs the task allocator with malloc and free; zero-byte requests ask for one byte.
 */
#include <cstdlib>

#include "platform/rt/unknown.h"

void *CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void *block) { std::free(block); }
