/*
 * Drives the crypto module's SHA-1, random number and RSA signature calls and holds them against
 * published digests and against OpenSSL, which also makes the RSA keys and signatures. The tests
 * run on one fixture that brings up the environment, the loader heap and the module in that order.
 * The tested calls mostly answer 0 or 1, and the device's error slot then tells a refused argument
 * from a plain mismatch, so checks come in pairs: the result first, then expectError. RSA keys are
 * made once per size and exponent and shared by later tests.
 */
#include "core/data/data_crypto.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/api/api_errors.h"
#include "core/memory/memory_loader_heap.h"
#include "platform/security/cryptographic_buffer.h"
#include "support/core_test_environment.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t size, std::mt19937 &rng) {
    Bytes out(size);
    for (auto &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

Bytes opensslSha1(const Bytes &data) {
    Bytes out(20);
    SHA1(data.data(), data.size(), out.data());
    return out;
}

// The high half of each byte comes first and leading zeros stay, so 0x0a gives "0a" and a 20-byte
// digest gives 40 characters.
std::string hex(const uint8_t *p, size_t n) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Teardown undoes the start in reverse: the module stops while the loader heap still exists. The
// ASSERT checks in SetUp keep a test body from running on a half-started module, though googletest
// still calls TearDown then.
class CryptoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.started());
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        ASSERT_EQ(cryptoModuleStart(), 0);
    }
    void TearDown() override {
        cryptoModuleStop();
        qor::loaderHeapDestroy();
    }
    // Peeks at the slot before qorCryptoGetError is called, because the peek yields the severity
    // along with the code. Severity is compared only for a non-zero code. The checks are EXPECT,
    // so a mismatch here doesn't end the calling test.
    void expectError(int32_t code, int32_t severity = kSeverityNormal) {
        DeviceErrorSlot slot = errorPeek(kDeviceCrypto);
        EXPECT_EQ(slot.code, code);
        if (code != 0) {
            EXPECT_EQ(slot.severity, severity);
        }
        qorCryptoGetError();
    }
    CoreTestEnvironment env_;
};

// ---- SHA-1

struct VectorCase {
    std::string message;
    size_t repeat;
    const char *digest;
};

class Sha1Vectors : public CryptoTest, public ::testing::WithParamInterface<VectorCase> {};

