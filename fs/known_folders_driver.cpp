// Until the known-folders service reaches the runtime the drive is mounted with no operations, so it
// lists in the drive list and finds nothing.
#include "fs/known_folders_driver.h"

#include "core/str_util.h"
#include "fs/vfs_drives.h"

void vfsInitKnownFoldersDriver() {
    FileModuleState& s = vfsState();
    s.knownFoldersOps.kind = FILE_DRIVER_KNOWN_FOLDERS;
    s.knownFoldersOps.callsApplication = 0;
    DriveRecord r{};
    r.driver = &s.knownFoldersOps;
    strCopyBounded(r.prefix, "win8://", sizeof r.prefix);
    vfsMountDrive(&r, kDriveKnownFolders);
}
