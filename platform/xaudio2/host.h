// The host's side of the audio engine: how buffers are paced, where the mastered output goes, failure
// injection, and what tests read back. The runtime never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rt/hresult.h"

namespace xaudio2_host {

enum class Pacing {
    RealTime, // a buffer lasts its duration at the source rate
    Manual,   // buffers are consumed only by pump()
};

enum class Sink {
    Null,
    AudioSink, // the mastered output is a source of the host's audio sink (platform/audio_sink), which writes the WAV
    Capture,   // kept in memory for capture()
};

struct Config {
    Pacing pacing = Pacing::RealTime;
    Sink sink = Sink::Null;
    uint16_t deviceChannels = 2;       // what "default channels" means for the mastering voice
    uint32_t deviceSampleRate = 48000; // what "default rate" means for the mastering voice
};

// Applies to engines created afterwards.
void configure(const Config &config);
Config configuration();

enum class Call { Create, Mastering, Source, Submit, Start, Stop, Flush };
// The next `times` calls of that kind fail with hr and change nothing.
void failNext(Call call, HRESULT hr, int times = 1);

// Manual pacing: the voice thread of the newest live engine consumes up to n queued buffers, each ending
// with OnBufferEnd; returns when they have run, with the number that ran (fewer when nothing was queued).
int pump(int n);

struct Capture {
    // What the runtime submitted, byte for byte, at the source voice's format.
    std::vector<int16_t> submitted;
    std::vector<size_t> bufferStarts; // sample index in `submitted` where each buffer begins
    uint16_t sourceChannels = 0;
    uint32_t sourceRate = 0;
    // What the mastering voice produced from it, at its own rate and channels.
    std::vector<int16_t> mastered;
    uint16_t masteringChannels = 0;
    uint32_t masteringRate = 0;
    int32_t masteringCategory = -1;
    uint32_t masteringRequestedRate = 0;
    float maxFrequencyRatio = 0.0f;
    std::vector<std::string> calls; // "Create", "Mastering", "Source", "Submit", "Start", ...
};
Capture capture();
void clearCapture();

struct Counters {
    int enginesAlive = 0;
    int voicesAlive = 0;
    int destroyFromCallback = 0; // DestroyVoice called on the voice thread inside a callback
    int callbacks = 0;           // OnBufferEnd calls made
};
Counters counters();

// Forgets the configuration, injected failures, capture and counters (engines must be gone).
void reset();

} // namespace xaudio2_host
