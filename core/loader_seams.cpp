// Placeholders for the loader's steps that other parts of the runtime provide (see loader_seams.h). Each does
// the least that keeps the loader honest: the start-up reports failure, so the loader main tears down and ends.
#include "core/loader_seams.h"

#include <cstring>

void moduleStateClaim(std::int32_t, void* block, std::size_t size) { std::memset(block, 0, size); }

void moduleStateRelease(std::int32_t, void* block, std::size_t size) { std::memset(block, 0, size); }

void moduleStateResetAll() {}

std::int32_t loaderHeapCreate() { return 0; }

void loaderHeapDestroy() {}

// No start-up exists yet: report failure.
std::int32_t loaderInit() { return 1; }

std::int32_t loaderFindExecutable(char* name) {
    name[0] = 0;
    return 1;
}

std::int32_t loaderQueueGame(const char*, const char*, const char*, const char*) { return 1; }

std::int32_t loaderRunQueue() { return 0; }

void deviceSetApplicationState(std::int32_t) {}

void vfsRemoveUserFileSystems() {}

void callbackRemoveAll() {}

std::int32_t deviceModulesStop(std::int32_t) { return 0; }

void apiTableFree(qorPlatformFunctionTable*) {}
