// Decoded float samples to 16-bit PCM. Plain arithmetic, so it lives beside the loader of the decoding library and
// never needs that library loaded.
#include <emmintrin.h>

#include "platform/av/av_decoder.h"

namespace av {

void toPcm16(const float *in, size_t count, float gain, int16_t *out) noexcept {
    // Eight samples at a time: clamped as floats (the maximum taken first, so a NaN becomes the low bound), converted
    // in the default rounding mode (to nearest, ties to even) and packed.
    const __m128 g = _mm_set1_ps(gain), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    auto convert = [&](__m128 v) { return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, g), low), high)); };
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = convert(_mm_loadu_ps(in + i)), b = convert(_mm_loadu_ps(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
    }
    for (; i < count; ++i)
        out[i] = static_cast<int16_t>(_mm_cvtsi128_si32(convert(_mm_set_ss(in[i]))));
}

} // namespace av
