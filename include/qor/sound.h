// The records the sound device hands to the application's channel callbacks, and the callback signature.
// Pointer fields are pointer-sized; counts and flags keep their widths.
#pragma once

#include <cstdint>

extern "C" {

// Every channel callback: called with a pointer to its record and the registered user data.
typedef int32_t (*qorSoundCallback)(void *info, void *userData);

// End of sample: a non-zero result continues the channel (in newData when the callback set it).
struct qorSoundEndSampleInfo {
    int32_t channel;
    int32_t repeatsLeft; // plays still to go after this one; -1 for an endless channel
    int16_t *newData;    // out, null on entry
    int32_t newCount;    // out, 0 on entry: samples at newData
};

// Generate audio: the result is the number of samples (frames, for the stereo callback) written at target.
struct qorSoundGenAudioInfo {
    int32_t channel;
    int16_t *target;
    int32_t samplesWanted;
    int32_t mix;         // non-zero: add into target with saturation; 0: overwrite
    int16_t *position;   // the channel's current source position
    int32_t samplesLeft; // source samples from position to the end
    int32_t reserved;
    uint8_t endOfSample; // out, 0 on entry: set when the generated sound has ended
    uint8_t stereo;      // 1 for the generate-stereo-audio callback
};

struct qorSoundChannelStoppedInfo {
    int32_t channel;
    int32_t zero[3];
};

} // extern "C"

// Callback types of qorSoundChannelRegister / qorSoundChannelUnregister.
enum qorSoundCallbackType : int32_t {
    QOR_SOUND_END_SAMPLE = 0,
    QOR_SOUND_GEN_AUDIO = 1,
    QOR_SOUND_STOPPED = 2,
    QOR_SOUND_GEN_STEREO_AUDIO = 3,
};
