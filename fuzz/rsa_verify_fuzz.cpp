// The signature check on fuzzer-chosen lengths and bytes: the first bytes split the rest into signature,
// digest, modulus and exponent. Short moduli, long digests and zero or huge numbers must neither write
// outside a buffer (AddressSanitizer) nor leave big-number nodes behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/api/api_errors.h"
#include "core/data/data_crypto.h"
#include "core/memory/memory_loader_heap.h"

namespace {
bool ready = [] {
    qor::loaderHeapCreate();
    cryptoModuleStart();
    return true;
}();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    size_t rest = size - 4;
    const uint8_t *body = data + 4;
    // Lengths up to 160 bytes each; the exponent is kept short so a run stays quick.
    size_t lengths[4] = {data[0] % 161u, data[1] % 161u, data[2] % 161u, 1 + data[3] % 4u};
    std::vector<uint8_t> parts[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        parts[i].resize(lengths[i]);
        for (size_t j = 0; j < lengths[i]; ++j)
            parts[i][j] = rest == 0 ? 0 : body[(pos++) % rest];
    }
    int32_t result = qorCryptoRsaVerify(
        parts[0].data(), static_cast<int32_t>(lengths[0]), parts[1].data(), static_cast<int32_t>(lengths[1]),
        parts[2].data(), static_cast<int32_t>(lengths[2]), parts[3].data(), static_cast<int32_t>(lengths[3]));
    if (result != 0 && result != 1)
        std::abort();
    if (cryptoRsaLiveNodesAfterLastCheck() > 0)
        std::abort();
    qorCryptoGetError();
    return 0;
}
