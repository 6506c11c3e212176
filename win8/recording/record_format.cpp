// The recorder's format negotiation and packet conversion.
#include "win8/recording/record_format.h"

#include <cmath>
#include <cstring>

namespace {

// Settles which format the capture client is opened with and turns its packets into 16-bit
// samples. recordNegotiate has readMix reduce the device's mix format to a small Layout, then
// changes one property at a time, building a complete record with waveFor for the device to accept
// or refuse. What was agreed ends up in a RecordFormat, which recordConvertPacket later reads to
// decide whether a packet can pass through untouched or must be converted. Nothing is kept between
// calls except the scratch buffer, which the caller owns.
enum class Samples { Pcm16, Float32, Other };

// The mix format as the negotiation works on it.
struct Layout {
    Samples samples = Samples::Other;
    uint16_t channels = 0;
    uint32_t rate = 0;
    bool extensible = false;
};

// Mono is the centre speaker, not the lowest bit. From three channels up the lowest bits are set,
// one per channel: 6 gives (1 << 6) - 1 = 0x3F. At 32 the shift would be as wide as the type,
// which is undefined, so all bits are returned directly.
DWORD maskFor(uint16_t channels) {
    if (channels == 1)
        return SPEAKER_FRONT_CENTER;
    if (channels == 2)
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    return channels >= 32 ? 0xFFFFFFFFu : (DWORD{1} << channels) - 1;
}

// The record for a layout of 16-bit PCM or 32-bit float samples.
WAVEFORMATEXTENSIBLE waveFor(const Layout &layout) {
    const bool pcm = layout.samples == Samples::Pcm16;
    WAVEFORMATEXTENSIBLE ext{};
    WAVEFORMATEX &w = ext.Format;
    w.nChannels = layout.channels;
    w.nSamplesPerSec = layout.rate;
    w.wBitsPerSample = pcm ? 16 : 32;
    // Block align and byte rate are derived here, so a changed proposal cannot carry stale sizes:
    // 2 channels of 16 bits at 48000 give 4 bytes a frame and 192000 bytes a second.
    w.nBlockAlign = static_cast<WORD>(layout.channels * (w.wBitsPerSample / 8));
    w.nAvgBytesPerSec = w.nBlockAlign * layout.rate;
    if (layout.extensible) {
        w.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        w.cbSize = kWaveFormatExtensibleExtra;
        ext.Samples.wValidBitsPerSample = w.wBitsPerSample;
        ext.dwChannelMask = maskFor(layout.channels);
        ext.SubFormat = pcm ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    } else {
        w.wFormatTag = pcm ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
        w.cbSize = 0;
    }
    return ext;
}

HRESULT readMix(const WAVEFORMATEX *mix, Layout *layout) {
    Layout l;
    l.channels = mix->nChannels;
    l.rate = mix->nSamplesPerSec;
    if (l.channels == 0 || l.rate == 0)
        return E_INVALIDARG;
    // Valid bits may be fewer than the container's. 24 valid bits in a 32-bit container match
    // neither case below and leave the samples as Other.
    uint16_t validBits = mix->wBitsPerSample;
    bool isFloat = mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool isPcm = mix->wFormatTag == WAVE_FORMAT_PCM;
    if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (mix->cbSize < kWaveFormatExtensibleExtra)
            return E_INVALIDARG;
        WAVEFORMATEXTENSIBLE ext;
        // The full record is copied only after cbSize has shown that the extra bytes are there.
        std::memcpy(&ext, mix, sizeof ext);
        l.extensible = true;
        isFloat = ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        isPcm = ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
        if (ext.Samples.wValidBitsPerSample != 0)
            validBits = ext.Samples.wValidBitsPerSample;
    }
    // The container must be whole bytes and the block align must agree with it: 2 channels of 32
    // bits need exactly 8.
    if (mix->wBitsPerSample == 0 || mix->wBitsPerSample % 8 != 0 ||
        uint32_t{mix->nBlockAlign} != uint32_t{l.channels} * (mix->wBitsPerSample / 8u))
        return E_INVALIDARG;
    if (isPcm && mix->wBitsPerSample == 16 && validBits == 16)
        l.samples = Samples::Pcm16;
    else if (isFloat && mix->wBitsPerSample == 32 && validBits == 32)
        l.samples = Samples::Float32;
    *layout = l;
    return S_OK;
}

