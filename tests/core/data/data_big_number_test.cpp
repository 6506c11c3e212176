/*
 * Checks the big number library by doing the same arithmetic twice, once on its own nodes and once
 * on OpenSSL BIGNUMs built from the same random bytes. The arithmetic calls take over the
 * references passed to them, so a test releases just the results, mostly through expectEqual, and
 * keeps an operand by passing an extra ref. A failure stays set in the library until reset, which
 * is why tests that provoke one reset before TearDown looks.
 */
#include "core/data/data_big_number.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Bn bn(const Bytes &b, bool negative = false) {
    Bn n(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr), BN_free);
    BN_set_negative(n.get(), negative ? 1 : 0);
    return n;
}

// A random operand of `limbs` 31-bit limbs (as bytes), with an optional forced top byte.
Bytes operand(std::mt19937 &rng, int limbs, int topByte = -1) {
    // Rounding up to bytes can spill into one more limb: 1 limb gives (31 + 7) / 8 = 4 bytes, so a
    // top byte of 0x80 or more sets bit 31 and needs a second limb, while 0x7F stays at one.
    size_t bytes = static_cast<size_t>((limbs * 31 + 7) / 8);
    Bytes b(bytes);
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    if (topByte >= 0)
        b[0] = static_cast<uint8_t>(topByte);
    // A zero top byte would shorten the number, so it becomes 1, also when 0 was forced.
    if (b[0] == 0)
        b[0] = 1;
    return b;
}

class BigNumberTest : public ::testing::Test {
protected:
    void SetUp() override { lib.reset(); }
    void TearDown() override {
        EXPECT_TRUE(lib.checkBookkeeping());
        EXPECT_FALSE(lib.failed());
        EXPECT_EQ(lib.liveCount(), 4) << "only the constants remain";
    }

    BigNumber *make(const Bytes &b, bool negative = false) {
        BigNumber *n = lib.fromBytes(b.data(), static_cast<int32_t>(b.size()));
        // Zero must keep sign 1, so a negative request is ignored for it.
        if (negative && n->used > 0)
            n->sign = -1;
        return n;
    }

    // Checks n against OpenSSL's value and releases it.
    void expectEqual(BigNumber *n, const BIGNUM *expected, const char *what) {
        ASSERT_NE(n, nullptr) << what;
        for (int32_t i = 0; i < n->used; ++i)
            ASSERT_LE(n->limbs[i], kBigNumberLimbMask) << what;
        if (n->used > 0) {
            EXPECT_NE(n->limbs[n->used - 1], 0) << what << ": trimmed";
        }
        // One byte more than OpenSSL needs: toBytes has to pad in front with zeros, and zero
        // itself still gets a buffer of 1 byte.
        Bytes bytes(static_cast<size_t>(BN_num_bytes(expected)) + 1);
        ASSERT_TRUE(lib.toBytes(n, bytes.data(), static_cast<int32_t>(bytes.size())));
        Bn got = bn(bytes, n->sign < 0);
        EXPECT_EQ(BN_cmp(got.get(), expected), 0)
            << what << ": " << BN_bn2hex(got.get()) << " vs " << BN_bn2hex(expected);
        // BN_cmp cannot see a negative zero, because BN_set_negative leaves zero positive;
        // comparing the signs directly does.
        EXPECT_EQ(n->sign < 0, BN_is_negative(expected) != 0) << what;
        lib.release(n);
    }

    BigNumberLibrary lib;
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx{BN_CTX_new(), BN_CTX_free};
};

TEST_F(BigNumberTest, MultiplyAroundTheKaratsubaThreshold) {
    std::mt19937 rng(1);
    for (int la : {1, 5, 11, 12, 13, 24, 25, 40, 67, 133, 200}) {
        for (int lb : {1, 11, 12, 13, 67, 200}) {
            Bytes a = operand(rng, la), b = operand(rng, lb);
            bool na = rng() & 1, nb = rng() & 1;
            Bn expected(BN_new(), BN_free);
            BN_mul(expected.get(), bn(a, na).get(), bn(b, nb).get(), ctx.get());
            expectEqual(lib.multiply(make(a, na), make(b, nb)), expected.get(), "multiply");
        }
    }
    // Squaring through two references of one node.
    Bytes a = operand(rng, 70);
    BigNumber *x = make(a);
    Bn expected(BN_new(), BN_free);
    BN_sqr(expected.get(), bn(a).get(), ctx.get());
    // multiply consumes two references, so x needs a second one although both operands are the
    // same node.
    expectEqual(lib.multiply(lib.ref(x), x), expected.get(), "square");
}

