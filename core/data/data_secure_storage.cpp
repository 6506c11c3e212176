// The secure-storage device: the application's one block of data in "appdata.zpk", behind its checksum.
#include "core/data/data_secure_storage.h"

#include "core/api/api_module_ops.h"

#include <cstring>

#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/memory/memory_system_alloc.h"

namespace {

constexpr int32_t kFileIntSize = 4;
constexpr uint32_t kAdlerModulus = 65521;

int32_t fail(int32_t code) {
    errorRecord(kDeviceSecureStorage, code, kSeverityNormal);
    return 1;
}

uint32_t fold(uint32_t sum) { return (sum >> 16) * 15 + (sum & 0xFFFF); }

// A block of the system allocator, freed on scope exit.
struct WorkBuffer {
    explicit WorkBuffer(size_t size) : bytes(static_cast<uint8_t *>(qor::qorMallocOS(size, true))) {
        if (bytes != nullptr)
            std::memset(bytes, 0, size);
    }
    ~WorkBuffer() { qor::qorFreeOS(bytes); }
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    uint8_t *bytes;
};

} // namespace

uint32_t storageChecksum(const uint8_t *data, size_t length) {
    // Sums stay below 2^32 over a block of 5550 bytes; folding by 2^16 = 15 (mod 65521) keeps them small.
    uint32_t s1 = 1, s2 = 0;
    while (length > 0) {
        size_t block = length < kStorageChecksumBlock ? length : kStorageChecksumBlock;
        length -= block;
        for (size_t i = 0; i < block; ++i) {
            s1 += *data++;
            s2 += s1;
        }
        s1 = fold(s1);
        s2 = fold(s2);
    }
    s1 %= kAdlerModulus;
    s2 %= kAdlerModulus;
    return s2 << 16 | s1;
}

extern "C" int32_t qorSecureStoragePut(const void *data, uint16_t length) {
    if (data == nullptr) {
        if (coreFileSystem().exists(kSecureStorageFile) && coreFileSystem().remove(kSecureStorageFile) != 0)
            return fail(kSecureStorageErrorFile);
        return 0;
    }
    if (length == 0)
        return fail(kSecureStorageErrorBadParameter);
    // In 32 bits: every length up to 65535 gets its whole buffer.
    const int32_t total = int32_t{length} + kSecureStorageChecksumSize;
    WorkBuffer work(static_cast<size_t>(total));
    if (work.bytes == nullptr)
        return fail(kSecureStorageErrorFile);
    uint32_t checksum = storageChecksum(static_cast<const uint8_t *>(data), length);
    for (int i = 0; i < kSecureStorageChecksumSize; ++i)
        work.bytes[i] = static_cast<uint8_t>(checksum >> (8 * i));
    std::memcpy(work.bytes + kSecureStorageChecksumSize, data, length);
    // The file is replaced whole, never truncated and rewritten: a put that fails or is cut short by the end of
    // the process leaves the value before it readable.
    if (coreFileSystem().replace(kSecureStorageFile, work.bytes, total) != 0)
        return fail(kSecureStorageErrorFile);
    return 0;
}

extern "C" int32_t qorSecureStorageGet(void *buffer, uint16_t length) {
    if (buffer == nullptr || length == 0)
        return fail(kSecureStorageErrorBadParameter);
    // The size bound is compared in 32 bits, so that the longest data that Put writes can be read back.
    const int32_t total = int32_t{length} + kSecureStorageChecksumSize;
    WorkBuffer work(static_cast<size_t>(total));
    if (work.bytes == nullptr)
        return fail(kSecureStorageErrorFile);
    if (!coreFileSystem().exists(kSecureStorageFile))
        return fail(kSecureStorageErrorNoFile);
    int64_t size = coreFileSystem().fileInt(kSecureStorageFile, kFileIntSize);
    if (size > total)
        return fail(kSecureStorageErrorTooLong);
    int32_t handle = coreFileSystem().open(kSecureStorageFile, "rb");
    if (handle == 0)
        return fail(kSecureStorageErrorFile);
    int32_t count = coreFileSystem().read(work.bytes, 1, total, handle);
    coreFileSystem().close(handle);
    if (count != size)
        return fail(kSecureStorageErrorFile);
    std::memcpy(buffer, work.bytes + kSecureStorageChecksumSize, length);
    uint32_t stored = 0;
    for (int i = 0; i < kSecureStorageChecksumSize; ++i)
        stored |= static_cast<uint32_t>(work.bytes[i]) << (8 * i);
    if (stored != storageChecksum(static_cast<const uint8_t *>(buffer), length))
        return fail(kSecureStorageErrorChecksum);
    return 0;
}

// The SecureStorage module's row: nothing to start or stop beyond its bit.
extern const DeviceModuleOps kSecureStorageModule{};
