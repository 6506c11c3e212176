/*
 * Signed whole-number arithmetic of growing size, up to division and modular powers, on numbers
 * that the library owns and recycles. A number is a sign and a magnitude in 31-bit limbs, lowest
 * first, with no zero limb on top; zero has no limbs and sign 1. Operations from add to modExp use
 * up one reference to each operand, and a last reference lets some of them work in place. A
 * failing operation returns null or false and raises a flag that reset clears.
 */
#include "core/data/data_big_number.h"

#include <algorithm>
#include <cstring>

#include "core/memory/memory_system_alloc.h"

namespace {

constexpr int64_t kBase = int64_t{1} << kBigNumberLimbBits;

bool isZero(const BigNumber *n) { return n->used == 0; }

} // namespace

BigNumberLibrary::~BigNumberLibrary() { freeAll(); }

// Frees both lists whatever the reference counts say, so pointers handed out earlier are dead
// afterwards, the constants included.
void BigNumberLibrary::freeAll() {
    for (BigNumber *list : {live_, free_}) {
        while (list != nullptr) {
            BigNumber *next = list->next;
            qor::qorFreeOS(list->limbs);
            qor::qorFreeOS(list);
            list = next;
        }
    }
    live_ = free_ = nullptr;
    liveCount_ = freeCount_ = 0;
    zero_ = one_ = minusOne_ = n256_ = nullptr;
}

// The flag is cleared before the constants are made, so a failed allocation among them stays on
// record.
void BigNumberLibrary::reset() {
    freeAll();
    failed_ = false;
    zero_ = fromInt(0);
    one_ = fromInt(1);
    minusOne_ = fromInt(-1);
    n256_ = fromInt(256);
    if (n256_ != nullptr)
        n256_->refCount = kBigNumberPermanent;
}

BigNumber *BigNumberLibrary::fail() {
    failed_ = true;
    return nullptr;
}

// A released number stays in memory with a count of 0, so a stale pointer is caught until make
// reuses the number. Null gives false without raising the flag.
bool BigNumberLibrary::usable(const BigNumber *n) {
    if (n == nullptr)
        return false;
    if (n->refCount <= 0 || n->sign * n->sign != 1 || n->used < 0 || n->used > n->capacity) {
        failed_ = true;
        return false;
    }
    return true;
}

// Returns a zero with one reference, recycled from the free list if possible. A recycled number
// keeps its old limbs and capacity, so callers write each limb before counting it in used.
BigNumber *BigNumberLibrary::make(int32_t capacity) {
    BigNumber *n = free_;
    if (n != nullptr) {
        free_ = n->next;
        --freeCount_;
    } else {
        n = static_cast<BigNumber *>(qor::qorMallocOS(sizeof(BigNumber), false));
        if (n == nullptr)
            return fail();
        std::memset(n, 0, sizeof *n);
    }
    n->refCount = 1;
    n->used = 0;
    n->sign = 1;
    n->next = live_;
    live_ = n;
    ++liveCount_;
    if (!reserve(n, std::max(capacity, 1))) {
        release(n);
        return fail();
    }
    return n;
}

bool BigNumberLibrary::reserve(BigNumber *n, int32_t capacity) {
    if (capacity <= n->capacity)
        return true;
    int32_t grown = std::max(capacity, n->capacity * 2);
    auto *limbs =
        static_cast<int64_t *>(qor::qorReallocOS(n->limbs, sizeof(int64_t) * static_cast<size_t>(grown), false));
    if (limbs == nullptr) {
        failed_ = true;
        return false;
    }
    n->limbs = limbs;
    n->capacity = grown;
    return true;
}

BigNumber *BigNumberLibrary::ref(BigNumber *n) {
    if (!usable(n))
        return nullptr;
    if (n->refCount != kBigNumberPermanent)
        ++n->refCount;
    return n;
}

