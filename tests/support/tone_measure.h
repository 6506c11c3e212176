// Measures a tone in recorded sound, as the media tests compare what was heard with what was played: how long it
// sounds, how loud and how high, and the quiet stretches inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// A tone in one channel: its peak, how long it sounds above a quarter of that peak and its frequency from the zero
// crossings while it sounds. A stretch of 10 ms or more below that level is a gap (a tone's half wave is far
// shorter), left out of both, so that a run slowed down enough to leave silence in the recording still measures the
// tone itself; the longest such gap between the first and the last sounding sample is kept too. `amplitude` is the
// peak of a sine with the same mean power while it sounds, which a lossy coder's overshoot at the onset leaves alone.
struct ToneSpan {
    int peak = 0;
    double seconds = 0, hz = 0;
    double amplitude = 0;
    double longestGapSeconds = 0;
};
ToneSpan toneIn(const std::vector<int16_t> &mono, uint32_t rate);

// The stretches in which a tone sounds (above a quarter of the channel's peak), split where it stops for 10 ms or
// more: where each starts and how long it lasts, in seconds.
struct ToneStretch {
    double start = 0, seconds = 0;
};
std::vector<ToneStretch> toneStretches(const std::vector<int16_t> &mono, uint32_t rate);

// One channel of interleaved samples.
std::vector<int16_t> channelOf(const std::vector<int16_t> &interleaved, int channels, int channel);

} // namespace testsupport
