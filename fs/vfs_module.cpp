// The File module: its row's record, the mounting of the two root drives at its start, and the door through which
// the core's rooms use the file system while the module is up.
#include "core/api/api_file_system.h"
#include "core/api/api_module_ops.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"
#include "fs/file_listing.h"
#include "fs/file_path_entries.h"
#include "fs/file_replace.h"
#include "fs/memory_driver.h"
#include "fs/native_driver.h"
#include "fs/user_driver.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_types.h"

int32_t vfsMountRoots() {
    char folder[kPathBufferSize];
    // A root that does not fit its field fails the start rather than mounting a cut path elsewhere.
    if (nativeInstalledFolderPath(folder, sizeof folder)) {
        if (strLength(folder) >= static_cast<size_t>(kDriveRootSize))
            return 1;
        vfsSetDriveRoot("rom://", folder);
    }
    if (nativeLocalFolderPath(folder, sizeof folder)) {
        if (strLength(folder) >= static_cast<size_t>(kDriveRootSize))
            return 1;
        vfsSetDriveRoot("ram://", folder);
    }
    return 0;
}

namespace {

int32_t nativePathForReading(char *out, const char *path, size_t size, uint32_t errorDevice) {
    return vfsGetNativePath(out, path, kFileModeR, size, errorDevice);
}

const CoreFileSystem kFileSystem{qorFileOpen,
                                 qorFileOpenFromMemory,
                                 qorFileClose,
                                 qorFileRead,
                                 qorFileWrite,
                                 qorFileGetChar,
                                 qorFileEOF,
                                 qorFileCheckExists,
                                 qorFileDelete,
                                 qorFileGetFileInt,
                                 qorFileListDirectory,
                                 qorFileListNext,
                                 qorFileListClose,
                                 vfsReplaceFile,
                                 nativePathForReading,
                                 vfsSetDataPrefix,
                                 vfsRemoveAllUserFileSystems};

int32_t fileModuleStart() {
    if (vfsModuleStart() != 0)
        return 1;
    // rom:// on the package's installed folder, ram:// on the application's local folder.
    if (vfsMountRoots() != 0) {
        vfsModuleStop();
        return 1;
    }
    coreSetFileSystem(&kFileSystem);
    return 0;
}

void fileModuleStop() {
    coreSetFileSystem(nullptr);
    vfsModuleStop();
}

} // namespace

// The File module's row: after the configuration is read it sets up the extra drives.
extern const DeviceModuleOps kFileModule{
    .start = fileModuleStart, .stop = fileModuleStop, .applySettings = vfsSetUpExtraDrives};
