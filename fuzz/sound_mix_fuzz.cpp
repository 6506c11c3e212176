// Mixing passes over channels whose samples, steps, repeats, loop starts, volumes, fades and callback
// results all come from the input. The mixer must stay inside the application's samples and inside the
// buffer it was given (guard samples around it), whatever the callbacks answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memory/memory_system_alloc.h"
#include "win8/sound/sound_mix.h"

namespace {

// Reads past the end give 0, so even an empty input yields a complete setup, with each range at
// its lower bound.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Both ends are included, and hi must not be below lo: hi equal to lo - 1 would divide by
    // zero. For range(-2, 5) there are 8 values, so a word of 11 gives 11 % 8 = 3 and the result
    // 1.
    int32_t range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(word() % static_cast<uint32_t>(hi - lo + 1));
    }
    uint32_t word() { return static_cast<uint32_t>(byte()) | static_cast<uint32_t>(byte()) << 8; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// One channel's callback answers, reached through the callback's user pointer. fresh must not be
// resized once mixing starts, since endSample hands out a pointer into it.
struct Script {
    std::vector<int16_t> fresh; // what an end-of-sample callback hands over
    int32_t freshCount = 0;     // what it claims to hand over (never more than fresh holds)
    int32_t endMode = 0;        // 0 stop, 1 continue, 2 new data
    int32_t genResult = 0;
    bool genEnds = false;
    int32_t calls = 0;
};

int32_t endSample(void *info, void *user) {
    auto *s = static_cast<Script *>(user);
    auto *r = static_cast<qorSoundEndSampleInfo *>(info);
    // The count runs over all three passes. After 64 calls the answer becomes stop, so a script
    // that keeps continuing or supplying tiny samples cannot hold the mixer in a loop.
    if (++s->calls > 64)
        return 0;
    // With mode 2 and an empty fresh, the callback still answers "new data" but leaves the info's
    // fields as the mixer set them.
    if (s->endMode == 2 && !s->fresh.empty()) {
        r->newData = s->fresh.data();
        r->newCount = s->freshCount;
    }
    return s->endMode;
}

// Serves both the mono and the stereo generator. What it writes is clamped to the request, while
// what it returns is not: with genResult 600 and 300 wanted it fills 300 frames and claims 600;
// with -8 it writes nothing and returns -8.
int32_t generate(void *info, void *user) {
    auto *s = static_cast<Script *>(user);
    auto *r = static_cast<qorSoundGenAudioInfo *>(info);
    const int32_t per = r->stereo != 0 ? 2 : 1;
    const int32_t write = s->genResult < r->samplesWanted ? (s->genResult > 0 ? s->genResult : 0) : r->samplesWanted;
    for (int32_t i = 0; i < write * per; ++i)
        r->target[i] = static_cast<int16_t>(i);
    if (s->genEnds)
        r->endOfSample = 1;
    return s->genResult;
}

int32_t stopped(void *, void *) { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    SoundMixer mixer;
    // These vectors get their final size here, because the mixer and the callbacks keep pointers
    // to their elements and a reallocation would leave those dangling.
    std::vector<SoundChannel> channels(4);
    std::vector<std::vector<int16_t>> samples(4);
    std::vector<Script> scripts(4);
    mixer.outputRate = 44100;
    mixer.stereoOutput = (in.byte() & 1) != 0;
    mixer.masterVolume = in.range(0, 256);
    // This setting outlives the input, and it must precede the channel loop, which draws
    // fadeCounter from 0 to soundFadeSteps().
    soundSetFadeSteps(in.range(0, 20));
    for (int n = 0; n < 4; ++n) {
        SoundChannel &c = channels[static_cast<size_t>(n)];
        Script &s = scripts[static_cast<size_t>(n)];
        // At least one sample, so that count - 1 is a valid upper bound and both the loop start
        // and the position point at a real sample.
        const int32_t count = in.range(1, 48);
        samples[static_cast<size_t>(n)].resize(static_cast<size_t>(count));
        for (int16_t &v : samples[static_cast<size_t>(n)])
            v = static_cast<int16_t>(in.word());
        int16_t *base = samples[static_cast<size_t>(n)].data();
        c.index = n * 5;
        c.end = base + count;
        c.loopStart = base + in.range(0, count - 1);
        channelSetPosition(&c, base + in.range(0, count - 1));
        c.repeatsLeft = in.range(0, 3);
        c.endless = c.repeatsLeft == 0 ? 1 : 0;
        // Modes 0 and 1 play the stored samples, at unit step or a random one; mode 2 adds a mono
        // generator, and mode 3 both a mono and a stereo one.
        const int32_t mode = in.range(0, 3);
        c.step = mode == 0 ? kSoundStepOne : in.range(1, 16384);
        c.mixVolume = static_cast<int16_t>(in.range(0, 256));
        c.fadeCounter = static_cast<int16_t>(in.range(0, soundFadeSteps()));
        c.fadeIn = in.byte() & 1;
        c.paused = static_cast<int16_t>(in.byte() & 1);
        c.stopPending = in.byte() & 1;
        s.endMode = in.range(0, 2);
        s.fresh.resize(static_cast<size_t>(in.range(0, 32)));
        for (int16_t &v : s.fresh)
            v = static_cast<int16_t>(in.word());
        // May be zero or negative, to try useless claims, but never exceeds what fresh holds: an
        // overrun would then be the callback's lie, not the mixer's error.
        s.freshCount = s.fresh.empty() ? 0 : in.range(-2, static_cast<int32_t>(s.fresh.size()));
        s.genResult = in.range(-8, 600);
        s.genEnds = (in.byte() & 1) != 0;
        if (in.byte() & 1) {
            c.endSample = endSample;
            c.endSampleUser = &s;
        }
        if (mode == 2) {
            c.genAudio = generate;
            c.genAudioUser = &s;
        }
        if (mode == 3) {
            c.genAudio = generate;
            c.genAudioUser = &s;
            c.genStereoAudio = generate;
            c.genStereoAudioUser = &s;
        }
        c.stopped = stopped;
        // The slot matches c.index, so the four channels sit at 0, 5, 10 and 15 with gaps between
        // them.
        mixer.channels[n * 5] = &c;
    }
    constexpr int kGuard = 16;
    // The channels carry over from pass to pass, so later passes start from positions, fades and
    // replaced samples left by earlier ones.
    for (int pass = 0; pass < 3; ++pass) {
        const int32_t frames = in.range(1, 300);
        const size_t samplesInPass = static_cast<size_t>(frames) * (mixer.stereoOutput ? 2 : 1);
        // Both guards and the middle start as 0x7777. The mixer is given the address after the
        // first guard, and the middle is not compared afterwards.
        std::vector<int16_t> buffer(samplesInPass + 2 * kGuard, 0x7777);
        mixerMix(&mixer, buffer.data() + kGuard, frames);
        for (int g = 0; g < kGuard; ++g) {
            if (buffer[static_cast<size_t>(g)] != 0x7777 ||
                buffer[kGuard + samplesInPass + static_cast<size_t>(g)] != 0x7777) {
                std::abort();
            }
        }
        for (SoundChannel &c : channels) {
            if (channelIsIdle(&c))
                continue;
            // An active channel's position stays inside its samples (or at their end, for a generator).
            const bool inside = [&] {
                // The position may lie in any channel's samples or fresh data, since endSample can
                // move a channel to a new block. One past the end is accepted.
                for (size_t n = 0; n < channels.size(); ++n) {
                    const auto &v = samples[n];
                    const auto &f = scripts[n].fresh;
                    if (c.position >= v.data() && c.position <= v.data() + v.size())
                        return true;
                    if (!f.empty() && c.position >= f.data() && c.position <= f.data() + f.size())
                        return true;
                }
                return false;
            }();
            if (!inside)
                std::abort();
        }
    }
    qor::qorFreeOS(mixer.monoScratch);
    // Puts the shared fade setting back, so that the next input does not start with this one's.
    soundSetFadeSteps(kSoundDefaultFadeSteps);
    return 0;
}
