// The recorder's side of a capture device: a mix format made of the input's bytes (any tag, sizes, sub-format and
// extra size), the device's answers to each proposal, the channels asked for, then packets of the input's sizes,
// flags and bytes through the conversion and the 44100 Hz delivery. The negotiation must leave the mix format as it
// was, fail only with its two errors, and otherwise name a 16-bit or float client format whose block align and byte
// rate agree with it; every packet must become frames × channels samples; every piece is whole frames and, when
// resampled, at most 1024 samples.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win8/recording/record_delivery.h"
#include "win8/recording/record_format.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "record format fuzz: %s\n", what);
        std::abort();
    }
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | uint32_t{u16()} << 16;
    }
    bool done() const { return at >= size; }
};

// The device answers each proposal with the next byte: S_OK, S_FALSE or a refusal.
struct Answers {
    Reader *in;
    int asked = 0;
};

HRESULT answer(void *context, const WAVEFORMATEX *proposal) {
    auto *a = static_cast<Answers *>(context);
    ++a->asked;
    check(proposal != nullptr, "a null proposal");
    check(proposal->nBlockAlign == proposal->nChannels * (proposal->wBitsPerSample / 8), "a proposal's block align");
    check(proposal->nAvgBytesPerSec == proposal->nBlockAlign * proposal->nSamplesPerSec, "a proposal's byte rate");
    check(proposal->wBitsPerSample == 16 || proposal->wBitsPerSample == 32, "a proposal neither 16 nor 32 bits");
    switch (a->in->byte() % 3) {
    case 0:
        return S_OK;
    case 1:
        return S_FALSE;
    default:
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
}

struct Pieces {
    int32_t channels = 1;
    bool resampled = false;
    int64_t samples = 0;
};

void piece(void *context, int16_t *samples, int32_t count) {
    auto *p = static_cast<Pieces *>(context);
    check(samples != nullptr && count > 0, "an empty piece");
    check(count % p->channels == 0, "a piece of part of a frame");
    check(!p->resampled || count <= kRecordPieceSamples, "a resampled piece above 1024 samples");
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += samples[i]; // every sample is read: the sanitizers see a piece that is not all there
    (void)sum;
    p->samples += count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096)
        return 0;
    Reader in{data, size};
    const uint8_t shape = in.byte();
    // A mix format of 18 bytes plus its extra size, allocated to exactly that length.
    const uint16_t extra = (shape & 1) ? 22 : static_cast<uint16_t>(in.byte() % 40);
    std::vector<uint8_t> bytes(sizeof(WAVEFORMATEX) + extra);
    WAVEFORMATEX head{};
    head.wFormatTag = (shape & 2) ? in.u16()
                                  : std::vector<uint16_t>{WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT,
                                                          WAVE_FORMAT_EXTENSIBLE}[in.byte() % 3];
    head.nChannels = (shape & 4) ? in.u16() : static_cast<uint16_t>(in.byte() % 9);
    head.nSamplesPerSec = (shape & 8) ? in.u32() : uint32_t{8000} + in.u16() * 3u;
    head.wBitsPerSample = (shape & 16) ? in.u16() : static_cast<uint16_t>((in.byte() & 1) ? 32 : 16);
    head.nBlockAlign = (shape & 32) ? in.u16() : static_cast<uint16_t>(head.nChannels * (head.wBitsPerSample / 8));
    head.nAvgBytesPerSec = in.u32();
    head.cbSize = extra;
    std::memcpy(bytes.data(), &head, sizeof head);
    if (extra >= 22) {
        WAVEFORMATEXTENSIBLE ext{};
        std::memcpy(&ext, &head, sizeof head);
        ext.Samples.wValidBitsPerSample = (shape & 64) ? in.u16() : head.wBitsPerSample;
        ext.dwChannelMask = in.u32();
        ext.SubFormat = (in.byte() & 1) ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        if (shape & 128)
            ext.SubFormat.Data1 ^= in.u32();
        std::memcpy(bytes.data(), &ext, sizeof ext);
    }
    const std::vector<uint8_t> before = bytes;
    const int32_t requestedChannels = 1 + (in.byte() & 1);

    Answers answers{&in};
    RecordFormat format;
    const HRESULT hr = recordNegotiate(reinterpret_cast<const WAVEFORMATEX *>(bytes.data()), requestedChannels,
                                       kRecordDeliveryRate, answer, &answers, &format);
    check(bytes == before, "the mix format was changed");
    check(answers.asked <= 3, "more than three proposals");
    if (FAILED(hr)) {
        check(hr == E_INVALIDARG || hr == AUDCLNT_E_UNSUPPORTED_FORMAT, "a failure other than the two");
        return 0;
    }
    check(hr == S_OK, "a success other than S_OK");
    const WAVEFORMATEX &w = *format.format();
    check(w.wBitsPerSample == (format.floatSamples ? 32 : 16), "the sample size and type disagree");
    check(w.nChannels == format.deviceChannels && format.deviceChannels >= 1 &&
              format.deviceChannels <= kRecordMaxDeviceChannels,
          "the device channels");
    check(format.channels >= 1 && format.channels <= requestedChannels && format.channels <= format.deviceChannels,
          "the delivered channels");
    check(w.nBlockAlign == format.deviceChannels * (w.wBitsPerSample / 8), "the client format's block align");
    check(w.nAvgBytesPerSec == w.nBlockAlign * w.nSamplesPerSec && w.nSamplesPerSec == format.rate,
          "the client format's byte rate");

    RecordResampler resampler;
    recordResamplerReset(&resampler);
    std::vector<int16_t> scratch;
    Pieces pieces;
    pieces.channels = format.channels;
    pieces.resampled = format.rate != kRecordDeliveryRate;
    for (int packets = 0; packets < 16 && !in.done(); ++packets) {
        const uint32_t frames = in.u16() % 3000;
        const uint8_t flags = in.byte();
        if (flags & 1)
            recordResamplerReset(&resampler); // a new recording
        std::vector<uint8_t> packet(size_t{frames} * format.blockAlign());
        for (uint8_t &b : packet)
            b = in.byte();
        const int16_t *samples = recordConvertPacket(format, packet.data(), frames, &scratch);
        check(frames == 0 || samples != nullptr, "no samples");
        const int32_t count = static_cast<int32_t>(frames * format.channels);
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += samples[i];
        (void)sum;
        const int64_t deliveredBefore = pieces.samples;
        recordDeliver(&resampler, samples, count, static_cast<int32_t>(format.rate), format.channels, piece, &pieces);
        if (!pieces.resampled)
            check(pieces.samples - deliveredBefore == count, "a packet at 44100 Hz not handed on whole");
    }
    return 0;
}