// The last reference moves the number to the free list, memory included, for make to reuse. The
// live list is searched from its newest member, so long-lived numbers take longest to release.
void BigNumberLibrary::release(BigNumber *n) {
    if (n == nullptr || n->refCount == kBigNumberPermanent)
        return;
    if (n->refCount <= 0) {
        failed_ = true;
        return;
    }
    if (--n->refCount > 0)
        return;
    BigNumber **link = &live_;
    while (*link != nullptr && *link != n)
        link = &(*link)->next;
    if (*link == nullptr) { // not on the live list
        failed_ = true;
        return;
    }
    *link = n->next;
    --liveCount_;
    n->next = free_;
    free_ = n;
    ++freeCount_;
}

bool BigNumberLibrary::checkBookkeeping() {
    int32_t live = 0, free = 0;
    for (BigNumber *n = live_; n != nullptr; n = n->next, ++live)
        if (n->refCount <= 0)
            failed_ = true;
    for (BigNumber *n = free_; n != nullptr; n = n->next)
        ++free;
    if (live != liveCount_ || free != freeCount_)
        failed_ = true;
    return !failed_;
}

// Trades the caller's reference for a number that may be changed: n itself when that reference is
// the only one, else a copy, so other holders keep their value. Running out of memory uses up the
// reference too.
BigNumber *BigNumberLibrary::writable(BigNumber *n, int32_t capacity) {
    if (!usable(n))
        return fail();
    if (n->refCount == 1) {
        if (!reserve(n, capacity)) {
            release(n);
            return nullptr;
        }
        return n;
    }
    BigNumber *copy = make(std::max(capacity, n->used));
    if (copy != nullptr) {
        std::memcpy(copy->limbs, n->limbs, sizeof(int64_t) * static_cast<size_t>(n->used));
        copy->used = n->used;
        copy->sign = n->sign;
    }
    release(n);
    return copy;
}

// Brings limbs that addSigned left negative or too large back to 31 bits. For 5 - 7 the limb -2
// becomes 2^31 - 2 with carry -1; the carry is appended, both limbs are negated and the sign
// flips, giving {-(2^31 - 2), 1}. The second pass turns that into {2, 0}, cut to {2} with sign -1.
bool BigNumberLibrary::normalise(BigNumber *n) {
    for (int pass = 0; pass < 2; ++pass) {
        int64_t carry = 0;
        for (int32_t i = 0; i < n->used; ++i) {
            int64_t v = n->limbs[i] + carry;
            n->limbs[i] = v & kBigNumberLimbMask;
            // The shift rounds down, so a negative v passes its borrow on as a negative carry
            // while the masked limb stays non-negative.
            carry = v >> kBigNumberLimbBits;
        }
        while (carry > 0) {
            if (!reserve(n, n->used + 1))
                return false;
            n->limbs[n->used++] = carry & kBigNumberLimbMask;
            carry >>= kBigNumberLimbBits;
        }
        if (carry == 0)
            break;
        // A negative top: the value is below zero, so the magnitude is its negation and the sign flips.
        if (!reserve(n, n->used + 1))
            return false;
        n->limbs[n->used++] = carry;
        for (int32_t i = 0; i < n->used; ++i)
            n->limbs[i] = -n->limbs[i];
        n->sign = -n->sign;
    }
    while (n->used > 0 && n->limbs[n->used - 1] == 0)
        --n->used;
    // compare looks at signs first and would put a negative zero below a positive one.
    if (n->used == 0)
        n->sign = 1;
    return true;
}

// Drops leading zero limbs: all the normalisation a result needs whose limbs are already within 31 bits and
// non-negative (products, slices, shifts and quotients of normalised numbers).
void BigNumberLibrary::trim(BigNumber *n) {
    while (n->used > 0 && n->limbs[n->used - 1] == 0)
        --n->used;
    if (n->used == 0)
        n->sign = 1;
}

BigNumber *BigNumberLibrary::fromInt(int64_t value) {
    BigNumber *n = make(3);
    if (n == nullptr)
        return nullptr;
    // Unsigned negation also covers the lowest int64: its magnitude 2^63 becomes limbs {0, 0, 2},
    // within the three limbs that 64 bits need at most.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    while (magnitude != 0) {
        n->limbs[n->used++] = static_cast<int64_t>(magnitude & kBigNumberLimbMask);
        magnitude >>= kBigNumberLimbBits;
    }
    n->sign = value < 0 ? -1 : 1;
    return n;
}