TEST_F(BigNumberTest, DivideWithSmallAndLargeTopLimbsAndSingleLimbDivisors) {
    std::mt19937 rng(2);
    // In {5, 8} the dividend is shorter than the divisor, so the quotient is zero and the
    // remainder is the dividend.
    struct {
        int dividendLimbs, divisorLimbs, divisorTop;
    } cases[] = {{10, 1, -1},    {67, 1, 0x7F}, {30, 3, 0x00}, {30, 3, 0x01}, {60, 20, 0x80},
                 {60, 20, 0xFF}, {132, 66, -1}, {5, 8, -1},    {20, 20, -1}};
    for (auto &c : cases) {
        // Bit 0 of signs negates the dividend and bit 1 the divisor. Division truncates toward
        // zero and the remainder follows the dividend: -7 / 2 gives -3 and -1.
        for (int signs = 0; signs < 4; ++signs) {
            Bytes a = operand(rng, c.dividendLimbs), b = operand(rng, c.divisorLimbs, c.divisorTop);
            bool na = signs & 1, nb = signs & 2;
            Bn q(BN_new(), BN_free), r(BN_new(), BN_free);
            BN_div(q.get(), r.get(), bn(a, na).get(), bn(b, nb).get(), ctx.get());
            BigNumber *gq = nullptr, *gr = nullptr;
            ASSERT_TRUE(lib.divide(make(a, na), make(b, nb), &gq, &gr));
            expectEqual(gq, q.get(), "quotient");
            expectEqual(gr, r.get(), "remainder");
        }
    }
    BigNumber *q = nullptr, *r = nullptr;
    EXPECT_FALSE(lib.divide(make(operand(rng, 3)), lib.zero(), &q, &r));
    EXPECT_EQ(q, nullptr);
    EXPECT_TRUE(lib.failed());
    lib.reset(); // the failure is the library's until it is reset
}

TEST_F(BigNumberTest, AddSubtractWithMixedSigns) {
    std::mt19937 rng(3);
    for (int i = 0; i < 60; ++i) {
        Bytes a = operand(rng, 1 + static_cast<int>(rng() % 30)), b = operand(rng, 1 + static_cast<int>(rng() % 30));
        bool na = rng() & 1, nb = rng() & 1;
        Bn sum(BN_new(), BN_free), diff(BN_new(), BN_free);
        BN_add(sum.get(), bn(a, na).get(), bn(b, nb).get());
        BN_sub(diff.get(), bn(a, na).get(), bn(b, nb).get());
        expectEqual(lib.add(make(a, na), make(b, nb)), sum.get(), "add");
        expectEqual(lib.subtract(make(a, na), make(b, nb)), diff.get(), "subtract");
    }
    // x - x is zero with a positive sign.
    Bytes a = operand(rng, 9);
    BigNumber *z = lib.subtract(make(a), make(a));
    EXPECT_EQ(z->used, 0);
    EXPECT_EQ(z->sign, 1);
    lib.release(z);
}

TEST_F(BigNumberTest, FromBytesWithLeadingZerosAndCompare) {
    Bytes padded = {0, 0, 0, 1, 2, 3};
    Bytes plain = {1, 2, 3};
    BigNumber *a = make(padded);
    BigNumber *b = make(plain);
    EXPECT_EQ(lib.compare(a, b), 0);
    EXPECT_EQ(a->used, b->used);
    // add consumes the extra reference to b and the one from one(); compare consumes nothing, so
    // a, b, c and m1 are all still owned at the end.
    BigNumber *c = lib.add(lib.ref(b), lib.one());
    EXPECT_EQ(lib.compare(a, c), -1);
    EXPECT_EQ(lib.compare(c, a), 1);
    BigNumber *m1 = lib.minusOne();
    EXPECT_EQ(lib.compare(m1, a), -1);
    for (BigNumber *n : {a, b, c, m1})
        lib.release(n);
}

TEST_F(BigNumberTest, ModExpAndModAgainstOpenSsl) {
    std::mt19937 rng(4);
    for (int limbs : {1, 2, 5, 17, 34}) {
        Bytes base = operand(rng, limbs + 1), exponent = operand(rng, 1 + limbs / 4), modulus = operand(rng, limbs);
        modulus.back() |= 1;
        Bn expected(BN_new(), BN_free);
        BN_mod_exp(expected.get(), bn(base).get(), bn(exponent).get(), bn(modulus).get(), ctx.get());
        expectEqual(lib.modExp(make(base), make(exponent), make(modulus)), expected.get(), "modExp");
        Bn r(BN_new(), BN_free);
        // BN_nnmod gives the non-negative residue, so -7 mod 5 is 3, where a truncating division
        // would leave -2.
        BN_nnmod(r.get(), bn(base, true).get(), bn(modulus).get(), ctx.get());
        expectEqual(lib.mod(make(base, true), make(modulus)), r.get(), "mod of a negative");
    }
    EXPECT_EQ(lib.mod(make({5}), lib.minusOne()), nullptr);
    EXPECT_TRUE(lib.failed());
    // Without this reset the next failed() check would pass on the old failure.
    lib.reset();
    EXPECT_EQ(lib.modExp(make({5}), lib.minusOne(), make({7})), nullptr);
    EXPECT_TRUE(lib.failed());
    lib.reset();
}

TEST_F(BigNumberTest, ReleasedNodesAreReused) {
    BigNumber *a = make({1, 2, 3, 4, 5});
    lib.release(a);
    BigNumber *b = make({9});
    // The node released last is handed out again; a is compared as an address and no longer read.
    EXPECT_EQ(a, b);
    lib.release(b);
    lib.release(b); // one release too many is caught
    EXPECT_TRUE(lib.failed());
    lib.reset();
}

} // namespace
