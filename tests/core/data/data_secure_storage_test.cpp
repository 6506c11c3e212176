#include "core/data/data_secure_storage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "support/vfs_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

TEST(StorageChecksum, EqualsZlibAdler32) {
    std::vector<size_t> lengths = {0, 1, 2, 5549, 5550, 5551, 11100, 65535};
    for (size_t length : lengths) {
        for (bool allOnes : {false, true}) {
            Bytes data = allOnes ? Bytes(length, 0xFF) : randomBytes(length, static_cast<uint32_t>(length));
            uLong expected = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
            EXPECT_EQ(storageChecksum(data.data(), data.size()), expected) << length << (allOnes ? " 0xFF" : "");
        }
    }
}

class SecureStorageTest : public vfs_test::VfsFixture {
protected:
    void expectError(int32_t code) {
        EXPECT_EQ(errorPeek(kDeviceSecureStorage).code, code);
        qorSecureStorageGetError();
    }
    std::string stored() { return readFile(localPath(kSecureStorageFile)); }
};

struct GetCase {
    uint16_t putLength;
    uint16_t getLength;
    int32_t result;
    int32_t error;
};

class SecureStorageRoundTrip : public SecureStorageTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(SecureStorageRoundTrip, GetReturnsWhatPutWroteOnlyWithItsLength) {
    const GetCase &c = GetParam();
    Bytes data = randomBytes(c.putLength, c.putLength);
    ASSERT_EQ(qorSecureStoragePut(data.data(), c.putLength), 0);
    expectError(0);
    std::string file = stored();
    ASSERT_EQ(file.size(), size_t{c.putLength} + 4);
    uint32_t checksum = storageChecksum(data.data(), data.size());
    EXPECT_EQ(static_cast<uint8_t>(file[0]), checksum & 0xFF) << "little-endian checksum first";
    EXPECT_EQ(static_cast<uint8_t>(file[3]), checksum >> 24);

    Bytes out(c.getLength + 16u, 0xAB);
    EXPECT_EQ(qorSecureStorageGet(out.data(), c.getLength), c.result);
    expectError(c.error);
    if (c.result == 0) {
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.getLength), data);
    }
    for (size_t i = c.getLength; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xAB) << "nothing past the length";
}

INSTANTIATE_TEST_SUITE_P(Lengths, SecureStorageRoundTrip,
                         ::testing::Values(GetCase{10, 10, 0, 0}, GetCase{10, 8, 1, kSecureStorageErrorTooLong},
                                           GetCase{10, 12, 1, kSecureStorageErrorChecksum}, GetCase{1, 1, 0, 0},
                                           GetCase{65531, 65531, 0, 0}, GetCase{65532, 65532, 0, 0},
                                           GetCase{65535, 65535, 0, 0}));

TEST_F(SecureStorageTest, DeleteAndMissingFile) {
    uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(qorSecureStoragePut(data, 4), 0);
    EXPECT_EQ(qorSecureStoragePut(nullptr, 0), 0);
    EXPECT_EQ(stored(), "<missing>");
    uint8_t out[4];
    EXPECT_EQ(qorSecureStorageGet(out, 4), 1);
    expectError(kSecureStorageErrorNoFile);
    EXPECT_EQ(qorSecureStoragePut(nullptr, 0), 0) << "deleting a missing file succeeds";
    expectError(0);
}

TEST_F(SecureStorageTest, AlteredChecksumIsDetected) {
    uint8_t data[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(qorSecureStoragePut(data, 10), 0);
    std::string file = stored();
    file[1] = static_cast<char>(file[1] ^ 0x40);
    writeFile(localPath(kSecureStorageFile), file);
    uint8_t out[10];
    EXPECT_EQ(qorSecureStorageGet(out, 10), 1);
    expectError(kSecureStorageErrorChecksum);
}

TEST_F(SecureStorageTest, PackagedCopyIsReadUntilAPutShadowsIt) {
    uint8_t shipped[5] = {'r', 'o', 'm', '!', '!'};
    uint32_t checksum = storageChecksum(shipped, 5);
    std::string file(4, '\0');
    for (int i = 0; i < 4; ++i)
        file[static_cast<size_t>(i)] = static_cast<char>(checksum >> (8 * i));
    file.append(reinterpret_cast<char *>(shipped), 5);
    writeFile(pkgPath(kSecureStorageFile), file);
    uint8_t out[5];
    ASSERT_EQ(qorSecureStorageGet(out, 5), 0);
    EXPECT_EQ(Bytes(out, out + 5), Bytes(shipped, shipped + 5));

    uint8_t mine[5] = {'l', 'o', 'c', 'a', 'l'};
    ASSERT_EQ(qorSecureStoragePut(mine, 5), 0);
    ASSERT_EQ(qorSecureStorageGet(out, 5), 0);
    EXPECT_EQ(Bytes(out, out + 5), Bytes(mine, mine + 5));
    EXPECT_EQ(readFile(pkgPath(kSecureStorageFile)), file) << "the package copy is never written";
}

TEST_F(SecureStorageTest, BadArguments) {
    uint8_t out[4];
    EXPECT_EQ(qorSecureStorageGet(nullptr, 4), 1);
    expectError(kSecureStorageErrorBadParameter);
    EXPECT_EQ(qorSecureStorageGet(out, 0), 1);
    expectError(kSecureStorageErrorBadParameter);
    EXPECT_EQ(qorSecureStoragePut(out, 0), 1);
    expectError(kSecureStorageErrorBadParameter);
}

} // namespace
