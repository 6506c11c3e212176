// Both SHA-1 engines against the standard vectors and against libcrypto over a table of random lengths and
// split points, including inputs that start at every alignment.
#include "core/data/data_sha1.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Digits are lower case to match kVectors, as the strings are compared exactly.
std::string hex(const uint8_t *p, size_t n) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Feeds the data in the given piece sizes, starting over when the list runs out; an empty list
// means one update with everything. With {1, 63, 64, 65, 7} and 210 bytes, the first round takes
// 200, then come 1 and the last 9. The list needs a non-zero size or the loop never ends. Empty
// input goes from start to finish with no update.
Bytes digestInSteps(const uint8_t *data, size_t length, const std::vector<size_t> &pieces) {
    Sha1Context context;
    sha1Start(&context);
    size_t pos = 0;
    for (size_t i = 0; pos < length; ++i) {
        const size_t piece = std::min(length - pos, pieces.empty() ? length : pieces[i % pieces.size()]);
        sha1Update(&context, data + pos, piece);
        pos += piece;
    }
    Bytes out(kSha1DigestSize);
    sha1Finish(&context, out.data());
    return out;
}

Bytes reference(const uint8_t *data, size_t length) {
    Bytes out(SHA_DIGEST_LENGTH);
    SHA1(data, length, out.data());
    return out;
}

const char *engineName(Sha1Engine engine) { return engine == Sha1Engine::Portable ? "Portable" : "ShaExtensions"; }

// Each test runs on one engine and gives the default choice back afterwards.
class Sha1EngineTest : public ::testing::TestWithParam<Sha1Engine> {
protected:
    void SetUp() override {
        // Saved before the selection because TearDown also runs after a skip and would otherwise
        // restore the wrong engine.
        before_ = sha1CurrentEngine();
        if (!sha1SelectEngine(GetParam()))
            GTEST_SKIP() << "this processor has no SHA instructions";
        ASSERT_EQ(sha1CurrentEngine(), GetParam());
    }
    void TearDown() override { sha1SelectEngine(before_); }

private:
    Sha1Engine before_ = Sha1Engine::Portable;
};

struct Vector {
    const char *message;
    size_t repeat;
    const char *digest;
};

// The last entry repeats 32 characters 20 times: 640 bytes, exactly ten blocks, so the padding
// gets a block of its own.
constexpr Vector kVectors[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     1, "a49b2446a02c645bf419f995b67091253a04a259"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"01234567012345670123456701234567", 20, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
};

TEST_P(Sha1EngineTest, StandardVectors) {
    for (const Vector &v : kVectors) {
        std::string message;
        for (size_t i = 0; i < v.repeat; ++i)
            message += v.message;
        const auto *data = reinterpret_cast<const uint8_t *>(message.data());
        EXPECT_EQ(hex(digestInSteps(data, message.size(), {}).data(), kSha1DigestSize), v.digest)
            << v.message << " x " << v.repeat;
        // 1 + 63 fills a block exactly, 64 then arrives on a block boundary, 65 leaves one byte
        // over and 7 adds to it. A round is 200 bytes, 8 past a boundary, so the next round splits
        // the blocks elsewhere.
        EXPECT_EQ(hex(digestInSteps(data, message.size(), {1, 63, 64, 65, 7}).data(), kSha1DigestSize), v.digest)
            << v.message << " x " << v.repeat << " in pieces";
    }
}

TEST_P(Sha1EngineTest, RandomLengthsAndPiecesMatchLibcrypto) {
    std::mt19937 rng(29);
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 4096, 65536};
    for (int i = 0; i < 60; ++i)
        lengths.push_back(rng() % 20000);
    // The 16 spare bytes leave room for the largest start offset, 13.
    Bytes storage(20000 + 16);
    for (auto &b : storage)
        b = static_cast<uint8_t>(rng());
    for (size_t length : lengths) {
        // Only 65536 outgrows the buffer, and the bytes added for it are zero. The data pointer is
        // taken after this because a resize may move the storage.
        if (length + 16 > storage.size())
            storage.resize(length + 16);
        for (size_t offset : {size_t{0}, size_t{1}, size_t{3}, size_t{8}, size_t{13}}) {
            const uint8_t *data = storage.data() + offset;
            const Bytes expected = reference(data, length);
            EXPECT_EQ(digestInSteps(data, length, {}), expected) << length << " at offset " << offset;
            std::vector<size_t> pieces;
            // Sizes run from 1 to 300, never 0, so every step in digestInSteps moves forward.
            for (int k = 0; k < 8; ++k)
                pieces.push_back(1 + rng() % 300);
            EXPECT_EQ(digestInSteps(data, length, pieces), expected) << length << " at offset " << offset;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha1EngineTest, ::testing::Values(Sha1Engine::Portable, Sha1Engine::ShaExtensions),
                         [](const auto &info) { return std::string(engineName(info.param)); });

TEST(Sha1Engines, ThePortableEngineIsAlwaysThereAndTheChoiceFollowsTheProcessor) {
    EXPECT_TRUE(sha1EngineAvailable(Sha1Engine::Portable));
    const Sha1Engine before = sha1CurrentEngine();
    // Selecting must succeed exactly when the engine is reported as available, so this holds on
    // processors with or without the instructions.
    EXPECT_EQ(sha1SelectEngine(Sha1Engine::ShaExtensions), sha1EngineAvailable(Sha1Engine::ShaExtensions));
    EXPECT_TRUE(sha1SelectEngine(Sha1Engine::Portable));
    EXPECT_EQ(sha1CurrentEngine(), Sha1Engine::Portable);
    // This test does not use the fixture, so it puts the earlier engine back itself; the choice
    // outlives the test.
    sha1SelectEngine(before);
}

} // namespace
