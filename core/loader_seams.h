// Steps of the loader main and the teardown that belong to other parts of the runtime. Until each lands, it has
// the smallest body in loader_seams.cpp that lets the loader main run to its end; the real one replaces it (and its
// declaration here moves to its owner's header).
#pragma once

#include <cstddef>
#include <cstdint>

struct qorPlatformFunctionTable;

// Module state blocks.
void moduleStateClaim(std::int32_t blockNumber, void* block, std::size_t size);
void moduleStateRelease(std::int32_t blockNumber, void* block, std::size_t size);
void moduleStateResetAll();

// The loader's internal heap; 0 on success.
std::int32_t loaderHeapCreate();
void loaderHeapDestroy();

// The start-up; 0 on success.
std::int32_t loaderInit();

// Finding, queueing and running application binaries. The name buffer holds kLoaderNameSize bytes.
constexpr std::size_t kLoaderNameSize = 260;
std::int32_t loaderFindExecutable(char* name);
std::int32_t loaderQueueGame(const char* path, const char* directory, const char* append, const char* prepend);
std::int32_t loaderRunQueue();

// Teardown steps.
void deviceSetApplicationState(std::int32_t state);
void vfsRemoveUserFileSystems();
void callbackRemoveAll();
std::int32_t deviceModulesStop(std::int32_t mask);
void apiTableFree(qorPlatformFunctionTable* record);
