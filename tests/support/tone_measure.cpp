// Tone measurements over recorded sound.
#include "support/tone_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testsupport {

ToneSpan toneIn(const std::vector<int16_t> &mono, uint32_t rate) {
    ToneSpan t;
    // Samples are widened to int before abs, because -32768 has no positive counterpart in
    // int16_t.
    for (int16_t s : mono)
        t.peak = std::max(t.peak, std::abs(static_cast<int>(s)));
    const size_t gap = rate / 100;
    size_t sounding = 0, longest = 0;
    int crossings = 0;
    double squares = 0;
    bool inTone = false;
    size_t last = 0; // the last sample above the level
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::abs(static_cast<int>(mono[i])) <= t.peak / 4)
            continue;
        // The samples of a sine near zero lie below the level, so short dips are bridged and
        // counted as sounding. At 48000 Hz gap is 480: a distance of 479 samples is still tone,
        // 480 is a gap.
        if (inTone && i - last < gap) {
            sounding += i - last;
            for (size_t k = last; k < i; ++k) {
                crossings += (mono[k] < 0) != (mono[k + 1] < 0);
                squares += static_cast<double>(mono[k]) * mono[k];
            }
        } else if (inTone) {
            longest = std::max(longest, i - last);
        }
        inTone = true;
        last = i;
    }
    // A single loud sample gives a peak but no sounding span; returning here avoids dividing by
    // zero below.
    if (t.peak == 0 || sounding == 0)
        return t;
    t.seconds = static_cast<double>(sounding) / rate;
    // A sine crosses zero twice in each cycle: 880 crossings in one second give 440 Hz.
    t.hz = crossings / 2.0 / t.seconds;
    // The mean square of a sine is half its squared peak, hence the factor of 2.
    t.amplitude = std::sqrt(2.0 * squares / static_cast<double>(sounding));
    t.longestGapSeconds = static_cast<double>(longest) / rate;
    return t;
}

std::vector<ToneStretch> toneStretches(const std::vector<int16_t> &mono, uint32_t rate) {
    int peak = 0;
    for (int16_t s : mono)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    std::vector<ToneStretch> out;
    if (peak == 0 || rate == 0)
        return out;
    const size_t gap = rate / 100;
    bool inTone = false;
    size_t first = 0, last = 0;
    // Both ends are included, hence the + 1: a lone loud sample at 8000 Hz lasts 1/8000 s.
    auto close = [&] {
        out.push_back({static_cast<double>(first) / rate, static_cast<double>(last + 1 - first) / rate});
    };
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::abs(static_cast<int>(mono[i])) <= peak / 4)
            continue;
        if (inTone && i - last >= gap) {
            close();
            first = i;
        } else if (!inTone) {
            first = i;
        }
        inTone = true;
        last = i;
    }
    // No later sample closes the final stretch, so it is closed here.
    if (inTone)
        close();
    return out;
}

std::vector<int16_t> channelOf(const std::vector<int16_t> &interleaved, int channels, int channel) {
    std::vector<int16_t> out;
    out.reserve(interleaved.size() / static_cast<size_t>(channels));
    // Of two channels, channel 1 takes samples 1, 3, 5 and so on. channels must not be 0.
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels))
        out.push_back(interleaved[i]);
    return out;
}

} // namespace testsupport
