// The secure-storage device (device 16): one block of application data of up to 65535 bytes in the file
// "appdata.zpk", after its Adler-32 checksum. The data is stored in the clear; the checksum only detects
// accidental damage.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char *kSecureStorageFile = "appdata.zpk";
inline constexpr int32_t kSecureStorageChecksumSize = 4;
inline constexpr size_t kStorageChecksumBlock = 5550;

enum SecureStorageError : int32_t {
    kSecureStorageErrorBadParameter = 1,
    kSecureStorageErrorNoFile = 4,
    kSecureStorageErrorFile = 6,
    kSecureStorageErrorTooLong = 1000,
    kSecureStorageErrorChecksum = 1001,
};

// Adler-32 of the data.
uint32_t storageChecksum(const uint8_t *data, size_t length);

extern "C" {
int32_t qorSecureStorageGet(void *buffer, uint16_t length); // 542
// 543 qorSecureStorageGetError and 544 qorSecureStorageGetErrorString are in core/device_errors.h.
int32_t qorSecureStoragePut(const void *data, uint16_t length); // 545
}
