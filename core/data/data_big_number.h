// The runtime's small big-number library, as far as the signature check needs it. Numbers are reference
// counted nodes; every operation consumes the references it is given and returns a new one (null after a
// failure, which the library also records as failed). Limbs are 64-bit items of 31 bits each once normalised,
// least significant first. One library serves one thread at a time (the crypto entries run under the API lock).
#pragma once

#include <cstdint>

struct BigNumber {
    int32_t refCount; // kBigNumberPermanent marks a node that is never freed
    BigNumber *next;  // live list or free list
    int32_t used;
    int32_t capacity;
    int32_t sign; // +1 or -1
    int64_t *limbs;
};

inline constexpr int32_t kBigNumberPermanent = 123456789;
inline constexpr int kBigNumberLimbBits = 31;
inline constexpr int64_t kBigNumberLimbMask = (int64_t{1} << kBigNumberLimbBits) - 1;
inline constexpr int32_t kBigNumberKaratsubaLimbs = 12;

class BigNumberLibrary {
public:
    BigNumberLibrary() = default;
    ~BigNumberLibrary();
    BigNumberLibrary(const BigNumberLibrary &) = delete;
    BigNumberLibrary &operator=(const BigNumberLibrary &) = delete;

    // Frees every node and makes the constants 0, 1, -1 and 256 (256 permanent). Clears the failure.
    void reset();
    // Frees every node, live or free.
    void freeAll();

    BigNumber *zero() { return ref(zero_); }
    BigNumber *one() { return ref(one_); }
    BigNumber *minusOne() { return ref(minusOne_); }

    BigNumber *fromBytes(const uint8_t *bytes, int32_t length); // big-endian unsigned
    BigNumber *fromInt(int64_t value);
    BigNumber *ref(BigNumber *n);
    void release(BigNumber *n);

    BigNumber *add(BigNumber *a, BigNumber *b);
    BigNumber *subtract(BigNumber *a, BigNumber *b);
    BigNumber *multiply(BigNumber *a, BigNumber *b);
    // Truncating division: quotient rounded toward zero, remainder with the dividend's sign. Either output
    // may be null when not wanted. False on failure (a zero divisor included).
    bool divide(BigNumber *a, BigNumber *b, BigNumber **quotient, BigNumber **remainder);
    // The remainder made non-negative; a modulus of 0 or less is a failure.
    BigNumber *mod(BigNumber *a, BigNumber *m);
    BigNumber *shiftRight1(BigNumber *a);
    // base^exponent mod modulus, right to left; a negative exponent is a failure.
    BigNumber *modExp(BigNumber *base, BigNumber *exponent, BigNumber *modulus);
    // -1, 0 or 1; does not consume.
    int compare(const BigNumber *a, const BigNumber *b) const;

    // Big-endian unsigned bytes of |n| into out (exactly length bytes, leading zeros); false when it does
    // not fit. Does not consume.
    bool toBytes(const BigNumber *n, uint8_t *out, int32_t length) const;

    bool failed() const { return failed_; }
    int32_t liveCount() const { return liveCount_; }
    // Walks the lists and checks them against the counters and the reference counts; false (and failed) when
    // they disagree.
    bool checkBookkeeping();

private:
    BigNumber *make(int32_t capacity);
    bool reserve(BigNumber *n, int32_t capacity);
    BigNumber *writable(BigNumber *n, int32_t capacity);
    bool normalise(BigNumber *n);
    void trim(BigNumber *n);
    BigNumber *fail();
    bool usable(const BigNumber *n);
    BigNumber *slice(const BigNumber *n, int32_t from, int32_t count);
    BigNumber *shiftLimbs(BigNumber *n, int32_t count);
    BigNumber *schoolbook(const BigNumber *a, const BigNumber *b);
    BigNumber *karatsuba(BigNumber *a, BigNumber *b);
    BigNumber *addSigned(BigNumber *a, BigNumber *b, int32_t bSign);

    BigNumber *live_ = nullptr;
    BigNumber *free_ = nullptr;
    int32_t liveCount_ = 0;
    int32_t freeCount_ = 0;
    bool failed_ = false;
    BigNumber *zero_ = nullptr;
    BigNumber *one_ = nullptr;
    BigNumber *minusOne_ = nullptr;
    BigNumber *n256_ = nullptr;
};
