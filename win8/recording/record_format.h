// What the recorder makes of the capture device's formats: the format it initialises the audio client with,
// negotiated on copies of the mix format (which itself is never changed), and the conversion of each captured
// packet into the 16-bit samples of the channels it delivers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wasapi/audioclient.h"

// The recording as negotiated.
struct RecordFormat {
    WAVEFORMATEXTENSIBLE wave{}; // what the client is initialised with; only `Format` when not extensible
    bool floatSamples = false;   // packets hold 32-bit floats, converted to 16 bits before the channel step
    uint16_t deviceChannels = 0; // channels in each captured frame
    uint16_t channels = 0;       // channels delivered: the first ones of each frame
    uint32_t rate = 0;           // the capture rate

    const WAVEFORMATEX *format() const { return &wave.Format; }
    uint16_t blockAlign() const { return wave.Format.nBlockAlign; }
};

constexpr uint16_t kRecordMaxDeviceChannels = 32;

// The device's answer for a proposal: only S_OK takes it.
using RecordFormatQuery = HRESULT (*)(void *context, const WAVEFORMATEX *proposal);

// Negotiates a recording of `requestedChannels` (1 or 2) at `requestedRate` from the mix format:
//  1. a mix format that is not 16-bit PCM is proposed as 16-bit PCM (a plain record, block align and byte rate
//     recomputed); refused, a 32-bit float mix format stays float (converted at each packet), any other fails;
//  2. a channel count other than the requested one is proposed; refused, a device with more channels delivers the
//     first requested ones of each frame, one with fewer delivers what it has;
//  3. a rate other than the requested one is proposed; refused, the device's rate is kept (the delivery resamples).
// S_OK with *out; E_INVALIDARG for a malformed mix format (sizes that contradict it, no channels or rate, a bad
// request); AUDCLNT_E_UNSUPPORTED_FORMAT for one that can be captured neither as 16-bit PCM nor as 32-bit float.
// The mix format is read as a WAVEFORMATEXTENSIBLE when its tag and extra size say so.
HRESULT recordNegotiate(const WAVEFORMATEX *mix, int32_t requestedChannels, uint32_t requestedRate,
                        RecordFormatQuery query, void *context, RecordFormat *out);

// The packet's `frames` frames as 16-bit samples of the delivered channels (frames × channels of them). A packet
// that already is that (16-bit, as many channels as delivered) is returned as it is; otherwise the samples are
// written into `scratch` (grown when needed). Floats become ×32767, rounded and clamped (NaN gives 0).
const int16_t *recordConvertPacket(const RecordFormat &format, const uint8_t *data, uint32_t frames,
                                   std::vector<int16_t> *scratch);
