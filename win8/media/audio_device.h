// The audio device (device 3): one compressed track at a time (MP3, AAC, WAV and the other codecs of the table)
// from a file or from memory, played by a Media Foundation Media Engine in audio-only mode, with repeats, pause and
// resume, seeking and a volume; the application hears of a track's end through the audio-stopped callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "qor/audio_properties.h"

constexpr int32_t kAudioChannelSlots = 16;

enum AudioStatus : int32_t { kAudioStopped = 0, kAudioPlaying = 1, kAudioPaused = 2 };

// The module's state block. The status is also written by the engine's event thread, so it is atomic; the other
// fields are the entries' (application threads under the API lock) and the pause handling's.
struct AudioState {
    int32_t scaledVolume[kAudioChannelSlots];
    int32_t rawVolume[kAudioChannelSlots];
    int32_t savedStatus[kAudioChannelSlots];
    int32_t defaultVolume;
    int32_t volumeScale;
    int32_t channelCount;
    int32_t currentChannel;
    std::atomic<int32_t> status;
    uint8_t suspended;
    uint8_t started;
};

int32_t audioInit();
void audioTerminate();
void audioOnSuspend();
void audioOnResume();

// The stop of the current track as qorAudioStop makes it, leaving the calling thread's media-callback mark alone.
void audioStopTrack();
// The codec recognised in an open file of the file device: the first 32 bytes, else the container's audio answer
// (even when the container is not recognised for want of a video track: audio-only MP4 and 3GPP files).
int32_t audioRecogniseCodec(int32_t handle);
// Live Media Engine players (0 or 1), for tests.
int32_t audioLivePlayers();

extern "C" {
int32_t qorAudioGetInt(int32_t property);                                            // 380
uint8_t qorAudioIsCodecSupported(int32_t codec);                                     // 381
uint8_t qorAudioIsPlaying();                                                         // 382
int32_t qorAudioPause();                                                             // 383
int32_t qorAudioPlay(const char *path, int32_t repeatCount);                         // 384
int32_t qorAudioPlayFromBuffer(const void *data, int32_t size, int32_t repeatCount); // 385
int32_t qorAudioResume();                                                            // 387
int32_t qorAudioSetInt(int32_t property, int32_t value);                             // 388
void qorAudioStop();                                                                 // 389
}