TEST_P(Sha1Vectors, MatchTheStandardDigests) {
    std::string message;
    for (size_t i = 0; i < GetParam().repeat; ++i)
        message += GetParam().message;
    uint8_t out[20];
    // An empty message goes in as a null pointer with length 0, so the "" vector also covers null
    // data.
    ASSERT_EQ(qorCryptoSha1(message.empty() ? nullptr : message.data(), static_cast<int32_t>(message.size()), out), 0);
    EXPECT_EQ(hex(out, 20), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Fips, Sha1Vectors,
                         ::testing::Values(VectorCase{"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
                                           VectorCase{"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                                           VectorCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
                                                      "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                                           VectorCase{"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}));

TEST_F(CryptoTest, EmptyInputByNullDataOrZeroLength) {
    uint8_t a[20], b[20];
    ASSERT_EQ(qorCryptoSha1(nullptr, 0, a), 0);
    ASSERT_EQ(qorCryptoSha1("xyz", 0, b), 0);
    EXPECT_EQ(hex(a, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(b, 20), hex(a, 20));
}

TEST_F(CryptoTest, StepsAndOneCallAgreeWithOpenSslAcrossBlockBoundaries) {
    std::mt19937 rng(17);
    // SHA-1 padding needs at least 9 bytes (one marker byte and an 8-byte length) in 64-byte
    // blocks. So 55 bytes still fit one block and 56 need a second; 119 and 120 are the same edge
    // one block later.
    std::vector<size_t> lengths = {55, 56, 63, 64, 65, 119, 120, 127, 128, 129};
    for (int i = 0; i < 40; ++i)
        lengths.push_back(rng() % 10000);
    for (size_t length : lengths) {
        Bytes data = randomBytes(length, rng);
        Bytes expected = opensslSha1(data);
        uint8_t oneCall[20];
        ASSERT_EQ(qorCryptoSha1(data.data(), static_cast<int32_t>(length), oneCall), 0);
        EXPECT_EQ(Bytes(oneCall, oneCall + 20), expected) << length;

        Sha1Context *context = qorCryptoSha1Start();
        ASSERT_NE(context, nullptr);
        size_t pos = 0;
        while (pos < length) {
            // A piece can be 0 bytes long, which tests empty updates in mid-stream; the loop still
            // ends because later draws move pos on. The minimum keeps the last piece from running
            // past the data.
            size_t piece = std::min<size_t>(length - pos, rng() % 150);
            ASSERT_EQ(qorCryptoSha1Update(context, data.data() + pos, static_cast<int32_t>(piece)), 0);
            pos += piece;
        }
        uint8_t steps[20];
        // Finishing also gives the context back. The pool holds four, so without this the fifth
        // length would get a null context.
        ASSERT_EQ(qorCryptoSha1Finish(context, steps), 0);
        EXPECT_EQ(Bytes(steps, steps + 20), expected) << length;
    }
}

TEST_F(CryptoTest, PoolOfFourContexts) {
    Sha1Context *contexts[4];
    for (auto &c : contexts) {
        c = qorCryptoSha1Start();
        ASSERT_NE(c, nullptr);
    }
    EXPECT_EQ(qorCryptoSha1Start(), nullptr);
    expectError(kCryptoErrorNoFreeContext, kSeveritySevere);
    uint8_t out[20];
    // The one-call digest needs a free context too, so it fails while all four are held. It
    // reports the general failure code at normal severity, unlike the start call above.
    EXPECT_EQ(qorCryptoSha1("abc", 3, out), 1);
    expectError(kCryptoErrorFailed);

    // A null output discards the digest but frees the context; a second finish is refused.
    EXPECT_EQ(qorCryptoSha1Finish(contexts[1], nullptr), 0);
    EXPECT_EQ(qorCryptoSha1Finish(contexts[1], out), 1);
    expectError(kCryptoErrorBadParameter, kSeveritySevere);
    EXPECT_EQ(qorCryptoSha1Update(contexts[1], "abc", 3), 1);
    expectError(kCryptoErrorBadParameter, kSeveritySevere);
    // Works again because finishing contexts[1] freed one place, while the other three are still
    // held.
    EXPECT_EQ(qorCryptoSha1("abc", 3, out), 0);
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // A context that did not come from the pool is refused by update and finish alike.
    Sha1Context stray{};
    EXPECT_EQ(qorCryptoSha1Update(&stray, "abc", 3), 1);
    expectError(kCryptoErrorBadParameter, kSeveritySevere);
    EXPECT_EQ(qorCryptoSha1Finish(&stray, out), 1);
    expectError(kCryptoErrorBadParameter, kSeveritySevere);
    // Nothing to add: the context is not looked at.
    EXPECT_EQ(qorCryptoSha1Update(&stray, nullptr, 5), 0);
    EXPECT_EQ(qorCryptoSha1Update(&stray, "abc", 0), 0);
    // contexts[1] is left out because it has already been finished and a second finish would
    // return 1.
    for (Sha1Context *c : {contexts[0], contexts[2], contexts[3]})
        EXPECT_EQ(qorCryptoSha1Finish(c, nullptr), 0);
}

TEST_F(CryptoTest, NegativeLengthsAndNullOutputAreRefused) {
    uint8_t out[20];
    EXPECT_EQ(qorCryptoSha1("abc", -1, out), 1);
    expectError(kCryptoErrorBadParameter);
    EXPECT_EQ(qorCryptoSha1("abc", 3, nullptr), 1);
    expectError(kCryptoErrorBadParameter);
    Sha1Context *c = qorCryptoSha1Start();
    EXPECT_EQ(qorCryptoSha1Update(c, "abc", -3), 1);
    expectError(kCryptoErrorBadParameter);
    // The refused update did not end the context, so it can still be finished, which frees it.
    EXPECT_EQ(qorCryptoSha1Finish(c, nullptr), 0);
}

// ---- random numbers

TEST_F(CryptoTest, RandomNumbersVaryAndAFailingSourceGivesZeroWithError6) {
    std::map<uint32_t, int> seen;
    for (int i = 0; i < 64; ++i)
        ++seen[qorCryptoGetRandom()];
    // Allows up to three repeats in 64 draws. Even one is very unlikely among 32-bit values, so a
    // failure here points to a stuck or narrow source.
    EXPECT_GT(seen.size(), 60u);
    expectError(0);
    rt::security::cryptographicBufferSetFailure([] { return true; });
    // Zero could also be a genuine draw, so only the error code tells the caller that the source
    // failed.
    EXPECT_EQ(qorCryptoGetRandom(), 0u);
    expectError(kCryptoErrorFailed);
    // The fixture does not undo the failure hook, so the test must. The checks before it are
    // EXPECT and carry on after a mismatch, so this line is still reached.
    rt::security::cryptographicBufferSetFailure(nullptr);
}

// ---- RSA

struct Key {
    // Both numbers are big-endian without leading zeros, as the verify call receives them; pkey
    // keeps the private half for signing.
    Bytes modulus;
    Bytes exponent;
    std::shared_ptr<EVP_PKEY> pkey;
};

Bytes bnBytes(const BIGNUM *bn) {
    // The size is the shortest that holds the number: exponent 3 takes one byte, 65537 takes three
    // (01 00 01).
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

// Key generation is slow, so each pair of size and exponent is generated once and kept for the
// whole run. The returned reference stays valid when more keys are added, since std::map does not
// move its elements.
const Key &key(int bits, unsigned exponent) {
    static std::map<std::pair<int, unsigned>, Key> cache;
    auto found = cache.find({bits, exponent});
    if (found != cache.end())
        return found->second;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
    BIGNUM *e = BN_new();
    BN_set_word(e, exponent);
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e);
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_keygen(ctx, &pkey);
    EVP_PKEY_CTX_free(ctx);
    BN_free(e);
    // Starting from null makes OpenSSL allocate both numbers, so they are freed here once bnBytes
    // has copied them.
    BIGNUM *n = nullptr;
    BIGNUM *ee = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &ee);
    // The shared pointer owns the key from here on; the copy put in the cache shares it, so it is
    // freed once.
    Key k{bnBytes(n), bnBytes(ee), std::shared_ptr<EVP_PKEY>(pkey, EVP_PKEY_free)};
    BN_free(n);
    BN_free(ee);
    return cache[{bits, exponent}] = k;
}

// A PKCS#1 v1.5 type-1 signature of the given payload (DigestInfo and digest, or the bare digest).
Bytes sign(const Key &k, const Bytes &payload) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey.get(), nullptr);
    EVP_PKEY_sign_init(ctx);
    // No digest algorithm is set on the context, so OpenSSL pads the payload as it stands. That is
    // why the caller must add kDigestInfo itself when it wants that form.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    size_t size = 0;
    // With a null output this call only reports the size needed; the second call signs.
    EVP_PKEY_sign(ctx, nullptr, &size, payload.data(), payload.size());
    Bytes out(size);
    EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &size, payload.data(), payload.size()), 1);
    out.resize(size);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// These 15 bytes go before a 20-byte digest, making a 35-byte payload.
