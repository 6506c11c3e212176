/*
 * Hands out SHA-1 contexts from a small fixed pool, draws random numbers from the platform and
 * checks RSA signatures. A stepwise digest goes start, update, finish: start claims a pool slot,
 * and the later calls find that slot again from the pointer before they touch the context. The
 * signature check uses no pool slot; it raises the signature to the exponent and compares the
 * result, as a big number, with up to two forms of padded block built from the digest. Those
 * integer calls return 0 on success and 1 on failure, and a signature that does not match also
 * returns 1 but records no error.
 */
#include "core/data/data_crypto.h"

#include "core/api/api_module_ops.h"

#include <cstring>
#include <exception>

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_exit.h"
#include "core/data/data_big_number.h"
#include "core/memory/memory_loader_heap.h"
#include "platform/security/cryptographic_buffer.h"

namespace {

ModuleStateBlock<CryptoModuleState> gModule{kBlockCrypto, {}};
int32_t gLiveNodesAfterCheck = 0;

CryptoModuleState &state() { return gModule.state; }

// Returns 1 so that a caller can record the error and leave in one statement.
int32_t fail(int32_t code, int32_t severity = kSeverityNormal) {
    errorRecord(kDeviceCrypto, code, severity);
    return 1;
}

// Finds the slot by comparing addresses and does not read through the pointer, so null or a
// foreign pointer gives -1. A slot that is not in use also gives -1, which rejects a context that
// was already finished.
int32_t slotOf(const Sha1Context *context) {
    for (int32_t i = 0; i < kSha1PoolSize; ++i)
        if (context == &state().contexts[i])
            return state().inUse[i] ? i : -1;
    return -1;
}

// Searches from m.start and wraps round. The start moves on by one per context taken, not to the
// slot after the one found: with start 1, slot 1 busy and slot 2 free, slot 2 is taken and start
// becomes 2.
Sha1Context *takeContext() {
    CryptoModuleState &m = state();
    for (int32_t i = 0; i < kSha1PoolSize; ++i) {
        int32_t slot = (m.start + i) % kSha1PoolSize;
        if (!m.inUse[slot]) {
            m.start = (m.start + 1) % kSha1PoolSize;
            m.inUse[slot] = 1;
            sha1Start(&m.contexts[slot]);
            return &m.contexts[slot];
        }
    }
    return nullptr;
}

void freeContext(int32_t slot) {
    std::memset(&state().contexts[slot], 0, sizeof(Sha1Context));
    state().inUse[slot] = 0;
}

// The DigestInfo of SHA-1 that precedes the digest in the standard block.
const uint8_t kSha1DigestInfo[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                     0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

// A k-byte buffer from the loader heap, zeroed, freed on scope exit.
struct PaddingBuffer {
    explicit PaddingBuffer(int32_t size)
        : bytes(static_cast<uint8_t *>(qor::loaderHeapAlloc(static_cast<size_t>(size)))) {
        // The allocation can fail, so users must test bytes before writing to it.
        if (bytes != nullptr)
            std::memset(bytes, 0, static_cast<size_t>(size));
    }
    ~PaddingBuffer() { qor::loaderHeapFree(bytes); }
    PaddingBuffer(const PaddingBuffer &) = delete;
    PaddingBuffer &operator=(const PaddingBuffer &) = delete;
    uint8_t *bytes;
};

// Fills 0x00 0x01 0xFF... up to `end` (exclusive) and the 0x00 at `end`.
void fillPadding(uint8_t *block, int32_t end) {
    block[0] = 0x00;
    block[1] = 0x01;
    for (int32_t i = 2; i < end; ++i)
        block[i] = 0xFF;
    block[end] = 0x00;
}

enum class Match { Yes, No, Failed };

// m = signature^exponent mod modulus compared with the expected block, from fresh numbers.
Match matches(BigNumberLibrary &lib, const uint8_t *signature, int32_t signatureLength, const uint8_t *modulus,
              int32_t modulusLength, const uint8_t *exponent, int32_t exponentLength, BigNumber *expected) {
    BigNumber *m = lib.modExp(lib.fromBytes(signature, signatureLength), lib.fromBytes(exponent, exponentLength),
                              lib.fromBytes(modulus, modulusLength));
    if (m == nullptr || expected == nullptr || lib.failed()) {
        lib.release(m);
        lib.release(expected);
        return Match::Failed;
    }
    bool equal = lib.compare(m, expected) == 0;
    lib.release(m);
    lib.release(expected);
    return equal ? Match::Yes : Match::No;
}

// The DigestInfo block as the sum of the padding (followed by 35 zero bytes), the prefix (followed by 20 zero
// bytes) and the digest.
BigNumber *digestInfoBlock(BigNumberLibrary &lib, const uint8_t *digest, int32_t k, bool &outOfMemory) {
    const int32_t L = kRsaDigestInfoDigestSize;
    PaddingBuffer padding(k), prefix(k);
    if (padding.bytes == nullptr || prefix.bytes == nullptr) {
        outOfMemory = true;
        return nullptr;
    }
    fillPadding(padding.bytes, k - L - 16);
    std::memcpy(prefix.bytes + k - L - 15, kSha1DigestInfo, sizeof kSha1DigestInfo);
    return lib.add(lib.add(lib.fromBytes(padding.bytes, k), lib.fromBytes(prefix.bytes, k)), lib.fromBytes(digest, L));
}

// Builds the form without a DigestInfo prefix in one buffer, with the digest directly after the
// closing zero. For k = 128 and L = 20 the zero is at 107 and the digest starts at 108.
BigNumber *bareBlock(BigNumberLibrary &lib, const uint8_t *digest, int32_t L, int32_t k, bool &outOfMemory) {
    PaddingBuffer block(k);
    if (block.bytes == nullptr) {
        outOfMemory = true;
        return nullptr;
    }
    fillPadding(block.bytes, k - L - 1);
    std::memcpy(block.bytes + k - L, digest, static_cast<size_t>(L));
    return lib.fromBytes(block.bytes, k);
}

} // namespace

int32_t cryptoModuleStart() {
    gModule.claim();
    return 0;
}

void cryptoModuleStop() {
    for (int32_t slot = 0; slot < kSha1PoolSize; ++slot) {
        if (!state().inUse[slot])
            continue;
        // A null output drops the digest; the call still wipes the unfinished context.
        sha1Finish(&state().contexts[slot], nullptr);
        freeContext(slot);
    }
    // The slots are emptied first because state() reads them through gModule.
    gModule.release();
}

int32_t cryptoRsaLiveNodesAfterLastCheck() { return gLiveNodesAfterCheck; }

extern "C" uint32_t qorCryptoGetRandom() {
    try {
        return rt::security::CryptographicBufferStatics::GenerateRandomNumber();
    } catch (const ThreadExitException &) {
        throw;
    } catch (const std::exception &) {
        // A platform failure must not unwind into the application.
        fail(kCryptoErrorFailed);
        return 0;
    }
}

extern "C" Sha1Context *qorCryptoSha1Start() {
    Sha1Context *context = takeContext();
    if (context == nullptr)
        fail(kCryptoErrorNoFreeContext, kSeveritySevere);
    return context;
}

extern "C" int32_t qorCryptoSha1Update(Sha1Context *context, const void *data, int32_t length) {
    if (length < 0)
        return fail(kCryptoErrorBadParameter);
    // Tested before the slot lookup, so an empty update returns 0 without looking at the context.
    if (data == nullptr || length == 0)
        return 0;
    if (slotOf(context) < 0)
        return fail(kCryptoErrorBadParameter, kSeveritySevere);
    sha1Update(context, static_cast<const uint8_t *>(data), static_cast<size_t>(length));
    return 0;
}

extern "C" int32_t qorCryptoSha1Finish(Sha1Context *context, uint8_t *output) {
    int32_t slot = slotOf(context);
    if (slot < 0)
        return fail(kCryptoErrorBadParameter, kSeveritySevere);
    sha1Finish(context, output);
    // The slot found before the digest is used here; from now on slotOf rejects this pointer.
    freeContext(slot);
    return 0;
}

// Borrows a pool slot for the length of the call, so it fails when the stepwise callers hold all
// the slots.
extern "C" int32_t qorCryptoSha1(const void *data, int32_t length, uint8_t *output) {
    if (output == nullptr || length < 0)
        return fail(kCryptoErrorBadParameter);
    Sha1Context *context = takeContext();
    if (context == nullptr)
        return fail(kCryptoErrorFailed);
    // With nothing to add, the digest is that of the empty message.
    if (data != nullptr && length != 0)
        sha1Update(context, static_cast<const uint8_t *>(data), static_cast<size_t>(length));
    sha1Finish(context, output);
    freeContext(slotOf(context));
    return 0;
}

extern "C" int32_t qorCryptoRsaVerify(const uint8_t *signature, int32_t signatureLength, const uint8_t *digest,
                                      int32_t digestLength, const uint8_t *modulus, int32_t modulusLength,
                                      const uint8_t *exponent, int32_t exponentLength) {
    if (signature == nullptr || digest == nullptr || modulus == nullptr || exponent == nullptr ||
        signatureLength <= 0 || digestLength <= 0 || modulusLength <= 0 || exponentLength <= 0)
        return fail(kCryptoErrorBadParameter);
    const int32_t k = modulusLength;
    const int32_t L = digestLength;
    // Each block must fit the modulus; a form whose block does not is not tried.
    bool tryDigestInfo = L == kRsaDigestInfoDigestSize && k >= kRsaDigestInfoMinModulus;
    // Widened to 64 bits because L + 3 would overflow for a digest length near the 32-bit maximum.
    bool tryBare = static_cast<int64_t>(k) >= static_cast<int64_t>(L) + kRsaBareOverhead;
    if (!tryDigestInfo && !tryBare)
        return fail(kCryptoErrorBadParameter);

    BigNumberLibrary lib;
    bool outOfMemory = false;
    Match result = Match::No;
    if (tryDigestInfo) {
        lib.reset();
        result = matches(lib, signature, signatureLength, modulus, modulusLength, exponent, exponentLength,
                         digestInfoBlock(lib, digest, k, outOfMemory));
    }
    // The second form is tried only after a clean mismatch; Failed skips it, so an error is not
    // hidden by another attempt.
    if (result == Match::No && tryBare) {
        lib.reset();
        result = matches(lib, signature, signatureLength, modulus, modulusLength, exponent, exponentLength,
                         bareBlock(lib, digest, L, k, outOfMemory));
    }
    lib.checkBookkeeping();
    // Read, like the live count, before freeAll releases the library's numbers.
    bool failed = lib.failed();
    // The constants stay live until the library is freed.
    gLiveNodesAfterCheck = lib.liveCount() - 4;
    lib.freeAll();
    // Tested first because a failed buffer also makes the result Failed, and the caller would
    // otherwise get the general error code.
    if (outOfMemory)
        return fail(kCryptoErrorOutOfMemory);
    if (result == Match::Failed || failed)
        return fail(kCryptoErrorFailed);
    return result == Match::Yes ? 0 : 1;
}

// The Crypto module's row.
extern const DeviceModuleOps kCryptoModule{cryptoModuleStart, cryptoModuleStop};
