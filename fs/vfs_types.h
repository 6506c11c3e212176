// Records of the virtual file system: drives, driver operation tables and open files. The file device has no
// lock of its own: everything here is touched under the API lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/api/api_device_numbers.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"

// The file module's row: the device number of its error slot, its running-modules bit and its state block.
inline constexpr uint32_t kFileDevice = kDeviceFile;
inline constexpr uint32_t kFileModuleBit = kModuleFile;
inline constexpr uint32_t kFileStateBlock = kBlockFileSystem;

inline constexpr int kDriveCount = 16;
inline constexpr int kDrivePrefixSize = 16;
inline constexpr int kDriveRootSize = 256;
inline constexpr int kPathBufferSize = 260;
inline constexpr int kMappedPathSize = 256;

// Fixed drive slots.
inline constexpr int kDriveRom = 0;
inline constexpr int kDriveRam = 1;
inline constexpr int kDriveRst = 2;
inline constexpr int kDriveRaw = 3;
inline constexpr int kDriveTmp = 4;
inline constexpr int kDriveCache = 5;
inline constexpr int kDriveKnownFolders = 6;
inline constexpr int kFirstExtraDrive = 6;
inline constexpr int kLastExtraDrive = 10;
inline constexpr int kFirstUserDrive = 11;
inline constexpr int kLastUserDrive = 14;
inline constexpr int kDriveMemory = 15;
// Highest slot reached by a path prefix.
inline constexpr int kLastPrefixedDrive = 10;

enum FileErrorCode : int32_t {
    kFileErrorParameter = 1,
    kFileErrorTooMany = 2,
    kFileErrorNotFound = 4,
    kFileErrorUnavailable = 5,
    kFileErrorFailed = 6,
    kFileErrorReadOnly = 7,
    kFileErrorOutOfMemory = 8,
    kFileErrorUnmounted = 9,
    kFileErrorNoRoot = 10,
    kFileErrorPath = 11,
    kFileErrorShortWrite = 12,
    kFileErrorMode = 1000,
    kFileErrorExists = 1001,
    kFileErrorNotEmpty = 1002,
    kFileErrorDenied = 1003,
    kFileErrorListEnd = 1004,
    kFileErrorEndOfFile = 1005,
};

enum FileDriverKind : int32_t {
    FILE_DRIVER_NATIVE = 0,
    FILE_DRIVER_USER = 1,
    FILE_DRIVER_MEMORY = 3,
    FILE_DRIVER_KNOWN_FOLDERS = 4,
};

// Resolution flags of vfsResolvePath.
enum ResolveFlag : uint32_t {
    RESOLVE_WRITE = 0x001,
    RESOLVE_SKIP_USER = 0x002,
    RESOLVE_PARENT = 0x004,
    RESOLVE_DIRECTORY = 0x010,
    RESOLVE_FILE_OR_DIRECTORY = 0x020,
    RESOLVE_QUIET = 0x100,
    RESOLVE_NO_COPY_UP = 0x200,
};

// FileModeType bits and the six mode values.
enum FileModeType : int32_t {
    kFileModeMustExist = 0x01,
    kFileModeOpenOrCreate = 0x02,
    kFileModeCreate = 0x04,
    kFileModeRead = 0x08,
    kFileModeWrite = 0x10,
    kFileModeAppend = 0x20,
    kFileModeR = 9,
    kFileModeW = 20,
    kFileModeRPlus = 25,
    kFileModeWPlus = 28,
    kFileModeA = 50,
    kFileModeAPlus = 58,
};

struct DriveRecord;

// Every driver operation takes the drive, then up to four arguments (pointer-sized here), and returns a
// 64-bit value.
using DriverOp = int64_t (*)(DriveRecord *drive, intptr_t a, intptr_t b, intptr_t c, intptr_t d);

// Operation slots of FileDriverOps, numbered as the table lists them.
enum DriverOpSlot : int {
    kOpOpen = 3,
    kOpRead,
    kOpSeek,
    kOpClose,
    kOpFindFirst,
    kOpFindNext,
    kOpFindClose,
    kOpWrite,
    kOpRemove,
    kOpMakeDirectory,
    kOpRemoveDirectory,
    kOpDirectoryExists,
    kOpTruncate,
    kOpModifiedTime,
    kOpFileExists,
    kOpFlush,
    kOpRename,
    kOpSize,
    kOpFreeSpace,
    kOpTotalSpace,
};
inline constexpr int kFirstDriverOp = kOpOpen;
inline constexpr int kLastDriverOp = kOpTotalSpace;

// The third argument of a native drive's rename: 1 puts the source in the place of an existing destination (the
// last step of replacing a file whole, fs/file_replace.h); 0, the file entries' rename, never replaces a file.
inline constexpr intptr_t kRenameReplaces = 1;

struct FileDriverOps {
    int32_t kind;
    uint8_t callsApplication;
    // Slots 3-22; a null slot is an unsupported operation.
    DriverOp ops[kLastDriverOp - kFirstDriverOp + 1];

    DriverOp op(int slot) const { return ops[slot - kFirstDriverOp]; }
    void set(int slot, DriverOp f) { ops[slot - kFirstDriverOp] = f; }
};

struct DriveRecord {
    uint8_t mounted;
    uint8_t readOnly;
    int32_t index;
    const FileDriverOps *driver;
    char prefix[kDrivePrefixSize];
    // Native drives: the native root; user file systems: a copy of the application's table.
    alignas(void *) char root[kDriveRootSize];
};

// OpenFileRecord flags.
enum OpenFileFlag : uint32_t {
    kOpenFileText = 0x10,
    kOpenFileEnd = 0x20,
    kOpenFileReserved = 0x40,
    kOpenFileUncached = 0x80,
};

struct OpenFileRecord {
    uint32_t flags;
    void *driverHandle;
    DriveRecord *drive;
    int32_t pushedBack;
    uint8_t written;
    uint32_t pathHash;
    int32_t mode;
};

inline constexpr int kOpenFilePoolSize = 32;
inline constexpr int32_t kFileHandleBase = 1000;
// Handle of the reserved record: fixed, outside the pool's range.
inline constexpr int32_t kReservedFileHandle = 1099;
