// Hooks the tests use to reach into the drive table (vfs_drives.h); nothing else includes this.
#pragma once

#include "fs/vfs_types.h"

// The drive record in slot `slot` (0 <= slot < kDriveCount), mounted or not.
DriveRecord *vfsDriveForTesting(int slot);
