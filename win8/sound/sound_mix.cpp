/*
 * Mixes one pass of 16-bit sound by adding every active channel into the output buffer in
 * software. mixerMix steps through the channels; channelMixStep settles a pending stop or pause,
 * has channelRender fill the samples and then applies a running fade. A renderer that runs out of
 * source calls channelEndOfSample, which either repositions the channel so the loop goes on, or
 * stops it by setting its position to null. That null position marks a channel as idle throughout.
 * Application callbacks run inside the pass, on the thread that mixes.
 */
#include "win8/sound/sound_mix.h"

#include <cstring>

#include "core/memory/memory_system_alloc.h"

namespace {

// Relaxed access is enough because no other data is published through this value. channelFade
// loads it once per call, so one call works with a single divisor.
std::atomic<int32_t> gFadeSteps{kSoundDefaultFadeSteps};

inline void clearSamples(int16_t *at, int32_t samples) {
    // A negative count converted to size_t would become a huge length, so it has to be stopped
    // here.
    if (samples > 0)
        std::memset(at, 0, static_cast<size_t>(samples) * sizeof(int16_t));
}

// Scales by the 8-bit volume and writes or adds with saturation.
inline void emit(int16_t *at, int32_t value, int32_t volume, bool mix) {
    // Volume is a fraction of 256: 1000 at volume 128 gives 128000 >> 8 = 500, and 256 leaves the
    // value unchanged.
    const int32_t scaled = (value * volume) >> 8;
    if (mix) {
        *at = soundSaturate(*at + scaled);
    } else {
        *at = static_cast<int16_t>(scaled);
    }
}

void callStopped(SoundChannel *channel) {
    if (channel->stopped == nullptr)
        return;
    qorSoundChannelStoppedInfo info{};
    info.channel = channel->index;
    channel->stopped(&info, channel->stoppedUser);
}

// Runs on the finished sum, after saturation, so a clipped peak of 32767 at master 128 comes out
// as 16383.
void applyMasterVolume(int16_t *buffer, int32_t samples, int32_t master) {
    if (master == 0) {
        clearSamples(buffer, samples);
        return;
    }
    int32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        buffer[i + 0] = static_cast<int16_t>((buffer[i + 0] * master) >> 8);
        buffer[i + 1] = static_cast<int16_t>((buffer[i + 1] * master) >> 8);
        buffer[i + 2] = static_cast<int16_t>((buffer[i + 2] * master) >> 8);
        buffer[i + 3] = static_cast<int16_t>((buffer[i + 3] * master) >> 8);
        buffer[i + 4] = static_cast<int16_t>((buffer[i + 4] * master) >> 8);
        buffer[i + 5] = static_cast<int16_t>((buffer[i + 5] * master) >> 8);
        buffer[i + 6] = static_cast<int16_t>((buffer[i + 6] * master) >> 8);
        buffer[i + 7] = static_cast<int16_t>((buffer[i + 7] * master) >> 8);
    }
    // Handles the up to seven samples left over from the blocks of eight.
    for (; i < samples; ++i)
        buffer[i] = static_cast<int16_t>((buffer[i] * master) >> 8);
}

