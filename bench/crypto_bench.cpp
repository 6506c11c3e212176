// SHA-1 beside OpenSSL's, and RSA-2048 signature checks beside OpenSSL's verification, in the same run.
#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <vector>

#include "core/data/data_crypto.h"
#include "core/data/data_sha1.h"
#include "core/memory/memory_loader_heap.h"

namespace {

// Times SHA-1 over 1 MiB and the check of one RSA-2048 signature, each through the project's own
// calls and through OpenSSL. The hash input is a fixed pattern that repeats every 256 bytes. The
// key and the signature are made once, on first use, and both RSA benchmarks check that same
// signature: the project's call gets the modulus, exponent and bare digest as bytes, the reference
// gets the OpenSSL key and the full signed payload.
std::vector<uint8_t> megabyte() {
    std::vector<uint8_t> out(1u << 20);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 131);
    return out;
}

void BM_Sha1(benchmark::State &state) {
    cryptoModuleStart();
    auto data = megabyte();
    uint8_t out[20];
    for (auto _ : state) {
        qorCryptoSha1(data.data(), static_cast<int32_t>(data.size()), out);
        benchmark::DoNotOptimize(out);
    }
    cryptoModuleStop();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// The portable rounds alone, whatever the processor offers.
void BM_Sha1Portable(benchmark::State &state) {
    // The engine choice outlives this call, so the earlier one is put back for the benchmarks that
    // run later.
    const Sha1Engine before = sha1CurrentEngine();
    sha1SelectEngine(Sha1Engine::Portable);
    BM_Sha1(state);
    sha1SelectEngine(before);
}

void BM_ReferenceSha1(benchmark::State &state) {
    auto data = megabyte();
    uint8_t out[20];
    for (auto _ : state) {
        SHA1(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

struct Signed {
    EVP_PKEY *key = nullptr;
    std::vector<uint8_t> modulus, exponent, digest, payload, signature;
};

const Signed &signedData() {
    static Signed s = [] {
        Signed d;
        d.key = EVP_RSA_gen(2048);
        // Both start as null so that OpenSSL allocates the numbers; they belong to this function
        // and are freed once copied out.
        BIGNUM *n = nullptr, *e = nullptr;
        EVP_PKEY_get_bn_param(d.key, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(d.key, OSSL_PKEY_PARAM_RSA_E, &e);
        // BN_bn2bin writes the highest byte first without leading zeros, so the vectors are sized
        // by BN_num_bytes: 256 bytes for a 2048-bit modulus and 3 for the default exponent 65537.
        d.modulus.resize(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, d.modulus.data());
        d.exponent.resize(static_cast<size_t>(BN_num_bytes(e)));
        BN_bn2bin(e, d.exponent.data());
        BN_free(n);
        BN_free(e);
        d.digest.resize(20);
        SHA1(reinterpret_cast<const uint8_t *>("message"), 7, d.digest.data());
        d.payload = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
        // The payload is the 15-byte prefix and the 20-byte digest, 35 bytes. No digest type is
        // set on the context, so OpenSSL pads and signs exactly these bytes.
        d.payload.insert(d.payload.end(), d.digest.begin(), d.digest.end());
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(d.key, nullptr);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        size_t size = 0;
        // With a null output this call only reports the room needed; the second call writes the
        // signature.
        EVP_PKEY_sign(ctx, nullptr, &size, d.payload.data(), d.payload.size());
        d.signature.resize(size);
        EVP_PKEY_sign(ctx, d.signature.data(), &size, d.payload.data(), d.payload.size());
        EVP_PKEY_CTX_free(ctx);
        return d;
    }();
    return s;
}

void BM_RsaVerify2048(benchmark::State &state) {
    qor::loaderHeapCreate();
    const Signed &d = signedData();
    for (auto _ : state) {
        // Takes the 20-byte digest without the prefix that the reference needs. A result of 0 is
        // success here, whereas EVP_PKEY_verify returns 1.
        int32_t r = qorCryptoRsaVerify(d.signature.data(), static_cast<int32_t>(d.signature.size()), d.digest.data(),
                                       20, d.modulus.data(), static_cast<int32_t>(d.modulus.size()), d.exponent.data(),
                                       static_cast<int32_t>(d.exponent.size()));
        if (r != 0)
            state.SkipWithError("verification failed");
    }
}

void BM_ReferenceRsaVerify2048(benchmark::State &state) {
    const Signed &d = signedData();
    for (auto _ : state) {
        // The context is made and freed in each iteration, so its setup counts in the reference
        // time.
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(d.key, nullptr);
        EVP_PKEY_verify_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        int r = EVP_PKEY_verify(ctx, d.signature.data(), d.signature.size(), d.payload.data(), d.payload.size());
        EVP_PKEY_CTX_free(ctx);
        if (r != 1)
            state.SkipWithError("verification failed");
    }
}

} // namespace

BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RsaVerify2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceRsaVerify2048)->Unit(benchmark::kMicrosecond);
