// Replacing a file whole through its native drive: a temporary file beside it, flushed, then renamed over it.
#include "fs/file_replace.h"

#include "core/api/api_errors.h"
#include "core/api/api_modules.h"
#include "core/api/api_name_hash.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"

namespace {

intptr_t arg(const char *s) { return reinterpret_cast<intptr_t>(s); }

// Whether an open file of the pool is the file about to be replaced (the same-file guard of an open that writes).
bool isOpen(const char *normalised) {
    const uint32_t hash = nameHashFolded(normalised);
    const FileModuleState &s = vfsState();
    for (int i = 0; i < kOpenFilePoolSize; ++i) {
        const OpenFileRecord &r = s.files.records[i];
        if (s.files.inUse[i] && r.driverHandle != nullptr && r.pathHash == hash)
            return true;
    }
    return false;
}

} // namespace

FileReplacement::FileReplacement(const char *path) {
    if (!deviceModuleIsUp(kFileModuleBit)) {
        errorRecord(kFileDevice, kFileErrorUnavailable);
        return;
    }
    if (vfsCheckPath(target_, path, kFileDevice))
        return;
    if (strLength(target_) + strLength(kReplacementSuffix) >= sizeof temp_) {
        errorRecord(kFileDevice, kFileErrorPath);
        return;
    }
    strCopy(temp_, target_);
    strConcat(temp_, kReplacementSuffix);
    DriveRecord *drive = vfsResolveNormalisedPath(target_, RESOLVE_WRITE | RESOLVE_PARENT, kFileDevice);
    if (drive == nullptr)
        return;
    // A user file system or the known folders cannot put a new file in an old one's place in one step.
    if (drive->driver == nullptr || drive->driver->kind != FILE_DRIVER_NATIVE) {
        errorRecord(kFileDevice, kFileErrorFailed);
        return;
    }
    if (isOpen(target_)) {
        errorRecord(kFileDevice, kFileErrorDenied);
        return;
    }
    const int64_t h = vfsCallDriver(drive, kOpOpen, 0, arg(temp_), arg(vfsBinaryModeText(kFileModeW)), kFileModeW);
    if (h == 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        return;
    }
    drive_ = drive;
    handle_ = static_cast<intptr_t>(h);
    failed_ = false;
}

FileReplacement::~FileReplacement() {
    if (!committed_)
        abandon();
}

void FileReplacement::abandon() {
    failed_ = true;
    if (handle_ == 0)
        return;
    vfsCallDriver(drive_, kOpClose, 0, handle_);
    handle_ = 0;
    vfsCallDriver(drive_, kOpRemove, 1, arg(temp_));
}

bool FileReplacement::write(const void *data, int64_t size) {
    if (failed_)
        return false;
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const int64_t chunk = size < (int64_t{1} << 30) ? size : (int64_t{1} << 30);
        const int64_t wrote = vfsCallDriver(drive_, kOpWrite, 0, reinterpret_cast<intptr_t>(bytes),
                                            static_cast<intptr_t>(chunk), handle_);
        if (wrote <= 0 || wrote > chunk) {
            errorRecord(kFileDevice, kFileErrorShortWrite, kSeveritySevere);
            abandon();
            return false;
        }
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

bool FileReplacement::commit() {
    if (failed_)
        return false;
    // The data reaches the disk before the new name does, so the rename never points at unwritten blocks.
    if (vfsCallDriver(drive_, kOpFlush, 1, handle_) != 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        abandon();
        return false;
    }
    vfsCallDriver(drive_, kOpClose, 0, handle_);
    handle_ = 0;
    if (vfsCallDriver(drive_, kOpRename, 1, arg(temp_), arg(target_), kRenameReplaces) != 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        vfsCallDriver(drive_, kOpRemove, 1, arg(temp_));
        failed_ = true;
        return false;
    }
    committed_ = true;
    return true;
}

int32_t vfsReplaceFile(const char *path, const void *data, int32_t size) {
    if (data == nullptr || size < 0) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return 1;
    }
    FileReplacement file(path);
    return file.write(data, size) && file.commit() ? 0 : 1;
}
