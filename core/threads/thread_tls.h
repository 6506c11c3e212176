#pragma once

// Thread-local storage: indexes from one atomic counter, never reused; each thread keeps its own map.

#include <cstdint>

int32_t threadTlsAlloc();
void threadTlsFree(int32_t slot);
void *threadTlsGetValue(int32_t slot);
void threadTlsSetValue(int32_t slot, void *value);
void threadTlsDestroyMap(); // the calling thread's map
int32_t threadTlsCounter();
