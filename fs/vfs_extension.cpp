/*
 * Gives the application a way to add and remove native drives while it runs, through a table of
 * functions that the built-in extension row publishes. Mounting first asks the drive table to turn
 * a virtual root into a native path, then registers that path under the prefix. Unmounting goes
 * straight to the drive table, and start and stop have nothing to do.
 */
#include "fs/vfs_extension.h"

#include "core/ext/ext_builtin.h"

#include "core/api/api_errors.h"
#include "core/api/api_name_hash.h"
#include "fs/vfs_drives.h"

void *const kVfsExtensionMembers[kVfsExtensionMemberCount] = {
    reinterpret_cast<void *>(&qorVFSReserved), reinterpret_cast<void *>(&qorVFSGetError),
    reinterpret_cast<void *>(&qorVFSMount), reinterpret_cast<void *>(&qorVFSUnmount)};

int32_t qorVFSExtensionStart() { return 0; }
void qorVFSExtensionStop() {}

extern "C" {

int32_t qorVFSReserved() { return 0; }

int32_t qorVFSGetError() { return errorGetAndClear(nameHashFolded("qorVFS")); }

int32_t qorVFSMount(const char *root, const char *prefix) {
    if (root == nullptr || prefix == nullptr)
        return 1;
    char mapped[kMappedPathSize];
    const char *nativeRoot = root;
    // The checked text is both resolved and mapped.
    char w[kPathBufferSize];
    DriveRecord *drive = nullptr;
    // vfsCheckPath returns true on failure; then drive stays null and w is not used.
    if (!vfsCheckPath(w, root, kFileDevice))
        drive = vfsResolveNormalisedPath(w, RESOLVE_DIRECTORY | RESOLVE_QUIET, kFileDevice);
    // A root that no drive serves or maps is passed on as the caller wrote it.
    if (drive != nullptr && vfsDriverMapPath(drive, w, mapped) == 0)
        nativeRoot = mapped;
    return vfsMountExtraDrive(nativeRoot, prefix);
}

// Gives 0 whether or not a drive had the prefix, since vfsUnmountExtraDrive returns nothing.
int32_t qorVFSUnmount(const char *prefix) {
    vfsUnmountExtraDrive(prefix);
    return 0;
}

} // extern "C"

// The qorVFS row of the built-in extensions.
namespace {
const intptr_t kVfsExtensionFlags[kVfsExtensionMemberCount] = {};
} // namespace
extern const ExtBuiltInRow kVfsExtension{"qorVFS",
                                         nullptr,
                                         kVfsExtensionMembers,
                                         kVfsExtensionMemberCount,
                                         kVfsExtensionFlags,
                                         qorVFSExtensionStart,
                                         qorVFSExtensionStop,
                                         0};
