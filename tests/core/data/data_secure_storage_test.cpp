// The application data store: what a put writes and a get gives back, the checksum, the package's copy, and
// that a put which fails or is killed part-way leaves the value before it readable.
#include "core/data/data_secure_storage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/error_codes.h"
#include "platform/win32/files_host.h"
#include "support/piped_child.h"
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

// Values of the crash and failure tests: 60000 bytes that name their number k in their first four bytes.
constexpr uint16_t kBigValue = 60000;

Bytes numberedValue(uint32_t k) {
    Bytes v(kBigValue);
    uint32_t x = k * 2654435761u + 1u;
    for (size_t i = 0; i < v.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = static_cast<uint8_t>(x);
    }
    std::memcpy(v.data(), &k, sizeof k);
    return v;
}

// The number of the value the store holds, or -1 (with a failure) when it gives back no value of this test.
int64_t storedNumber() {
    Bytes out(kBigValue);
    const int32_t result = qorSecureStorageGet(out.data(), kBigValue);
    const int32_t error = qorSecureStorageGetError();
    EXPECT_EQ(result, 0) << "the store lost its value: error " << error;
    if (result != 0)
        return -1;
    uint32_t k;
    std::memcpy(&k, out.data(), sizeof k);
    EXPECT_EQ(out, numberedValue(k)) << "value " << k << " is not what was put";
    return k;
}

std::vector<std::string> localFiles(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A child process that puts the values first, first + 1, ... for ever, announcing each number on a pipe before
// its put starts. It is killed with SIGKILL when the object goes, whatever happened to the test.
class PutLoopChild {
public:
    explicit PutLoopChild(uint32_t first) {
        child_.start([first](int announcements) {
            for (uint32_t k = first;; ++k) {
                const Bytes value = numberedValue(k);
                if (::write(announcements, &k, sizeof k) != static_cast<ssize_t>(sizeof k))
                    ::_exit(1);
                qorSecureStoragePut(value.data(), kBigValue);
            }
        });
    }

    bool running() const { return child_.running(); }
    // Waits for the first announcement; false when none came.
    bool started(uint32_t *k) { return ::read(child_.fd(), k, sizeof *k) == static_cast<ssize_t>(sizeof *k); }
    // Kills the child and gives the number of the last put it began (*k is left alone when it began no other).
    bool killAndReadLast(uint32_t *k) {
        if (!child_.kill())
            return false;
        for (uint32_t next; ::read(child_.fd(), &next, sizeof next) == static_cast<ssize_t>(sizeof next);)
            *k = next;
        return true;
    }

private:
    testsupport::PipedChild child_;
};

// A child runs a loop of puts and is killed at a random moment, 200 times over; every time the store must
// give back the value of the last put that the child finished or of the one it was killed in.
TEST_F(SecureStorageTest, AKilledPutLeavesTheOldValueOrTheNew) {
    constexpr int kKills = 200;
    ASSERT_EQ(qorSecureStoragePut(numberedValue(0).data(), kBigValue), 0);
    // The kills are spread over the first few puts after the child's first announcement.
    const auto before = std::chrono::steady_clock::now();
    for (uint32_t k = 1; k <= 10; ++k)
        ASSERT_EQ(qorSecureStoragePut(numberedValue(k).data(), kBigValue), 0);
    const auto perPut = (std::chrono::steady_clock::now() - before) / 10;
    const int64_t spreadUs =
        std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(perPut * 3).count(), 200, 50000);
    uint32_t stored = 10;
    uint32_t first = 11; // the first value the next child puts
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
    int tornOrLost = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        PutLoopChild child(first);
        ASSERT_TRUE(child.running());
        uint32_t started = 0;
        ASSERT_TRUE(child.started(&started));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<uint32_t>(spreadUs)));
        ASSERT_TRUE(child.killAndReadLast(&started)) << "the child ended by itself";
        // The value before the child's last put: what the store held when the child began, or the child's own.
        const int64_t old = started == first ? stored : int64_t{started} - 1;
        const int64_t got = storedNumber();
        if (got != started && got != old) {
            ADD_FAILURE() << "kill " << kill << ": the store holds value " << got << ", the child was in put "
                          << started << " after value " << old;
            ++tornOrLost;
        }
        if (got < 0) {
            ASSERT_EQ(qorSecureStoragePut(numberedValue(started).data(), kBigValue), 0);
            stored = started;
        } else {
            stored = static_cast<uint32_t>(got);
        }
        first = started + 1;
    }
    EXPECT_EQ(tornOrLost, 0) << "of " << kKills << " kills";
}

// A put whose writing fails at any step reports the failure and leaves the old value, and nothing else,
// in the local folder.
TEST_F(SecureStorageTest, AFailedPutLeavesTheOldValue) {
    using qor::win32::FileCall;
    const struct {
        const char *label;
        FileCall call;
        DWORD error;
    } cases[] = {
        {"the new file cannot be made", FileCall::CreateFile2, ERROR_ACCESS_DENIED},
        {"the disk is full", FileCall::WriteFile, ERROR_DISK_FULL},
        {"the data cannot be flushed to the disk", FileCall::FlushFileBuffers, ERROR_DISK_FULL},
        {"the new file cannot take the old one's place", FileCall::MoveFileEx, ERROR_ACCESS_DENIED},
    };
    uint32_t k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ++k;
        ASSERT_EQ(qorSecureStoragePut(numberedValue(k).data(), kBigValue), 0);
        qor::win32::hostFailFileCalls(c.call, c.error, 1);
        EXPECT_EQ(qorSecureStoragePut(numberedValue(k + 100).data(), kBigValue), 1);
        qor::win32::hostClearFileFailures();
        expectError(kSecureStorageErrorFile);
        EXPECT_EQ(storedNumber(), k);
        EXPECT_EQ(localFiles(local()), std::vector<std::string>{kSecureStorageFile});
    }
}

// While the application has the store's file open, a put cannot replace it: it fails and the value stays.
TEST_F(SecureStorageTest, APutWhileTheFileIsOpenFailsAndKeepsTheValue) {
    ASSERT_EQ(qorSecureStoragePut(numberedValue(1).data(), kBigValue), 0);
    const int32_t handle = qorFileOpen(kSecureStorageFile, "rb");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(qorSecureStoragePut(numberedValue(2).data(), kBigValue), 1);
    expectError(kSecureStorageErrorFile);
    qorFileClose(handle);
    EXPECT_EQ(storedNumber(), 1);
    EXPECT_EQ(localFiles(local()), std::vector<std::string>{kSecureStorageFile});
}

} // namespace
