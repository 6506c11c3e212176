// The host's audio sink: every stand-in that makes sound (the audio engine's mastered output, the Media Engine's
// decoded tracks) writes into it as a source. Each source's frames are resampled to one 48000 Hz stereo timeline and
// placed at the time the sink's clock gives them; spans the clock has left behind are summed, saturated and written
// (to a WAV file, or kept for tests), with silence where nothing played, so the file's time is the run's time.
// The runtime never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio_sink {

constexpr uint32_t kRate = 48000;
constexpr uint16_t kChannels = 2;
// A source's write that comes more than this long after its last frame's time starts again at the clock's now.
constexpr int64_t kGapMs = 50;
// Frames are held this long for other sources to add to before they are written.
constexpr int64_t kHoldMs = 200;

enum class Clock {
    RealTime, // the clock runs from the configuration on
    Manual,   // the clock moves only by advance()
};

enum class Output {
    Null,    // sources write into nothing
    WavFile, // 16-bit PCM WAV, 48000 Hz stereo, whole after every write
    Capture, // kept in memory for captured()
};

struct Config {
    Clock clock = Clock::RealTime;
    Output output = Output::Null;
    std::string wavPath;
};

// Finishes the previous output (finish()), then starts the new one with the clock at 0.
void configure(const Config &config);
Config configuration();
// Writes every held frame, up to the later of the clock's now and the last frame any source wrote, and closes the
// WAV file; the sources stay open and later writes start a new span at the clock's now. The configuration stays.
void finish();

// The sink clock in milliseconds since the configuration.
int64_t nowMs();
// Manual clock: moves it on.
void advance(int64_t ms);

// Where a source's writes land on the timeline.
enum class Placement {
    // Each write runs on from the last unless it comes more than kGapMs after the last frame's time, when it starts
    // again at the clock's now: for a writer that hands its frames over as they are due and stops when it has none.
    ByArrival,
    // Each write runs on from the last however late it comes, until endSpan(): for a writer that keeps its own clock
    // of what it has played, whose writes come late only when its thread was held up. Until then the timeline is
    // written out no further than its last frame, so none of its frames come too late to be heard.
    Continuous,
};

// A source at its own rate and channel count (1 or more; mono goes to both sides, channels past two are dropped).
// Returns an id above 0.
int openSource(uint32_t rate, uint16_t channels, Placement placement = Placement::ByArrival);
// Interleaved 16-bit frames at the source's rate.
void write(int source, const int16_t *frames, size_t frameCount);
// The source's sound breaks off after the last frame it wrote: its next write starts at the clock's now.
void endSpan(int source);
void closeSource(int source);

// Capture output: every frame written out so far, interleaved stereo from the clock's 0 on.
std::vector<int16_t> captured();

// Forgets everything: output Null, clock reset, sources closed, capture cleared.
void reset();

} // namespace audio_sink
