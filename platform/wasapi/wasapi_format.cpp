// The wave formats the capture stand-in understands: reading a WAVEFORMATEX (plain or extensible) into the sample
// layout it names, checking that its sizes agree, and writing one for a layout.
#include <cstdio>
#include <cstring>

#include "platform/wasapi/wasapi_internal.h"

namespace wasapi {

namespace {

// Mono goes to the front centre and stereo to front left and right. Larger counts take that many
// of the lowest speaker bits: 6 channels give (1 << 6) - 1 = 0x3F. The shift needs a count below
// 32, which kMaxChannels (8) respects.
DWORD channelMask(uint16_t channels) {
    if (channels == 1)
        return SPEAKER_FRONT_CENTER;
    if (channels == 2)
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    return (DWORD{1} << channels) - 1;
}

} // namespace

Format formatOf(const wasapi_host::MixFormat &mix) { return Format{mix.rate, mix.channels, mix.type, mix.extensible}; }

HRESULT parseFormat(const WAVEFORMATEX *wave, Format *format) {
    if (wave == nullptr || format == nullptr)
        return E_POINTER;
    // Filled in step by step and copied out only at the end, so the caller's format is untouched
    // on every failure.
    Format f;
    switch (wave->wFormatTag) {
    case WAVE_FORMAT_PCM:
        f.type = wasapi_host::SampleType::Pcm16;
        if (wave->wBitsPerSample != 16)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        f.type = wasapi_host::SampleType::Float32;
        if (wave->wBitsPerSample != 32)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        break;
    case WAVE_FORMAT_EXTENSIBLE: {
        // Must come before the copy below, which reads a whole WAVEFORMATEXTENSIBLE. A shorter
        // record would be read past its end.
        if (wave->cbSize < kWaveFormatExtensibleExtra)
            return E_INVALIDARG;
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, wave, sizeof ext);
        f.extensible = true;
        if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            f.type = wasapi_host::SampleType::Pcm16;
        else if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            f.type = wasapi_host::SampleType::Float32;
        else
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        const WORD container = f.type == wasapi_host::SampleType::Pcm16 ? 16 : 32;
        if (wave->wBitsPerSample != container)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // Zero counts as "not stated" and passes. Otherwise the valid bits must fill the
        // container, so 24 valid bits in a 32-bit float container are refused.
        if (ext.Samples.wValidBitsPerSample != 0 && ext.Samples.wValidBitsPerSample != container)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        break;
    }
    default:
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // Zero is tested ahead of the range check, so that it yields E_INVALIDARG and not the
    // unsupported-format code.
    if (wave->nChannels == 0 || wave->nSamplesPerSec == 0)
        return E_INVALIDARG;
    if (wave->nChannels > kMaxChannels || wave->nSamplesPerSec < kMinRate || wave->nSamplesPerSec > kMaxRate)
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    f.rate = wave->nSamplesPerSec;
    f.channels = wave->nChannels;
    // Needs type, rate and channels already set in f, as blockAlign() is computed from them.
    // Stereo float at 48000 Hz must state a block align of 2 * 4 = 8 and 8 * 48000 = 384000 bytes
    // per second.
    if (wave->nBlockAlign != f.blockAlign() ||
        uint64_t{wave->nAvgBytesPerSec} != uint64_t{f.blockAlign()} * uint64_t{f.rate})
        return E_INVALIDARG;
    *format = f;
    return S_OK;
}

// The caller owns the result and frees it with CoTaskMemFree. For a layout within the rate and
// channel limits, the record passes parseFormat and yields the same layout.
WAVEFORMATEX *allocateFormat(const Format &format) {
    const size_t size = format.extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    auto *wave = static_cast<WAVEFORMATEX *>(CoTaskMemAlloc(size));
    if (wave == nullptr)
        return nullptr;
    const bool pcm = format.type == wasapi_host::SampleType::Pcm16;
    WAVEFORMATEX w{};
    w.nChannels = format.channels;
    w.nSamplesPerSec = format.rate;
    w.wBitsPerSample = static_cast<WORD>(format.bytesPerSample() * 8);
    w.nBlockAlign = format.blockAlign();
    w.nAvgBytesPerSec = format.blockAlign() * format.rate;
    if (format.extensible) {
        WAVEFORMATEXTENSIBLE ext{};
        ext.Format = w;
        ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        ext.Format.cbSize = kWaveFormatExtensibleExtra;
        // Equal to the container size, as parseFormat demands of a nonzero value.
        ext.Samples.wValidBitsPerSample = w.wBitsPerSample;
        ext.dwChannelMask = channelMask(format.channels);
        ext.SubFormat = pcm ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        std::memcpy(wave, &ext, sizeof ext);
    } else {
        w.wFormatTag = pcm ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
        w.cbSize = 0;
        std::memcpy(wave, &w, sizeof w);
    }
    return wave;
}

// The extensible flag is left out, so formats that sameAs() calls equal give the same text.
std::string describe(const Format &format) {
    return std::to_string(format.rate) + "," + std::to_string(format.channels) + "," +
           (format.type == wasapi_host::SampleType::Pcm16 ? "pcm16" : "float");
}

std::string hex(HRESULT hr) {
    if (hr == S_OK)
        return "S_OK";
    if (hr == S_FALSE)
        return "S_FALSE";
    char text[16];
    // Eight digits, the prefix and the terminator take 11 of the 16 bytes. E_POINTER, for example,
    // becomes "0x80004003".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace wasapi
