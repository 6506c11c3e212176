// Memory files: a block of the caller's memory opened as a fixed-size file, served by slot 15.
#pragma once

#include <cstdint>

void vfsInitMemoryDriver();

extern "C" {
int32_t qorFileOpenFromMemory(void *data, int32_t size);
}