// Lets the application's callback write straight into the buffer; mixVolume is not applied here.
// Returns true only when the channel has ended. A missing or starved callback returns false, so
// the channel stays in use.
bool renderGenerated(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix, bool stereo) {
    const qorSoundCallback callback = stereo ? channel->genStereoAudio : channel->genAudio;
    void *user = stereo ? channel->genStereoAudioUser : channel->genAudioUser;
    const int32_t samplesPerFrame = stereo ? 2 : 1;
    int16_t *at = buffer;
    int32_t remaining = count;
    while (remaining > 0) {
        if (callback == nullptr) {
            // Unregistered while playing: the channel has nothing to say this pass.
            if (!mix)
                clearSamples(at, remaining * samplesPerFrame);
            return false;
        }
        // Built afresh on each turn, so endOfSample starts at zero and the position reflects what
        // channelEndOfSample may have changed.
        qorSoundGenAudioInfo info{};
        info.channel = channel->index;
        info.target = at;
        info.samplesWanted = remaining;
        info.mix = mix ? 1 : 0;
        info.position = channel->position;
        info.samplesLeft = channel->position != nullptr && channel->end != nullptr
                               ? static_cast<int32_t>(channel->end - channel->position)
                               : 0;
        info.stereo = stereo ? 1 : 0;
        int32_t produced = callback(&info, user);
        // A generator cannot write more than it was asked for, nor less than nothing.
        if (produced < 0)
            produced = 0;
        if (produced > remaining)
            produced = remaining;
        remaining -= produced;
        at += static_cast<ptrdiff_t>(produced) * samplesPerFrame;
        if (info.endOfSample != 0) {
            // Counts here are frames, but channelEndOfSample clears samples, hence the factor. The
            // call is made even when nothing remains, so an end reported with the last frame is
            // handled in this pass.
            if (!channelEndOfSample(channel, at, remaining * samplesPerFrame, mix)) {
                if (!mix)
                    clearSamples(at, remaining * samplesPerFrame);
                return true;
            }
        }
        // This also ends the loop when a generator keeps reporting the end of its sample without
        // producing anything.
        if (produced == 0 && remaining > 0) {
            // A starved generator gives silence for the rest of the pass; it is asked again next pass.
            if (!mix)
                clearSamples(at, remaining * samplesPerFrame);
            return false;
        }
    }
    return false;
}

// Path for a step of exactly one source sample per output sample, where no interpolation is
// needed. With 100 samples left and 256 wanted, it copies 100, lets channelEndOfSample choose the
// next position and carries on with the other 156. Returns true when the channel has ended.
bool renderCopy(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix) {
    int16_t *at = buffer;
    int32_t remaining = count;
    while (remaining > 0) {
        int16_t *position = channel->position;
        const int64_t left = channel->end - position;
        // Compared in 64 bits before narrowing; a position already past the end gives zero, not a
        // negative count.
        const int32_t k = static_cast<int32_t>(left < remaining ? (left > 0 ? left : 0) : remaining);
        const int32_t volume = channel->mixVolume;
        // A muted channel still advances its position below, so it is in the right place when the
        // volume returns.
        if (volume == 0) {
            if (!mix)
                clearSamples(at, k);
        } else if (mix) {
            for (int32_t i = 0; i < k; ++i)
                at[i] = soundSaturate(at[i] + ((position[i] * volume) >> 8));
        } else {
            for (int32_t i = 0; i < k; ++i)
                at[i] = soundSaturate((position[i] * volume) >> 8);
        }
        position += k;
        channelSetPosition(channel, position);
        at += k;
        remaining -= k;
        // Also tested when the buffer is exactly full, so the end is reported in the pass that
        // played the last sample.
        if (position >= channel->end) {
            if (!channelEndOfSample(channel, at, remaining, mix)) {
                // What this channel did not fill must not keep the previous pass's samples.
                if (!mix)
                    clearSamples(at, remaining);
                return true;
            }
        }
    }
    return false;
}

bool renderResampled(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix) {
    int16_t *at = buffer;
    int32_t remaining = count;
    while (remaining > 0) {
        // Rebuilt on each turn because channelEndOfSample changes the position and repeatsLeft,
        // and mixerResample treats the last run differently.
        SoundResampleState state{channel->position, channel->end,       channel->repeatsLeft, channel->fraction,
                                 channel->step,     channel->mixVolume, channel->heldSample,  channel->heldFlag};
        bool ended = false;
        const int32_t written = mixerResample(at, remaining, mix, &ended, &state);
        // Must be stored before channelEndOfSample runs, which measures from it how far the step
        // went past the end.
        channelSetPosition(channel, const_cast<int16_t *>(state.position));
        channel->fraction = state.fraction;
        channel->heldSample = state.heldSample;
        channel->heldFlag = state.heldFlag;
        at += written;
        remaining -= written;
        if (ended) {
            if (!channelEndOfSample(channel, at, remaining, mix)) {
                // Otherwise the next sound on this channel would begin by blending from this one's
                // last sample.
                channel->heldFlag = 0;
                if (!mix)
                    clearSamples(at, remaining);
                return true;
            }
        } else if (written == 0) {
            break; // nothing moves (a zero step): leave the rest as it is rather than spin
        }
    }
    return false;
}

} // namespace