const Bytes kDigestInfo = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

int32_t verify(const Bytes &sig, const Bytes &digest, const Key &k) {
    return qorCryptoRsaVerify(sig.data(), static_cast<int32_t>(sig.size()), digest.data(),
                              static_cast<int32_t>(digest.size()), k.modulus.data(),
                              static_cast<int32_t>(k.modulus.size()), k.exponent.data(),
                              static_cast<int32_t>(k.exponent.size()));
}

struct RsaCase {
    int bits;
    unsigned exponent;
    bool digestInfo;
};

class RsaSignatures : public CryptoTest, public ::testing::WithParamInterface<RsaCase> {};

TEST_P(RsaSignatures, VerifyAndAFlippedBitFailsWithoutError) {
    const RsaCase &c = GetParam();
    const Key &k = key(c.bits, c.exponent);
    std::mt19937 rng(static_cast<uint32_t>(c.bits + c.exponent));
    Bytes digest = opensslSha1(randomBytes(100, rng));
    Bytes payload = digest;
    if (c.digestInfo) {
        payload = kDigestInfo;
        payload.insert(payload.end(), digest.begin(), digest.end());
    }
    Bytes sig = sign(k, payload);
    // The bare digest is passed whichever payload was signed, so the verifier has to accept both
    // forms.
    EXPECT_EQ(verify(sig, digest, k), 0);
    expectError(0);
    EXPECT_EQ(cryptoRsaLiveNodesAfterLastCheck(), 0) << "every number is released";
    for (int i = 0; i < 4; ++i) {
        Bytes flipped = sig;
        // Bit 13, for example, is in byte 1 with mask 0x20. A flip may also lift the signature
        // above the modulus; that too must count as a plain mismatch, with no error set.
        size_t bit = rng() % (flipped.size() * 8);
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(verify(flipped, digest, k), 1);
        expectError(0);
    }
    Bytes otherDigest = digest;
    otherDigest[19] ^= 1;
    EXPECT_EQ(verify(sig, otherDigest, k), 1);
    expectError(0);
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaSignatures,
                         ::testing::Values(RsaCase{512, 3, true}, RsaCase{512, 65537, false}, RsaCase{1024, 3, false},
                                           RsaCase{1024, 65537, true}, RsaCase{2048, 3, true},
                                           RsaCase{2048, 65537, true}, RsaCase{2048, 65537, false}));

