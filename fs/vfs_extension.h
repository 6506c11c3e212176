// The qorVFS extension: the application mounts and unmounts extra native drives at run time.
#pragma once

#include <cstdint>

inline constexpr int kVfsExtensionMemberCount = 4;
// The member table in its order, for the extension registry.
extern void *const kVfsExtensionMembers[kVfsExtensionMemberCount];
int32_t qorVFSExtensionStart();
void qorVFSExtensionStop();

extern "C" {
int32_t qorVFSReserved();
int32_t qorVFSGetError();
int32_t qorVFSMount(const char *root, const char *prefix);
int32_t qorVFSUnmount(const char *prefix);
}
