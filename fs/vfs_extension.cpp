#include "fs/vfs_extension.h"

#include "core/device_errors.h"
#include "fs/vfs_drives.h"

namespace {

constexpr uint32_t nameHash(const char* s) {
    uint32_t h = 5381;
    for (; *s; ++s) {
        uint8_t c = static_cast<uint8_t>(*s);
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
        h = h * 33u + c;
    }
    return h;
}

} // namespace

void* const kVfsExtensionMembers[kVfsExtensionMemberCount] = {
    reinterpret_cast<void*>(&qorVFSReserved), reinterpret_cast<void*>(&qorVFSGetError),
    reinterpret_cast<void*>(&qorVFSMount), reinterpret_cast<void*>(&qorVFSUnmount)};

int32_t qorVFSExtensionStart() { return 0; }
void qorVFSExtensionStop() {}

extern "C" {

int32_t qorVFSReserved() { return 0; }

int32_t qorVFSGetError() { return errorGetAndClear(nameHash("qorVFS")); }

int32_t qorVFSMount(const char* root, const char* prefix) {
    if (root == nullptr || prefix == nullptr) return 1;
    char mapped[kMappedPathSize];
    const char* nativeRoot = root;
    DriveRecord* drive = vfsResolvePath(root, RESOLVE_DIRECTORY | RESOLVE_QUIET, kFileDevice);
    if (drive != nullptr && vfsDriverMapPath(drive, root, mapped) == 0) nativeRoot = mapped;
    return vfsMountExtraDrive(nativeRoot, prefix);
}

int32_t qorVFSUnmount(const char* prefix) {
    vfsUnmountExtraDrive(prefix);
    return 0;
}

} // extern "C"