TEST_F(CryptoTest, RsaArgumentsAreChecked) {
    const Key &k = key(512, 65537);
    Bytes digest(20, 7);
    // This filler is not a real signature, so a result of 1 would prove little; the error code
    // shows that the argument check refused the call.
    Bytes sig(k.modulus.size(), 1);
    const uint8_t *p[4] = {sig.data(), digest.data(), k.modulus.data(), k.exponent.data()};
    int32_t n[4] = {static_cast<int32_t>(sig.size()), 20, static_cast<int32_t>(k.modulus.size()),
                    static_cast<int32_t>(k.exponent.size())};
    for (int which = 0; which < 4; ++which) {
        for (int kind = 0; kind < 3; ++kind) { // null pointer, zero length, negative length
            // Fresh copies each round, so exactly one of the eight arguments is bad in each of the
            // 12 calls.
            const uint8_t *q[4] = {p[0], p[1], p[2], p[3]};
            int32_t m[4] = {n[0], n[1], n[2], n[3]};
            if (kind == 0)
                q[which] = nullptr;
            if (kind == 1)
                m[which] = 0;
            if (kind == 2)
                m[which] = -1;
            EXPECT_EQ(qorCryptoRsaVerify(q[0], m[0], q[1], m[1], q[2], m[2], q[3], m[3]), 1) << which << kind;
            expectError(kCryptoErrorBadParameter);
        }
    }
}

TEST_F(CryptoTest, ModuliTooShortForTheirBlockAreRefused) {
    // k = modulus bytes, L = digest bytes; neither block fits: refused before anything is written.
    struct {
        // The bare block needs three bytes besides the digest: 20 + 3 = 23 fits where 22 does not.
        // With the 15-byte prefix it needs 38, so at 37 only the bare form can be tried.
        int32_t k;
        int32_t L;
        int32_t result;
        int32_t error;
    } cases[] = {{16, 20, 1, kCryptoErrorBadParameter},
                 {22, 20, 1, kCryptoErrorBadParameter},
                 {30, 64, 1, kCryptoErrorBadParameter},
                 {37, 64, 1, kCryptoErrorBadParameter},
                 {23, 20, 1, 0}, // the bare block fits: tried, no match
                 {37, 20, 1, 0}};
    std::mt19937 rng(5);
    for (auto &c : cases) {
        Bytes modulus = randomBytes(static_cast<size_t>(c.k), rng);
        // Sets the top bit so that the modulus really fills all k bytes.
        modulus[0] |= 0x80;
        Bytes sig = randomBytes(static_cast<size_t>(c.k), rng);
        Bytes digest = randomBytes(static_cast<size_t>(c.L), rng);
        uint8_t e[] = {3};
        EXPECT_EQ(qorCryptoRsaVerify(sig.data(), c.k, digest.data(), c.L, modulus.data(), c.k, e, 1), c.result)
            << c.k << " " << c.L;
        expectError(c.error);
    }
}

TEST_F(CryptoTest, ZeroModulusFailsClosed) {
    Bytes zero(64, 0), sig(64, 5), digest(20, 1);
    uint8_t e[] = {1, 0, 1};
    EXPECT_EQ(qorCryptoRsaVerify(sig.data(), 64, digest.data(), 20, zero.data(), 64, e, 3), 1);
    // The pointers and lengths are all acceptable, so the refusal comes from the calculation and
    // carries the failure code, not the bad-parameter one.
    expectError(kCryptoErrorFailed);
}

} // namespace
