// The secure-storage read of a damaged "appdata.zpk": the file's bytes (checksum field, data, wrong lengths)
// come from the input, and the requested length too. The result is checked against a reading of the format
// written out here: a little-endian Adler-32 of the requested length of data (missing bytes count as zero),
// then the data; a file longer than checksum and data is refused with error 1000, a wrong checksum with 1001.
// The caller's buffer is allocated at its exact size and must receive exactly the data. A Put of the same
// data followed by a Get must give it back.
//
// Input: two bytes of requested length (little-endian), a byte of flags (bit 0: no file; bit 1: put the
// data first), then the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data_secure_storage.h"
#include "fuzz/support/fuzz_file_system.h"

namespace {

uint32_t adler32(const uint8_t *data, size_t length) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < length; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void check(bool ok, int line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "secure_storage: check at line %d failed\n", line);
        std::abort();
    }
}

std::string gPkg;
std::string gLocal;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (gPkg.empty()) {
        const std::string &folder = fuzz_fs::temporaryFolder("secure_storage");
        gPkg = folder + "/pkg";
        gLocal = folder + "/local";
        fuzz_fs::emptyFolder(gPkg);
    }
    if (size < 3 || size > 70000)
        return 0;
    const uint16_t length = static_cast<uint16_t>(data[0] | data[1] << 8);
    const uint8_t flags = data[2];
    std::vector<uint8_t> file(data + 3, data + size);

    fuzz_fs::emptyFolder(gLocal);
    if (!(flags & 1))
        fuzz_fs::writeFile(gLocal + "/" + kSecureStorageFile, std::string(file.begin(), file.end()));
    fuzz_fs::startFileModule();
    vfsSetDriveRoot("rom://", gPkg.c_str());
    vfsSetDriveRoot("ram://", gLocal.c_str());
    qorSecureStorageGetError();

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[length > 0 ? length : 1]);
    std::memset(buffer.get(), 0xA5, length > 0 ? length : 1);
    int32_t rc = qorSecureStorageGet(length > 0 ? buffer.get() : nullptr, length);
    int32_t error = qorSecureStorageGetError();

    if (length == 0) {
        check(rc == 1 && error == kSecureStorageErrorBadParameter);
    } else if (flags & 1) {
        check(rc == 1 && error == kSecureStorageErrorNoFile);
    } else if (file.size() > size_t{length} + 4) {
        check(rc == 1 && error == kSecureStorageErrorTooLong);
    } else {
        std::vector<uint8_t> whole(size_t{length} + 4, 0);
        if (!file.empty())
            std::memcpy(whole.data(), file.data(), file.size());
        const uint8_t *stored = whole.data();
        uint32_t checksum = stored[0] | stored[1] << 8 | stored[2] << 16 | static_cast<uint32_t>(stored[3]) << 24;
        check(std::memcmp(buffer.get(), whole.data() + 4, length) == 0);
        check(storageChecksum(whole.data() + 4, length) == adler32(whole.data() + 4, length));
        if (checksum == adler32(whole.data() + 4, length)) {
            check(rc == 0 && error == 0);
        } else {
            check(rc == 1 && error == kSecureStorageErrorChecksum);
        }
    }

    if ((flags & 2) && length > 0) {
        std::vector<uint8_t> put(length);
        for (size_t i = 0; i < put.size(); ++i)
            put[i] = i < file.size() ? file[i] : static_cast<uint8_t>(i);
        check(qorSecureStoragePut(put.data(), length) == 0);
        std::memset(buffer.get(), 0, length);
        check(qorSecureStorageGet(buffer.get(), length) == 0);
        check(std::memcmp(buffer.get(), put.data(), length) == 0);
        check(fuzz_fs::readFile(gLocal + "/" + kSecureStorageFile).size() == size_t{length} + 4);
    }
    return 0;
}