// Reads an unsigned number, most significant byte first: {1, 2} gives 1 * 256 + 2 = 258. Leading
// zero bytes add no limb, so nothing needs trimming.
BigNumber *BigNumberLibrary::fromBytes(const uint8_t *bytes, int32_t length) {
    BigNumber *n = make(length / 3 + 2);
    if (n == nullptr)
        return nullptr;
    // Multiply by 256 and add the byte, byte after byte.
    for (int32_t k = 0; k < length; ++k) {
        int64_t carry = bytes[k];
        for (int32_t i = 0; i < n->used; ++i) {
            int64_t v = n->limbs[i] * 256 + carry;
            n->limbs[i] = v & kBigNumberLimbMask;
            carry = v >> kBigNumberLimbBits;
        }
        if (carry != 0) {
            if (!reserve(n, n->used + 1)) {
                release(n);
                return nullptr;
            }
            n->limbs[n->used++] = carry;
        }
    }
    return n;
}

// Writes the magnitude without its sign, right-aligned and most significant byte first: 512 in
// four bytes is 0, 0, 2, 0. A set bit beyond length gives false, with the lower bits already
// written.
bool BigNumberLibrary::toBytes(const BigNumber *n, uint8_t *out, int32_t length) const {
    std::memset(out, 0, static_cast<size_t>(length));
    int64_t bitPos = 0;
    for (int32_t i = 0; i < n->used; ++i, bitPos += kBigNumberLimbBits) {
        for (int b = 0; b < kBigNumberLimbBits; ++b) {
            if (!((n->limbs[i] >> b) & 1))
                continue;
            int64_t bit = bitPos + b;
            int64_t byte = bit / 8;
            if (byte >= length)
                return false;
            out[length - 1 - byte] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
    return true;
}

int BigNumberLibrary::compare(const BigNumber *a, const BigNumber *b) const {
    if (a->sign != b->sign)
        return a->sign < b->sign ? -1 : 1;
    int magnitude = 0;
    if (a->used != b->used) {
        magnitude = a->used < b->used ? -1 : 1;
    } else {
        for (int32_t i = a->used - 1; i >= 0 && magnitude == 0; --i)
            if (a->limbs[i] != b->limbs[i])
                magnitude = a->limbs[i] < b->limbs[i] ? -1 : 1;
    }
    // Of two negative numbers the one with the larger magnitude is smaller: -5 against -3 gives 1
    // * -1 = -1.
    return a->sign * magnitude;
}

// bSign turns b's sign for the sum without changing b, which others may hold. With two references
// a and b may be the same number: writable then copies it and shorter stays intact.
BigNumber *BigNumberLibrary::addSigned(BigNumber *a, BigNumber *b, int32_t bSign) {
    if (!usable(a) || !usable(b)) {
        release(a);
        release(b);
        return fail();
    }
    // Into the longer operand: its sign is the sum's until the normalisation says otherwise.
    bool intoA = a->used >= b->used;
    BigNumber *longer = intoA ? a : b;
    BigNumber *shorter = intoA ? b : a;
    int32_t longerSign = intoA ? a->sign : b->sign * bSign;
    int32_t shorterSign = intoA ? b->sign * bSign : a->sign;
    BigNumber *r = writable(longer, longer->used + 1);
    if (r == nullptr) {
        release(shorter);
        return nullptr;
    }
    r->sign = longerSign;
    int64_t factor = shorterSign * r->sign;
    for (int32_t i = 0; i < shorter->used; ++i)
        r->limbs[i] += factor * shorter->limbs[i];
    release(shorter);
    if (!normalise(r)) {
        release(r);
        return fail();
    }
    return r;
}

BigNumber *BigNumberLibrary::add(BigNumber *a, BigNumber *b) { return addSigned(a, b, 1); }

BigNumber *BigNumberLibrary::subtract(BigNumber *a, BigNumber *b) { return addSigned(a, b, -1); }

BigNumber *BigNumberLibrary::schoolbook(const BigNumber *a, const BigNumber *b) {
    BigNumber *r = make(a->used + b->used + 1);
    if (r == nullptr)
        return nullptr;
    std::fill(r->limbs, r->limbs + a->used + b->used, 0);
    for (int32_t i = 0; i < a->used; ++i) {
        int64_t carry = 0;
        int64_t ai = a->limbs[i];
        for (int32_t j = 0; j < b->used; ++j) {
            // At most (2^31 - 1)^2 + 2 * (2^31 - 1) = 2^62 - 1, so this cannot overflow.
            int64_t v = r->limbs[i + j] + ai * b->limbs[j] + carry;
            r->limbs[i + j] = v & kBigNumberLimbMask;
            carry = v >> kBigNumberLimbBits;
        }
        r->limbs[i + b->used] = carry;
    }
    // With limbs below 2^31 every carry stays below 2^31, the top one included.
    r->used = a->used + b->used;
    r->sign = a->sign * b->sign;
    trim(r);
    return r;
}

// Copies limbs as a non-negative number and leaves n's reference alone. The count is cut where n
// ends, down to zero when n ends before from.
BigNumber *BigNumberLibrary::slice(const BigNumber *n, int32_t from, int32_t count) {
    count = std::max(0, std::min(count, n->used - from));
    BigNumber *r = make(count);
    if (r == nullptr)
        return nullptr;
    if (count > 0)
        std::memcpy(r->limbs, n->limbs + from, sizeof(int64_t) * static_cast<size_t>(count));
    r->used = count;
    trim(r);
    return r;
}

// Multiplies by 2^(31 * count). Null passes through so that karatsuba can chain calls, and zero so
// that it stays without limbs.
BigNumber *BigNumberLibrary::shiftLimbs(BigNumber *n, int32_t count) {
    if (n == nullptr || isZero(n) || count == 0)
        return n;
    BigNumber *r = writable(n, n->used + count);
    if (r == nullptr)
        return nullptr;
    std::memmove(r->limbs + count, r->limbs, sizeof(int64_t) * static_cast<size_t>(r->used));
    std::fill(r->limbs, r->limbs + count, 0);
    r->used += count;
    return r;
}

// Needs three half-size products instead of four. In decimal with m = 1, 12 * 34 has z0 = 8, z2 =
// 3 and z1 = 3 * 7 - 8 - 3 = 10, so 300 + 100 + 8 = 408. It only reads a and b; multiply releases
// them.
BigNumber *BigNumberLibrary::karatsuba(BigNumber *a, BigNumber *b) {
    // a = a1 B^m + a0, b = b1 B^m + b0; a b = z2 B^2m + z1 B^m + z0 with z1 = (a0 + a1)(b0 + b1) - z0 - z2.
    int32_t m = std::max(a->used, b->used) / 2;
    BigNumber *a0 = slice(a, 0, m);
    BigNumber *a1 = slice(a, m, a->used);
    BigNumber *b0 = slice(b, 0, m);
    BigNumber *b1 = slice(b, m, b->used);
    // Each ref supplies the reference that multiply uses up, so the halves last until the sums for
    // z1. A null from a failed step runs through the later calls, which still release their other
    // operand.
    BigNumber *z0 = multiply(ref(a0), ref(b0));
    BigNumber *z2 = multiply(ref(a1), ref(b1));
    BigNumber *z1 = multiply(add(a0, a1), add(b0, b1));
    z1 = subtract(subtract(z1, ref(z0)), ref(z2));
    BigNumber *r = add(add(shiftLimbs(z2, 2 * m), shiftLimbs(z1, m)), z0);
    // The slices carry no sign, so the product gets its sign here, and zero keeps sign 1.
    if (r != nullptr && !isZero(r))
        r->sign = a->sign * b->sign;
    return r;
}

// Squaring passes the same number twice and needs two references to it, as both are released.
BigNumber *BigNumberLibrary::multiply(BigNumber *a, BigNumber *b) {
    if (!usable(a) || !usable(b)) {
        release(a);
        release(b);
        return fail();
    }
    BigNumber *r = std::min(a->used, b->used) < kBigNumberKaratsubaLimbs ? schoolbook(a, b) : karatsuba(a, b);
    release(a);
    release(b);
    return r != nullptr ? r : fail();
}

// Rounds the quotient toward zero and gives the remainder the sign of a: -7 / 2 is -3, remainder
// -1. Either output pointer may be null. A failure flag left by an earlier call makes this
// division fail too.
bool BigNumberLibrary::divide(BigNumber *a, BigNumber *b, BigNumber **quotient, BigNumber **remainder) {
    if (quotient != nullptr)
        *quotient = nullptr;
    if (remainder != nullptr)
        *remainder = nullptr;
    if (!usable(a) || !usable(b) || isZero(b)) {
        release(a);
        release(b);
        fail();
        return false;
    }
    BigNumber *q = nullptr;
    BigNumber *r = nullptr;
    int32_t n = b->used;
    if (a->used < n) {
        q = make(1);
        // The quotient stays zero and a itself is the remainder; the sign written to r below is
        // a's own.
        r = ref(a);
    } else if (n == 1) {
        // One limb: direct 64-bit division from the top.
        int64_t d = b->limbs[0];
        q = make(a->used);
        r = make(1);
        if (q != nullptr && r != nullptr) {
            int64_t rem = 0;
            for (int32_t i = a->used - 1; i >= 0; --i) {
                int64_t cur = rem * kBase + a->limbs[i];
                q->limbs[i] = cur / d;
                rem = cur % d;
            }
            q->used = a->used;
            r->limbs[0] = rem;
            r->used = 1;
        }
    } else {
        // Long division with both operands scaled so that the divisor's top limb has its high bit set, which
        // keeps each quotient estimate at most two above the true digit.
        int shift = 0;
        // Ends only because the top limb is not zero. A top limb of 5 is shifted by 28, the first
        // shift to reach 2^30.
        for (int64_t top = b->limbs[n - 1]; top < (kBase >> 1); top <<= 1)
            ++shift;
        int32_t m = a->used - n;
        BigNumber *u = make(a->used + 1);
        BigNumber *v = make(n);
        q = make(m + 1);
        r = make(n);
        if (u != nullptr && v != nullptr && q != nullptr && r != nullptr) {
            int64_t carry = 0;
            for (int32_t i = 0; i < n; ++i) {
                int64_t x = (b->limbs[i] << shift) | carry;
                v->limbs[i] = x & kBigNumberLimbMask;
                carry = x >> kBigNumberLimbBits;
            }
            carry = 0;
            for (int32_t i = 0; i < a->used; ++i) {
                int64_t x = (a->limbs[i] << shift) | carry;
                u->limbs[i] = x & kBigNumberLimbMask;
                carry = x >> kBigNumberLimbBits;
            }
            u->limbs[a->used] = carry;
            const int64_t *vl = v->limbs;
            int64_t *ul = u->limbs;
            for (int32_t j = m; j >= 0; --j) {
                int64_t num = ul[j + n] * kBase + ul[j + n - 1];
                int64_t qhat = num / vl[n - 1];
                int64_t rhat = num % vl[n - 1];
                // The estimate uses only the top limb of v and can be too high; the next limb
                // corrects it. Once rhat reaches the base the comparison can no longer hold, so
                // the loop stops.
                while (qhat >= kBase || qhat * vl[n - 2] > rhat * kBase + ul[j + n - 2]) {
                    --qhat;
                    rhat += vl[n - 1];
                    if (rhat >= kBase)
                        break;
                }
                int64_t borrow = 0;
                for (int32_t i = 0; i < n; ++i) {
                    int64_t p = qhat * vl[i];
                    int64_t t = ul[i + j] - borrow - (p & kBigNumberLimbMask);
                    ul[i + j] = t & kBigNumberLimbMask;
                    borrow = (p >> kBigNumberLimbBits) - (t >> kBigNumberLimbBits);
                }
                int64_t t = ul[j + n] - borrow;
                ul[j + n] = t;
                // The estimate was still one too large: v is added back once, and its final carry
                // cancels the negative top limb.
                if (t < 0) {
                    --qhat;
                    int64_t c = 0;
                    for (int32_t i = 0; i < n; ++i) {
                        int64_t s = ul[i + j] + vl[i] + c;
                        ul[i + j] = s & kBigNumberLimbMask;
                        c = s >> kBigNumberLimbBits;
                    }
                    ul[j + n] = (ul[j + n] + c) & kBigNumberLimbMask;
                }
                q->limbs[j] = qhat;
            }
            q->used = m + 1;
            for (int32_t i = 0; i < n; ++i) {
                // The low n limbs of u hold the remainder times 2^shift, so each limb takes its
                // high bits from the one above.
                int64_t high = i + 1 < n ? (ul[i + 1] << (kBigNumberLimbBits - shift)) & kBigNumberLimbMask : 0;
                r->limbs[i] = (ul[i] >> shift) | (shift > 0 ? high : 0);
            }
            r->used = n;
        }
        release(u);
        release(v);
    }
    bool ok = q != nullptr && r != nullptr && !failed_;
    if (ok) {
        // Each quotient digit and remainder limb is below 2^31 already.
        q->sign = a->sign * b->sign;
        r->sign = a->sign;
        // Trimming follows the signs so that a zero result gets sign 1 back.
        trim(q);
        trim(r);
    }
    release(a);
    release(b);
    if (!ok) {
        release(q);
        release(r);
        fail();
        return false;
    }
    if (quotient != nullptr)
        *quotient = q;
    else
        release(q);
    if (remainder != nullptr)
        *remainder = r;
    else
        release(r);
    return true;
}

// Gives a result from 0 to m - 1: for -7 mod 5, divide leaves -2 and adding m gives 3. The extra
// reference keeps m alive for that addition.
BigNumber *BigNumberLibrary::mod(BigNumber *a, BigNumber *m) {
    if (!usable(a) || !usable(m) || m->sign < 0 || isZero(m)) {
        release(a);
        release(m);
        return fail();
    }
    BigNumber *r = nullptr;
    if (!divide(a, ref(m), nullptr, &r)) {
        release(m);
        return nullptr;
    }
    if (r->sign < 0)
        return add(r, m);
    release(m);
    return r;
}

// Halves the magnitude and drops the odd bit, so -3 becomes -1. Going upward, each limb reads its
// neighbour's lowest bit before that neighbour is shifted.
BigNumber *BigNumberLibrary::shiftRight1(BigNumber *a) {
    BigNumber *r = writable(a, 1);
    if (r == nullptr)
        return nullptr;
    for (int32_t i = 0; i < r->used; ++i) {
        int64_t high = i + 1 < r->used ? (r->limbs[i + 1] & 1) << (kBigNumberLimbBits - 1) : 0;
        r->limbs[i] = (r->limbs[i] >> 1) | high;
    }
    trim(r);
    return r;
}

// Takes the exponent's bits from the lowest, multiplying result by base where a bit is set and
// squaring base between bits. For 3^5 mod 7, result becomes 3, base goes to 2 and then 4, and the
// last bit gives 3 * 4 mod 7 = 5.
BigNumber *BigNumberLibrary::modExp(BigNumber *base, BigNumber *exponent, BigNumber *modulus) {
    if (!usable(base) || !usable(exponent) || !usable(modulus) || exponent->sign < 0) {
        release(base);
        release(exponent);
        release(modulus);
        return fail();
    }
    BigNumber *result = one();
    while (result != nullptr && exponent != nullptr && base != nullptr && !isZero(exponent)) {
        if (exponent->limbs[0] & 1)
            result = mod(multiply(result, ref(base)), ref(modulus));
        exponent = shiftRight1(exponent);
        // No bits are left, so another squaring would go unused.
        if (exponent == nullptr || isZero(exponent))
            break;
        base = mod(multiply(ref(base), base), ref(modulus));
    }
    // A failed step left null in its variable and release accepts null, so one cleanup serves each
    // way out of the loop.
    bool ok = result != nullptr && exponent != nullptr && base != nullptr && !failed_;
    release(base);
    release(exponent);
    release(modulus);
    if (!ok) {
        release(result);
        return fail();
    }
    return result;
}