bool accepted(RecordFormatQuery query, void *context, const Layout &proposal) {
    const WAVEFORMATEXTENSIBLE wave = waveFor(proposal);
    // IsFormatSupported answers S_FALSE, a success code, when it only has a near match, so
    // SUCCEEDED would be the wrong test here.
    return query(context, &wave.Format) == S_OK;
}

// Full scale is 32767 both ways, so -1.0 gives -32767, and -32768 is reached only by louder input.
// Clamping comes before the rounding because a value outside the range would not fit the cast.
int16_t toInt16(float value) {
    float scaled = value * 32767.0f;
    // NaN is the one value unequal to itself. It would fail both range checks below and reach
    // lrintf.
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(std::lrintf(scaled));
}

} // namespace

HRESULT recordNegotiate(const WAVEFORMATEX *mix, int32_t requestedChannels, uint32_t requestedRate,
                        RecordFormatQuery query, void *context, RecordFormat *out) {
    if (mix == nullptr || query == nullptr || out == nullptr)
        return E_POINTER;
    if (requestedChannels < 1 || requestedChannels > 2 || requestedRate == 0)
        return E_INVALIDARG;
    Layout layout;
    if (HRESULT hr = readMix(mix, &layout); FAILED(hr))
        return hr;
    if (layout.channels > kRecordMaxDeviceChannels)
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    const uint16_t wanted = static_cast<uint16_t>(requestedChannels);

    // Each accepted proposal is the base of the next. A stereo float mix at 48000, asked for mono
    // at 16000, is tried as 16-bit stereo at 48000, then mono at 48000, then mono at 16000; if
    // mono is refused, the last try is stereo at 16000.
    if (layout.samples != Samples::Pcm16) {
        Layout pcm = layout;
        pcm.samples = Samples::Pcm16;
        pcm.extensible = false;
        if (accepted(query, context, pcm))
            layout = pcm;
        else if (layout.samples == Samples::Other)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    if (layout.channels != wanted) {
        Layout proposal = layout;
        proposal.channels = wanted;
        if (accepted(query, context, proposal))
            layout = proposal;
    }
    if (layout.rate != requestedRate) {
        Layout proposal = layout;
        proposal.rate = requestedRate;
        if (accepted(query, context, proposal))
            layout = proposal;
    }

    RecordFormat f;
    f.wave = waveFor(layout);
    f.floatSamples = layout.samples == Samples::Float32;
    f.deviceChannels = layout.channels;
    // The smaller count wins: 6 device channels with 2 wanted deliver 2, while 1 with 2 wanted
    // delivers 1.
    f.channels = layout.channels < wanted ? layout.channels : wanted;
    f.rate = layout.rate;
    *out = f;
    return S_OK;
}

const int16_t *recordConvertPacket(const RecordFormat &format, const uint8_t *data, uint32_t frames,
                                   std::vector<int16_t> *scratch) {
    // The result is then the device's own buffer, so it must be used before the packet is
    // released.
    if (!format.floatSamples && format.deviceChannels == format.channels)
        return reinterpret_cast<const int16_t *>(data);
    const size_t samples = size_t{frames} * format.channels;
    // The buffer never shrinks, so it may be longer than this packet; its size does not tell how
    // many samples are valid.
    if (scratch->size() < samples)
        scratch->resize(samples);
    int16_t *out = scratch->data();
    // The stride covers all device channels while the inner loop reads only the first ones: six
    // float channels step 24 bytes a frame, and two delivered channels read the first 8.
    const size_t stride = format.blockAlign();
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t *frame = data + f * stride;
        for (uint16_t c = 0; c < format.channels; ++c) {
            if (format.floatSamples) {
                float v;
                std::memcpy(&v, frame + c * sizeof(float), sizeof v);
                *out++ = toInt16(v);
            } else {
                int16_t v;
                std::memcpy(&v, frame + c * sizeof(int16_t), sizeof v);
                *out++ = v;
            }
        }
    }
    return scratch->data();
}
