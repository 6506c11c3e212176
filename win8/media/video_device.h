// The video device (device 8): video files played by the front end's player in a rectangle of the screen, JPEG
// still images decoded and drawn by the runtime itself, the formats recognised from the files' boxes first.
#pragma once

#include <atomic>
#include <cstdint>

#include "qor/video_properties.h"

constexpr int32_t kVideoTempFileCount = 9; // qorvideo0 .. qorvideo8

// The module's state block. Entries run on application threads under the API lock; the surface callback and the
// pause handling read the full-screen flag and the note too, so those are atomic.
struct VideoState {
    int32_t scaledVolume;
    int32_t volumeScale;
    int32_t rawVolume;
    int32_t defaultVolume;
    std::atomic<int32_t> playedInBackground;
    std::atomic<uint8_t> fullScreen;
};

int32_t videoInit();
void videoTerminate();
void videoOnSuspend();
void videoOnResume();

// The player's stop as qorVideoStop does it, leaving the calling thread's media-callback mark as it is: when the
// player reports that it stopped and no longer plays, the video-stopped callback is raised.
void videoStopPlayer();
// Raises the video-stopped callback from a front-end thread (queued for the registered threads).
void videoStoppedByPlayer();
// The format code of data recognised and checked (0 when refused or not recognised; `recognised` says which).
int32_t videoFormatOfData(const void *data, int32_t size, bool *recognised);
// The next temporary file name, "qorvideo" N "." extension, N running 0 .. 8 (tests).
void videoResetTempCounter();

extern "C" {
int32_t qorVideoGetInt(int32_t property);                                                           // 609
uint8_t qorVideoIsCodecSupported(int32_t format);                                                   // 610
uint8_t qorVideoIsPlaying();                                                                        // 611
int32_t qorVideoPause();                                                                            // 612
int32_t qorVideoPlay(const char *path, int32_t repeat, int32_t x, int32_t y, int32_t w, int32_t h); // 613
int32_t qorVideoPlayFromBuffer(const void *data, int32_t size, int32_t repeat, int32_t x, int32_t y, int32_t w,
                               int32_t h);               // 614
int32_t qorVideoResume();                                // 616
int32_t qorVideoSetInt(int32_t property, int32_t value); // 617
void qorVideoStop();                                     // 618
}