int32_t soundFadeSteps() { return gFadeSteps.load(std::memory_order_relaxed); }
void soundSetFadeSteps(int32_t steps) { gFadeSteps.store(steps, std::memory_order_relaxed); }

// Linear interpolation with a 12-bit fraction: samples 100 and 300 at fraction 1024 give 100 +
// (200 * 1024 >> 12) = 150. A step of 6144 advances one and a half source samples per output
// sample. Returns the number of samples written, which may be short of count when the source ends.
int32_t mixerResample(int16_t *target, int32_t count, bool mix, bool *outEnd, SoundResampleState *state) {
    const int16_t *position = state->position;
    // Interpolation reads position[1], so the main loop must stop before this sample. The source
    // needs at least one sample.
    const int16_t *last = state->end - 1;
    const int32_t v = state->volume;
    const int32_t step = state->step;
    int32_t f = state->fraction;
    int32_t written = 0;
    bool ended = false;

    // Bridges a loop seam: blends from the last sample of the previous run to the first of the new
    // one.
    if (state->heldFlag != 0) {
        const int32_t held = state->heldSample;
        while (f < kSoundStepOne && written < count) {
            emit(target + written, held + ((f * (position[0] - held)) >> 12), v, mix);
            ++written;
            f += step;
        }
        if (f >= kSoundStepOne) {
            // Only once the seam has been crossed: a pass that ends inside it keeps the held sample.
            state->heldSample = 0;
            state->heldFlag = 0;
            // Crossing the seam lands on position[0], which uses up one whole step, hence the
            // minus one. A fraction of 6144 leaves the position where it is with 2048 remaining.
            position += (f >> 12) - 1;
            f &= kSoundFractionMask;
        }
    }

    if (state->heldFlag == 0) {
        for (;;) {
            bool stop = false;
            while (position == last) {
                // Unless this is the last run, the right-hand neighbour is known only after
                // channelEndOfSample has moved the position. The sample is held, the fraction
                // kept, and the next call blends across.
                if (state->repeatsLeft != 1) {
                    state->heldSample = position[0];
                    state->heldFlag = 1;
                    ended = true;
                    stop = true;
                    break;
                }
                if (written >= count) {
                    stop = true;
                    break;
                }
                // On the last run the final sample is interpolated towards zero to avoid a hard
                // edge: 1000 at fraction 2048 gives 500.
                const int32_t s0 = position[0];
                emit(target + written, s0 + ((-(f * s0)) >> 12), v, mix);
                ++written;
                f += step;
                position += f >> 12;
                f &= kSoundFractionMask;
            }
            if (stop)
                break;
            // A step above one can jump over the last sample. Nothing is held then;
            // channelEndOfSample carries the excess into the next run.
            if (position > last) {
                ended = true;
                break;
            }
            if (written >= count)
                break;
            while (position < last && written < count) {
                const int32_t s0 = position[0];
                const int32_t out = s0 + (((position[1] - s0) * f) >> 12);
                if (v == 0) {
                    if (!mix)
                        target[written] = 0;
                } else {
                    emit(target + written, out, v, mix);
                }
                ++written;
                f += step;
                position += f >> 12;
                f &= kSoundFractionMask;
            }
            if (position < last)
                break; // output exhausted
        }
    }

    state->position = position;
    state->fraction = f;
    // Only ever set, so the caller must start it at false.
    if (ended)
        *outEnd = true;
    return written;
}

// Decides what follows when a run is used up. True means the position is valid again and rendering
// may go on; false means the channel has stopped and its position is null.
bool channelEndOfSample(SoundChannel *channel, int16_t *buffer, int32_t remaining, bool mix) {
    if (channel->repeatsLeft != 0)
        --channel->repeatsLeft;
    // An endless channel is put back to -1 each time, so it never reaches the 0 that stops a
    // channel or the 1 that marks a last run.
    if (channel->endless != 0)
        channel->repeatsLeft = -1;
    // Generated sound has no overshoot to carry over, so the difference below is made zero.
    if (channel->genAudio != nullptr || channel->genStereoAudio != nullptr)
        channelSetPosition(channel, channel->end);
    const int64_t overshootRaw = channel->position - channel->end;
    const int64_t overshoot = overshootRaw > 0 ? overshootRaw : 0;

    if (channel->endSample != nullptr) {
        qorSoundEndSampleInfo info{};
        info.channel = channel->index;
        info.repeatsLeft = channel->repeatsLeft;
        // The callback's answer overrides the repeat count: nonzero continues even at zero
        // repeats, and zero stops even with repeats left.
        if (channel->endSample(&info, channel->endSampleUser) != 0) {
            if (info.newData != nullptr && info.newCount > 0) {
                // The channel reads only inside what the application gave.
                const int64_t skip = overshoot < info.newCount ? overshoot : info.newCount - 1;
                channel->loopStart = info.newData + skip;
                channel->end = info.newData + info.newCount;
                channelSetPosition(channel, channel->loopStart);
            } else {
                channelSetPosition(channel, channel->loopStart);
            }
            return true;
        }
        callStopped(channel);
        channelSetPosition(channel, nullptr);
        return false;
    }

    if (channel->repeatsLeft == 0) {
        channelSetPosition(channel, nullptr);
        callStopped(channel);
        if (!mix)
            clearSamples(buffer, remaining);
        return false;
    }
    // Keeping the overshoot keeps the loop in time: a position 2 past the end resumes 2 after
    // loopStart. If the loop is too short for that, it restarts at loopStart.
    int16_t *next = channel->loopStart + overshoot;
    if (next >= channel->end)
        next = channel->loopStart;
    channelSetPosition(channel, next);
    return true;
}

bool channelRender(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix, bool stereo) {
    // Generators are tested first, since the step does not apply to them.
    if (channel->genAudio != nullptr || stereo)
        return renderGenerated(channel, buffer, count, mix, stereo);
    if (channel->step == kSoundStepOne)
        return renderCopy(channel, buffer, count, mix);
    return renderResampled(channel, buffer, count, mix);
}

// fadeCounter runs down to zero in both directions; only the level derived from it differs. With 4
// steps and fadeSampleCount starting at 0, a fade-out plays at 3/4, 2/4 and 1/4, then silence.
// Both counters live in the channel, so a fade can span several passes.
void channelFade(SoundChannel *channel, int16_t *buffer, int32_t count, bool stereo) {
    int32_t perStep = kSoundFadeSamplesPerStep;
    // Interleaved stereo has two samples per frame; doubling both values keeps the fade equally
    // long in time.
    if (stereo) {
        perStep *= 2;
        count *= 2;
    }
    const int32_t steps = soundFadeSteps();
    // Fading is switched off. This also avoids a division by zero, and the cleared counter lets
    // channelMixStep act on a pending stop or pause in the next pass.
    if (steps <= 0) {
        channel->fadeCounter = 0;
        return;
    }
    int32_t level = channel->fadeIn != 0 ? steps - channel->fadeCounter : channel->fadeCounter;
    for (int32_t i = 0; i < count; ++i) {
        if (channel->fadeSampleCount % perStep == 0) {
            --channel->fadeCounter;
            if (channel->fadeCounter <= 0) {
                channel->fadeCounter = 0;
                if (channel->fadeIn == 0)
                    clearSamples(buffer + i, count - i);
                return;
            }
            level = channel->fadeIn != 0 ? steps - channel->fadeCounter : channel->fadeCounter;
        }
        buffer[i] = static_cast<int16_t>(buffer[i] * level / steps);
        ++channel->fadeSampleCount;
    }
}

// Returns whether the buffer was filled, which the caller uses to decide if the next channel
// overwrites or adds.
bool channelMixStep(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix, bool stereo) {
    // Stop and pause wait until the counter is zero, so a fade-out is heard to its end first.
    if (channel->fadeCounter == 0) {
        if (channel->stopPending != 0) {
            channel->stopPending = 0;
            callStopped(channel);
            channelSetPosition(channel, nullptr);
            return false;
        }
        if (channel->paused.load(std::memory_order_relaxed) != 0)
            return false;
    }
    if (channelRender(channel, buffer, count, mix, stereo)) {
        // The sound ended by itself and channelEndOfSample has dealt with the stopped callback; a
        // leftover stop or fade would hit the next sound on this channel.
        channel->stopPending = 0;
        channel->fadeCounter = 0;
    }
    if (channel->fadeCounter != 0)
        channelFade(channel, buffer, count, stereo);
    return true;
}

void mixerMix(SoundMixer *mixer, int16_t *buffer, int32_t frameCount) {
    if (frameCount <= 0)
        return;
    const bool stereoOutput = mixer->stereoOutput;
    bool scratchReady = false;
    if (stereoOutput) {
        // In bytes: one 16-bit mono sample per frame, so 512 frames need 1024.
        const int32_t need = frameCount * 2;
        if (mixer->monoScratchBytes < need || mixer->monoScratch == nullptr) {
            void *grown = qor::qorReallocOS(mixer->monoScratch, static_cast<size_t>(need), false);
            if (grown != nullptr) {
                mixer->monoScratch = static_cast<int16_t *>(grown);
                mixer->monoScratchBytes = need;
            }
        }
        // If growing failed and the old block is too small, mono channels are left out of this
        // pass and keep their positions, while stereo generators still play.
        scratchReady = mixer->monoScratch != nullptr && mixer->monoScratchBytes >= need;
        if (scratchReady)
            clearSamples(mixer->monoScratch, frameCount);
        clearSamples(buffer, frameCount * 2);
    }

    bool bufferWritten = false;
    bool scratchWritten = false;
    uint32_t used = 0;
    // The first channel to write a buffer overwrites it and later ones add, which is why the
    // written flags are passed as the mix argument.
    for (int32_t n = mixer->channelCount - 1; n >= 0; --n) {
        SoundChannel *channel = mixer->channels[n];
        if (channel == nullptr || channel->position == nullptr)
            continue;
        if (!stereoOutput) {
            if (channelMixStep(channel, buffer, frameCount, bufferWritten, false))
                bufferWritten = true;
        } else if (channel->genStereoAudio != nullptr) {
            if (channelMixStep(channel, buffer, frameCount, bufferWritten, true))
                bufferWritten = true;
        } else if (scratchReady) {
            if (channelMixStep(channel, mixer->monoScratch, frameCount, scratchWritten, false))
                scratchWritten = true;
        }
        // Read again after the step, because the channel may have stopped during it.
        if (channel->position != nullptr)
            used |= 1u << n;
    }

    const int32_t samples = stereoOutput ? frameCount * 2 : frameCount;
    // With no channel writing, the buffer would otherwise go out with its old contents.
    if (!bufferWritten && !scratchWritten) {
        clearSamples(buffer, samples);
    } else {
        if (stereoOutput && scratchWritten) {
            const int16_t *mono = mixer->monoScratch;
            if (bufferWritten) {
                for (int32_t i = 0; i < frameCount; ++i) {
                    buffer[2 * i] = soundSaturate(buffer[2 * i] + mono[i]);
                    buffer[2 * i + 1] = soundSaturate(buffer[2 * i + 1] + mono[i]);
                }
            } else {
                for (int32_t i = 0; i < frameCount; ++i)
                    buffer[2 * i] = buffer[2 * i + 1] = mono[i];
            }
        }
        applyMasterVolume(buffer, samples, mixer->masterVolume.load(std::memory_order_relaxed));
    }
    // The whole mask is replaced, so bits in pendingMask are merged in; otherwise those channels
    // would show as free when this pass found them idle.
    mixer->usedMask.store(used | mixer->pendingMask.load(std::memory_order_acquire), std::memory_order_release);
}
