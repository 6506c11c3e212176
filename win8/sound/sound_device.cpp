/*
 * Application calls are turned into commands in a ring, and the side that mixes takes them out and
 * applies them to the channels. An entry checks the running mixer and its arguments, updates what
 * a getter or another entry must see at once, and queues the rest through queueCommand. The
 * output's render and soundCatchUp are the readers: they run the queued commands first and mix
 * afterwards, so the channel's playing state changes on their side. Writers share one lock and
 * readers another, and the ring's two indices connect them. soundInit must have published the
 * mixer before an entry can work, and soundTerminate destroys the output before it frees the
 * mixer.
 */
#include "win8/sound/sound_device.h"
#include "win8/sound/sound_device_testing.h"
#include "win8/sound/sound_internal.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/config/config_settings.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_system_alloc.h"
#include "win8/sound/xaudio2/xaudio2_output.h"

namespace sound_internal {

// The block is claimed in soundInit and released at the end of soundTerminate; state() hands out
// its contents without checking for a claim.
ModuleStateBlock<SoundOutputState> gBlock{kBlockSound, {}};
SoundOutputState &state() { return gBlock.state; }

// Set while this thread renders or catches up: its writes never wait for room.
thread_local int tMixingRole = 0;

// Null unless the module is up and a mixer is published. The acquire load pairs with the release
// store in soundInit, so a caller that sees the pointer also sees the channels and rates filled in
// before it.
SoundMixer *runningMixer() {
    if (!deviceModuleIsUp(kModuleSound))
        return nullptr;
    return state().mixer.load(std::memory_order_acquire);
}

} // namespace sound_internal

using namespace sound_internal;

namespace {

std::atomic<SoundClock> gClock{nullptr};
// Time in milliseconds, from the clock given to soundSetClock or, while that is null, from the
// runtime's timer. Ring waits and catch-up both measure with it.
int64_t now() {
    const SoundClock clock = gClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : qorTimerGetMs();
}

// Serialises the ring's writers (application threads and callbacks in the mixing role); never held while a
// writer waits for room or while anything calls out of the device.
std::mutex gWriterLock;
// Serialises the readers: the output's render and a writer's catch-up.
std::mutex gReaderLock;

// Puts the thread in the mixing role for one render or catch-up. Scopes may nest: the role is a
// counter, and the thread's earlier callback mark is saved and put back, so leaving an inner scope
// does not end an outer one.
class MixingRoleScope {
public:
    // The old mark is read in the initialiser, before the body overwrites it.
    MixingRoleScope() : marked_(apiIsSoundCallbackThread()) {
        ++tMixingRole;
        apiMarkSoundCallbackThread(true);
    }
    ~MixingRoleScope() {
        apiMarkSoundCallbackThread(marked_);
        --tMixingRole;
    }
    // A copy would lower the counter a second time when destroyed.
    MixingRoleScope(const MixingRoleScope &) = delete;
    MixingRoleScope &operator=(const MixingRoleScope &) = delete;

private:
    bool marked_;
};

// The range tests come before the array access, and the slot test keeps the index inside the array
// whatever channelCount says. An empty slot counts as invalid, so callers may use the channel
// without a null check.
bool validChannel(const SoundMixer *mixer, int32_t channel) {
    return channel >= 0 && channel < mixer->channelCount && channel < kSoundChannelSlots &&
           mixer->channels[channel] != nullptr;
}

// Records the error and hands back the caller's own failure value, 1 for entries that act and -1
// for those that read.
int32_t failWith(int32_t code, int32_t severity, int32_t value) {
    errorRecord(kDeviceSound, code, severity);
    return value;
}

// n counts the command word and its arguments; the extra 1 is the end marker. Equal indices mean
// an empty ring, so the writer must stop short of the reader and may not land on it.
bool hasRoom(int32_t r, int32_t w, int32_t n) {
    // With r = 10 and w = 5, a command without arguments (n = 1) would end at 7 and fits; one with
    // four arguments (n = 5) would end at 11 and does not.
    if (w < r)
        return !(w + n + 1 >= r);
    // With the writer level with or ahead of the reader, a command that ends before the array's
    // end fits at once; only one that reaches the end is measured against the reader.
    return !(w + n + 1 >= kSoundRingWords && w + n + 1 - 254 >= r);
}

// Writes command word, arguments and end marker; false when the ring could not take it.
bool queueCommand(SoundMixer *mixer, int32_t opcode, int32_t channel, const intptr_t *args, int32_t argCount) {
    SoundCommandRing &ring = mixer->ring;
    // Play, with its four arguments, gives n = 5 and takes six words in the ring.
    const int32_t n = argCount + 1;
    int64_t t0 = 0;
    bool waited = false;
    for (;;) {
        {
            // The lock covers a single attempt and is released before any wait or catch-up, so
            // other writers, and callbacks run by the catch-up, can get in.
            std::lock_guard<std::mutex> lock(gWriterLock);
            // Acquire pairs with the reader's release store: words behind this index have been
            // read and may be overwritten.
            const int32_t r = ring.readIndex.load(std::memory_order_acquire);
            const int32_t w = ring.writeIndex.load(std::memory_order_relaxed);
            if (hasRoom(r, w, n)) {
                int32_t at = w;
                // Opcode above, channel in the low 16 bits: opcode 3 for channel 2 is 0x30002.
                // soundExecuteCommands splits it the same way.
                ring.words[at] = (static_cast<intptr_t>(opcode) << 16) | (channel & 0xFFFF);
                at = (at + 1) % kSoundRingWords;
                for (int32_t i = 0; i < argCount; ++i) {
                    ring.words[at] = args[i];
                    at = (at + 1) % kSoundRingWords;
                }
                // The marker lets the reader find the next command even when it took fewer
                // arguments than were written.
                ring.words[at] = kSoundRingEndMarker;
                at = (at + 1) % kSoundRingWords;
                // Published once, after the last word, so a reader sees the whole command or
                // nothing of it.
                ring.writeIndex.store(at, std::memory_order_release);
                return true;
            }
        }
        // The mixing role is the reader itself: waiting would wait for nothing.
        if (tMixingRole != 0)
            return false;
        // The wait is timed from the first failed attempt; a command that fits at once never reads
        // the clock.
        if (!waited) {
            waited = true;
            t0 = now();
        }
        // The first writer to time out sets ringOverflow. While it is set, a writer that finds the
        // ring full gives up after one attempt, but a command that fits still goes in, since the
        // flag is tested only after a failure.
        if (now() - t0 > kSoundRingWaitMs || state().ringOverflow.load() != 0) {
            state().ringOverflow.store(1);
            return false;
        }
        // Without a running output nobody empties the ring, so the waiting writer plays the reader
        // itself. Callbacks run on the way may have left an output stop in gDeferredStop, as
        // setMasterVolume does.
        if (state().outputRunning.load() == 0) {
            soundCatchUp(now());
            runDeferred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool queue0(SoundMixer *mixer, int32_t opcode, int32_t channel) {
    return queueCommand(mixer, opcode, channel, nullptr, 0);
}

// An idle channel has nothing to fade and keeps its fade fields. The callers set their paused or
// stop flags regardless, and the next Play clears those.
void startFade(SoundChannel *c, bool fadeIn) {
    if (channelIsIdle(c))
        return;
    c->fadeIn = fadeIn ? 1 : 0;
    c->fadeCounter = static_cast<int16_t>(soundFadeSteps());
    c->fadeSampleCount = 0;
}

void pauseChannel(SoundChannel *c) {
    startFade(c, false);
    c->paused.store(1, std::memory_order_relaxed);
}
// A resume also withdraws a stop that is still pending, so stop followed quickly by resume lets
// the sound go on.
void resumeChannel(SoundChannel *c) {
    startFade(c, true);
    c->paused.store(0, std::memory_order_relaxed);
    c->stopPending = 0;
}
// Only marks the channel. Its bit in usedMask stays set here, so it does not count as free merely
// because the command has run.
void stopChannel(SoundChannel *c) {
    startFade(c, false);
    c->stopPending = 1;
}

// Applies one command on the reader's side; soundRender and soundCatchUp hold gReaderLock when
// they get here. The channel is checked again, and for an invalid one the commands for a single
// channel do nothing.
void executeOne(SoundMixer *mixer, int32_t opcode, int32_t channel, const intptr_t *a) {
    SoundChannel *c = validChannel(mixer, channel) ? mixer->channels[channel] : nullptr;
    // Commands for all channels are queued with channel 0 as a filler and go through this loop
    // instead of using c.
    auto every = [&](void (*action)(SoundChannel *)) {
        for (int32_t n = 0; n < mixer->channelCount; ++n) {
            if (mixer->channels[n] != nullptr)
                action(mixer->channels[n]);
        }
    };
    switch (opcode) {
    // The arguments are those packed by qorSoundChannelPlay: first sample, end, repeat, loop
    // start. Every leftover of an earlier sound, such as a fade, a pending stop or a fraction of a
    // sample, is reset here, or the new sound would inherit it.
    case kSoundOpPlay:
        if (c == nullptr)
            return;
        c->paused.store(0, std::memory_order_relaxed);
        c->fadeCounter = 0;
        c->stopPending = 0;
        // Recomputed here because setDefaultChannelRate changes an idle channel's rate without
        // queueing a command, which leaves the old step behind.
        c->step = soundStepFromRate(mixer, c->rate.load(std::memory_order_relaxed));
        c->mixVolume = c->targetVolume;
        c->end = reinterpret_cast<int16_t *>(a[1]);
        c->loopStart = reinterpret_cast<int16_t *>(a[3]);
        c->repeatsLeft = static_cast<int32_t>(a[2]);
        // A repeat of 0 means without end; 3 gives repeatsLeft = 3 and endless = 0.
        c->endless = a[2] == 0 ? 1 : 0;
        c->fraction = 0;
        c->heldSample = 0;
        c->heldFlag = 0;
        channelSetPosition(c, reinterpret_cast<int16_t *>(a[0]));
        // Cleared last, once the channel is completely set up: until then the bit says that a Play
        // is queued but not yet carried out.
        mixer->pendingMask.fetch_and(~(1u << channel), std::memory_order_acq_rel);
        return;
    case kSoundOpStop:
        if (c != nullptr)
            stopChannel(c);
        return;
    case kSoundOpStopAll:
        every(stopChannel);
        return;
    case kSoundOpVolume:
        if (c != nullptr)
            c->targetVolume = c->mixVolume = static_cast<int16_t>(a[0]);
        return;
    // Carries no value: setMasterVolume has already stored the new master volume in the mixer.
    case kSoundOpMasterChanged:
        every([](SoundChannel *ch) { ch->mixVolume = ch->targetVolume; });
        return;
    case kSoundOpPause:
        if (c != nullptr)
            pauseChannel(c);
        return;
    case kSoundOpResume:
        if (c != nullptr)
            resumeChannel(c);
        return;
    case kSoundOpPauseAll:
        every(pauseChannel);
        return;
    case kSoundOpResumeAll:
        every(resumeChannel);
        return;
    // The entry stored the rate early for its getters; storing it again here with the step makes
    // the two agree in queue order.
    case kSoundOpRate:
        if (c == nullptr)
            return;
        c->rate.store(static_cast<int32_t>(a[0]), std::memory_order_relaxed);
        c->step = soundStepFromRate(mixer, static_cast<int32_t>(a[0]));
        return;
    case kSoundOpEndSampleCallback:
        if (c == nullptr)
            return;
        c->endSample = reinterpret_cast<qorSoundCallback>(a[0]);
        c->endSampleUser = reinterpret_cast<void *>(a[1]);
        return;
    case kSoundOpGenAudioCallback:
        if (c == nullptr)
            return;
        c->genAudio = reinterpret_cast<qorSoundCallback>(a[0]);
        c->genAudioUser = reinterpret_cast<void *>(a[1]);
        return;
    case kSoundOpGenStereoCallback:
        if (c == nullptr)
            return;
        c->genStereoAudio = reinterpret_cast<qorSoundCallback>(a[0]);
        c->genStereoAudioUser = reinterpret_cast<void *>(a[1]);
        return;
    case kSoundOpStoppedCallback:
        if (c == nullptr)
            return;
        c->stopped = reinterpret_cast<qorSoundCallback>(a[0]);
        c->stoppedUser = reinterpret_cast<void *>(a[1]);
        return;
    case kSoundOpClearCallbacks:
        every([](SoundChannel *ch) {
            ch->endSample = nullptr;
            ch->endSampleUser = nullptr;
            ch->genAudio = nullptr;
            ch->genAudioUser = nullptr;
            ch->stopped = nullptr;
            ch->stoppedUser = nullptr;
        });
        return;
    default:
        return;
    }
}

// Must match both what the entries queue and what executeOne reads, and may not exceed the
// reader's array of four. A count too low leaves zeros in the arguments; one too high would
// swallow the end marker and then skip the next command.
int32_t argumentCount(int32_t opcode) {
    switch (opcode) {
    case kSoundOpPlay:
        return 4;
    case kSoundOpVolume:
    case kSoundOpRate:
        return 1;
    case kSoundOpEndSampleCallback:
    case kSoundOpGenAudioCallback:
    case kSoundOpGenStereoCallback:
    case kSoundOpStoppedCallback:
        return 2;
    default:
        return 0;
    }
}

// Channel callbacks the application registered get the record itself as user data until they name another.
std::unique_ptr<SoundChannel> newChannel(int32_t index) {
    auto c = std::make_unique<SoundChannel>();
    c->index = index;
    c->endSampleUser = c.get();
    c->genAudioUser = c.get();
    c->genStereoAudioUser = c.get();
    return c;
}

// Master volume change; false when the ring could not take the command (the old value is back then).
bool setMasterVolume(SoundMixer *mixer, int32_t value) {
    const int32_t v = value > kSoundFullVolume ? kSoundFullVolume : (value < 0 ? 0 : value);
    const int32_t old = mixer->masterVolume.load();
    // Compares the clamped value, so setting -5 while the volume is 0 changes nothing.
    if (v == old)
        return true;
    // Stored before the command is queued, so a reader that runs the command finds the new value.
    mixer->masterVolume.store(v);
    // Silence needs no output. Catch-up time counts from this moment, and a callback, which runs
    // inside the mixing itself, only requests the stop through gDeferredStop.
    if (v == 0) {
        state().lastCatchUpTime.store(now());
        if (tMixingRole != 0)
            gDeferredStop.store(true);
        else
            soundOutputStop();
    }
    // Here the new value cannot be 0, since an unchanged value returned above.
    if (old == 0)
        soundOutputStartIfNeeded();
    if (!queue0(mixer, kSoundOpMasterChanged, 0)) {
        // Going to 0 has stopped the output, or requested it, before the command failed, so
        // putting back an audible volume must also ask for the output again.
        mixer->masterVolume.store(old);
        if (old != 0)
            soundOutputStartIfNeeded();
        return false;
    }
    return true;
}

void setDefaultChannelRate(SoundMixer *mixer, int32_t rate) {
    mixer->defaultChannelRate.store(rate);
    // The reciprocal is scaled by 0x100000 and truncated: an output rate of 44100 gives 23.
    // soundStepFromRate multiplies by it instead of dividing for each channel.
    if (mixer->outputRate != 0)
        mixer->rateReciprocal.store(0x100000 / mixer->outputRate);
    for (int32_t n = 0; n < kSoundChannelCount && n < mixer->channelCount; ++n) {
        // Only idle channels take the new default; a playing one keeps its rate and step.
        SoundChannel *c = mixer->channels[n];
        if (c != nullptr && channelIsIdle(c))
            c->rate.store(rate, std::memory_order_relaxed);
    }
}

// The rate comes in as 64 bits so that the pitch calculation cannot overflow before the upper
// limit is applied here.
int32_t setChannelRate(SoundMixer *mixer, SoundChannel *c, int32_t channel, int64_t rate) {
    // A negative rate would step backwards, before the application's samples.
    if (rate < 0)
        return failWith(kSoundErrorBadArgument, kSeverityNormal, 1);
    if (rate > kSoundMaxRate)
        rate = kSoundMaxRate;
    // Stored at once so that a getter reads the new rate before the reader gets to the command;
    // put back if the ring refuses it.
    const int32_t old = c->rate.exchange(static_cast<int32_t>(rate), std::memory_order_relaxed);
    const intptr_t arg = static_cast<intptr_t>(rate);
    if (!queueCommand(mixer, kSoundOpRate, channel, &arg, 1)) {
        c->rate.store(old, std::memory_order_relaxed);
        return failWith(kSoundErrorRingFull, kSeverityNormal, 1);
    }
    return 0;
}

// The common path of pause, resume and stop. 0 means the command is queued, not that it has taken
// effect; without a running mixer the answer is 1 and no error is recorded.
int32_t queueChannel(int32_t channel, int32_t opcode) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return 1;
    if (!validChannel(mixer, channel))
        return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
    if (!queue0(mixer, opcode, channel))
        return failWith(kSoundErrorRingFull, kSeverityNormal, 1);
    return 0;
}

// Its callers return nothing, so a full ring shows only in the recorded error.
void queueAll(int32_t opcode) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return;
    if (!queue0(mixer, opcode, 0))
        errorRecord(kDeviceSound, kSoundErrorRingFull, kSeverityNormal);
}

// Function and user pointer travel as two plain words and are set together by the reader; a null
// function removes the callback.
bool queueCallback(SoundMixer *mixer, int32_t opcode, int32_t channel, qorSoundCallback function, void *user) {
    const intptr_t args[2] = {reinterpret_cast<intptr_t>(function), reinterpret_cast<intptr_t>(user)};
    return queueCommand(mixer, opcode, channel, args, 2);
}

} // namespace

void soundSetClock(SoundClock clock) { gClock.store(clock, std::memory_order_release); }

SoundMixer *soundMixerForTesting() { return runningMixer(); }

// Reads the published pointer directly, not through runningMixer, so it answers even while the
// module is not up, with the built-in default when there is no mixer.
int32_t soundGetDefaultChannelRate() {
    SoundMixer *mixer = state().mixer.load(std::memory_order_acquire);
    return mixer != nullptr ? mixer->defaultChannelRate.load() : kSoundDefaultChannelRate;
}

// Equal rates take the exact step. The truncated reciprocal would miss it: at 44100, 23 * 44100 >>
// 8 is 3962, where an untruncated one would give 4096. For 22050 the product path gives 1981.
int32_t soundStepFromRate(const SoundMixer *mixer, int32_t rate) {
    if (rate == mixer->outputRate)
        return kSoundStepOne;
    const int64_t product = static_cast<int64_t>(mixer->rateReciprocal.load()) * rate;
    return static_cast<int32_t>(static_cast<uint16_t>(product >> 8));
}

void soundExecuteCommands(SoundMixer *mixer) {
    SoundCommandRing &ring = mixer->ring;
    // Read once, so commands queued during this run wait for the next one and the loop cannot be
    // kept going by a busy writer.
    const int32_t w = ring.writeIndex.load(std::memory_order_acquire);
    int32_t r = ring.readIndex.load(std::memory_order_relaxed);
    while (r != w) {
        const intptr_t word = ring.words[r];
        r = (r + 1) % kSoundRingWords;
        const int32_t opcode = static_cast<int32_t>(word >> 16);
        const int32_t channel = static_cast<int32_t>(word & 0xFFFF);
        // Zeroed for each command, so an argument that was not queued reads as 0 or null.
        intptr_t args[4] = {};
        const int32_t count = argumentCount(opcode);
        for (int32_t i = 0; i < count && r != w; ++i) {
            args[i] = ring.words[r];
            r = (r + 1) % kSoundRingWords;
        }
        executeOne(mixer, opcode, channel, args);
        // Goes past whatever is left of the command up to its marker. A marker value among the
        // arguments does no harm, as those were taken by count.
        while (r != w) {
            const intptr_t skipped = ring.words[r];
            r = (r + 1) % kSoundRingWords;
            if (skipped == kSoundRingEndMarker)
                break;
        }
        // Released after each command rather than at the end, so a waiting writer gets room as
        // early as possible, but never over words still in use.
        ring.readIndex.store(r, std::memory_order_release);
    }
}

void soundRender(void *argument, int16_t *buffer, int32_t frameCount) {
    auto *mixer = static_cast<SoundMixer *>(argument);
    MixingRoleScope role;
    // A render waits for its turn here, while soundCatchUp gives up when the lock is taken.
    std::lock_guard<std::mutex> lock(gReaderLock);
    // Commands come before mixing, so those already queued are heard in this buffer; a null buffer
    // only empties the ring.
    soundExecuteCommands(mixer);
    if (buffer != nullptr)
        mixerMix(mixer, buffer, frameCount);
}

// Stands in for the output while it does not run: channels advance, end and call back as time
// passes, but the sound is thrown away.
void soundCatchUp(int64_t time) {
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return;
    const uint32_t d = static_cast<uint32_t>(time - state().lastCatchUpTime.load());
    if (d < static_cast<uint32_t>(kSoundCatchUpMinMs))
        return;
    MixingRoleScope role;
    // If another reader is at work, the ring is being emptied already and there is nothing to wait
    // for.
    std::unique_lock<std::mutex> lock(gReaderLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // Nothing to advance, yet the commands must still be taken out, or a writer waiting for room
    // would wait in vain.
    if (mixer->usedMask.load() == 0) {
        soundExecuteCommands(mixer);
        return;
    }
    state().lastCatchUpTime.store(time);
    // Elapsed milliseconds to frames: 20 ms at 48000 are 960 frames. A gap longer than
    // kSoundCatchUpMaxMs counts as that much, which bounds the work done in one call.
    int64_t frames = static_cast<int64_t>(soundGetOutputRate()) *
                     (d < static_cast<uint32_t>(kSoundCatchUpMaxMs) ? d : kSoundCatchUpMaxMs) / 1000;
    // Two samples a frame, enough for stereo output as well as mono.
    int16_t discard[2 * kSoundCatchUpChunkFrames];
    while (frames > 0) {
        // Repeated for each chunk, so a command queued while one chunk is mixed takes effect with
        // the next.
        soundExecuteCommands(mixer);
        const int32_t chunk =
            static_cast<int32_t>(frames < kSoundCatchUpChunkFrames ? frames : kSoundCatchUpChunkFrames);
        mixerMix(mixer, discard, chunk);
        frames -= chunk;
    }
}

// The order matters: the output's source is set before its rate is read back, and the mixer is
// complete with its channels before the pointer is published. The return value is always 0.
int32_t soundInit() {
    SoundOutputState &s = gBlock.claim();
    auto mixer = std::make_unique<SoundMixer>();
    int32_t fading = 0;
    // Without the setting the fade length stays as it is; a configured one is held to 0-2500
    // before it is turned into steps.
    if (configFind(qor::setting::SoundFadingDuration, &fading)) {
        fading = fading < 0 ? 0 : (fading > 2500 ? 2500 : fading);
        soundSetFadeSteps(fading / kSoundFadeSamplesPerStep);
    }
    s.render = soundRender;
    // The address stays valid when the unique_ptr lets go of the mixer below.
    s.renderArgument = mixer.get();
    const bool stereo = configRead(qor::setting::SoundStereo);
    s.stereoOutput = stereo ? 1 : 0;
    mixer->stereoOutput = stereo;
    // One reading of the rate serves the mixer's steps and the output's stream.
    int32_t rate = configRead(qor::setting::SoundSampleRate);
    if (rate <= 0)
        rate = qor::setting::SoundSampleRate.defaultValue;
    soundOutputSetSource(soundRender, mixer.get(), stereo, rate);
    s.outputRunning.store(0);
    mixer->outputRate = soundGetOutputRate();
    // The channels become the mixer's own here; soundTerminate deletes them.
    for (int32_t n = 0; n < kSoundChannelCount; ++n)
        mixer->channels[n] = newChannel(n).release();
    s.ringOverflow.store(0);
    s.lastCatchUpTime.store(now());
    SoundMixer *raw = mixer.release();
    s.mixer.store(raw, std::memory_order_release);
    gDeferredStart.store(false);
    gDeferredStop.store(false);
    // Needs the output rate and the channels: it derives the reciprocal from the one and gives the
    // idle ones their first rate.
    setDefaultChannelRate(raw, kSoundDefaultChannelRate);
    int32_t volume = configRead(qor::setting::SoundVolDefault);
    // The module bit is not set yet: the master volume goes in directly and the ring is empty.
    volume = volume > kSoundFullVolume ? kSoundFullVolume : (volume < 0 ? 0 : volume);
    raw->masterVolume.store(volume);
    return 0;
}

void soundTerminate() {
    {
        // The output goes first, so no render is left that could use the mixer freed below.
        std::lock_guard<std::mutex> lock(gOutputLock);
        state().outputRunning.store(0);
        soundOutputDestroy();
    }
    // Taken out of the state before it is freed, so a later lookup finds null instead of a dead
    // mixer.
    SoundMixer *mixer = state().mixer.exchange(nullptr);
    if (mixer != nullptr) {
        for (SoundChannel *&c : mixer->channels) {
            delete c;
            c = nullptr;
        }
        qor::qorFreeOS(mixer->monoScratch);
        delete mixer;
    }
    gBlock.release();
}

// ---- entries

// The application's names are the list's numbers.
#define QOR_SOUND_INT(id, Name, source) static_assert(QOR_SOUND_INT_##Name == (id));
#include "win8/sound/sound_property_list.h"

// The application's names are the list's numbers.
#define QOR_SOUND_CHANNEL_INT(id, Name, source) static_assert(QOR_SOUND_CHANNEL_INT_##Name == (id));
#include "win8/sound/sound_channel_property_list.h"

namespace {

// A channel's rate relative to the default rate, in 16.16 fixed point.
int32_t channelPitch(const SoundMixer *mixer, const SoundChannel *c) {
    // 64 bits because a rate such as 44100 shifted by 16 no longer fits in 32. 22050 over a
    // default of 44100 gives 32768, one half.
    const uint64_t rate = static_cast<uint32_t>(c->rate.load());
    const uint64_t base = static_cast<uint32_t>(mixer->defaultChannelRate.load());
    return base == 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>((rate << 16) / base));
}

// The channels in use, with the bits above the channel count set.
int32_t usedChannelBits(const SoundMixer *mixer) {
    // With 8 channels the upper part is 0xFFFFFF00, so channels 0 and 2 in use read as 0xFFFFFF05.
    // A count of 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t above = mixer->channelCount >= 32 ? 0u : ~((1u << mixer->channelCount) - 1u);
    return static_cast<int32_t>(mixer->usedMask.load() | above);
}

// The setting as configured, without the clamp that soundInit applies to the running volume.
int32_t configuredDefaultVolume() { return configRead(qor::setting::SoundVolDefault); }

} // namespace

extern "C" int32_t qorSoundChannelGetInt(int32_t channel, int32_t property) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return -1;
    if (!validChannel(mixer, channel))
        return failWith(kSoundErrorBadArgument, kSeveritySevere, -1);
    SoundChannel *c = mixer->channels[channel];
    switch (property) {
// Each row becomes one case: RATE expands to case 1 returning c->rate.load(). Two rows with the
// same number would not compile.
#define QOR_SOUND_CHANNEL_INT(id, Name, source)                                                                        \
    case id:                                                                                                           \
        return source;
#define QOR_SOUND_CHANNEL_INT_UNNAMED(id, source)                                                                      \
    case id:                                                                                                           \
        return source;
#include "win8/sound/sound_channel_property_list.h"
    default:
        return failWith(kSoundErrorBadArgument, kSeverityNormal, -1);
    }
}

extern "C" int32_t qorSoundChannelPause(int32_t channel) { return queueChannel(channel, kSoundOpPause); }
extern "C" int32_t qorSoundChannelResume(int32_t channel) { return queueChannel(channel, kSoundOpResume); }
extern "C" int32_t qorSoundChannelStop(int32_t channel) { return queueChannel(channel, kSoundOpStop); }

extern "C" int32_t qorSoundChannelPlay(int32_t channel, int16_t *samples, int32_t count, int32_t repeat,
                                       int32_t loopStart) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return 1;
    if (!validChannel(mixer, channel))
        return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
    // The channel may read only inside the application's samples.
    if (samples == nullptr || count <= 0 || loopStart < 0 || loopStart >= count) {
        return failWith(kSoundErrorBadArgument, kSeverityNormal, 1);
    }
    soundOutputStartIfNeeded();
    // Both bits are set before the command is queued. Afterwards would be too late: the reader
    // could clear the pending bit first and it would then stay set, and qorSoundGetFreeChannel
    // could offer the channel again.
    const uint32_t bit = 1u << channel;
    const uint32_t pendingBefore = mixer->pendingMask.fetch_or(bit);
    const uint32_t usedBefore = mixer->usedMask.fetch_or(bit);
    // The end is one past the last sample. With count 1000 and loopStart 200, the loop covers
    // samples 200 to 999.
    const intptr_t args[4] = {reinterpret_cast<intptr_t>(samples), reinterpret_cast<intptr_t>(samples + count),
                              static_cast<intptr_t>(repeat), reinterpret_cast<intptr_t>(samples + loopStart)};
    if (!queueCommand(mixer, kSoundOpPlay, channel, args, 4)) {
        // Takes back only the bits this call set; a channel that was already playing, or had a
        // Play queued, keeps its own.
        if ((pendingBefore & bit) == 0)
            mixer->pendingMask.fetch_and(~bit);
        if ((usedBefore & bit) == 0)
            mixer->usedMask.fetch_and(~bit);
        return failWith(kSoundErrorRingFull, kSeverityNormal, 1);
    }
    return 0;
}

extern "C" int32_t qorSoundChannelRegister(int32_t channel, int32_t type, qorSoundCallback function, void *user) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return 1;
    if (function == nullptr)
        return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
    if (!validChannel(mixer, channel))
        return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
    bool queued = false;
    switch (type) {
    case QOR_SOUND_END_SAMPLE:
        queued = queueCallback(mixer, kSoundOpEndSampleCallback, channel, function, user);
        break;
    case QOR_SOUND_GEN_AUDIO: {
        // The mixer-wide generator changes at once, ahead of the queued command, because
        // registering a stereo generator tests it; it is put back if the ring is full.
        const qorSoundCallback old = mixer->generator.exchange(function);
        queued = queueCallback(mixer, kSoundOpGenAudioCallback, channel, function, user);
        if (!queued)
            mixer->generator.store(old);
        break;
    }
    case QOR_SOUND_STOPPED:
        queued = queueCallback(mixer, kSoundOpStoppedCallback, channel, function, user);
        break;
    case QOR_SOUND_GEN_STEREO_AUDIO: {
        // A stereo generator is accepted only after a mono one; without it the call returns 0 and
        // registers nothing.
        if (mixer->generator.load() == nullptr)
            return 0;
        const qorSoundCallback old = mixer->stereoGenerator.exchange(function);
        queued = queueCallback(mixer, kSoundOpGenStereoCallback, channel, function, user);
        if (!queued)
            mixer->stereoGenerator.store(old);
        break;
    }
    default:
        return failWith(kSoundErrorBadArgument, kSeverityNormal, 1);
    }
    return queued ? 0 : failWith(kSoundErrorRingFull, kSeverityNormal, 1);
}

extern "C" int32_t qorSoundChannelUnregister(int32_t channel, int32_t type) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return 1;
    // Channel -1 stands for all channels and needs just one command; the type is not looked at.
    if (channel == -1) {
        return queue0(mixer, kSoundOpClearCallbacks, 0) ? 0 : failWith(kSoundErrorRingFull, kSeverityNormal, 1);
    }
    if (!validChannel(mixer, channel))
        return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
    // Type -1 walks types 0 to 2 in turn; any other value makes a single round.
    const int32_t first = type == -1 ? 0 : type;
    const int32_t last = type == -1 ? 2 : type;
    for (int32_t t = first; t <= last; ++t) {
        bool queued = true;
        switch (t) {
        case QOR_SOUND_END_SAMPLE:
            queued = queueCallback(mixer, kSoundOpEndSampleCallback, channel, nullptr, nullptr);
            break;
        case QOR_SOUND_GEN_AUDIO:
            // The mono generator stays while a stereo one is registered, so the stereo one has to
            // be removed first.
            if (mixer->stereoGenerator.load() == nullptr) {
                mixer->generator.store(nullptr);
                queued = queueCallback(mixer, kSoundOpGenAudioCallback, channel, nullptr, nullptr);
            }
            break;
        case QOR_SOUND_STOPPED:
            queued = queueCallback(mixer, kSoundOpStoppedCallback, channel, nullptr, nullptr);
            break;
        case QOR_SOUND_GEN_STEREO_AUDIO:
            mixer->stereoGenerator.store(nullptr);
            queued = queueCallback(mixer, kSoundOpGenStereoCallback, channel, nullptr, nullptr);
            break;
        default:
            return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
        }
        // Stops at the first refusal; removals queued in earlier rounds still take place.
        if (!queued)
            return failWith(kSoundErrorRingFull, kSeverityNormal, 1);
    }
    return 0;
}

extern "C" int32_t qorSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return 1;
    if (!validChannel(mixer, channel))
        return failWith(kSoundErrorBadArgument, kSeveritySevere, 1);
    SoundChannel *c = mixer->channels[channel];
    switch (property) {
    case QOR_SOUND_CHANNEL_INT_PITCH: {
        // The low 8 bits of the value are dropped: with a default of 44100, 0x8000 becomes 128 and
        // the rate 22050, and 0x80FF gives the same.
        const int64_t rate = static_cast<int64_t>(mixer->defaultChannelRate.load()) * (value >> 8) / 256;
        return setChannelRate(mixer, c, channel, rate);
    }
    case QOR_SOUND_CHANNEL_INT_RATE:
        return setChannelRate(mixer, c, channel, value);
    case QOR_SOUND_CHANNEL_INT_USER_WORD:
        // Purely the application's word, so it needs no command and cannot fail on a full ring.
        c->userWord.store(value);
        return 0;
    case QOR_SOUND_CHANNEL_INT_VOLUME: {
        // Compares the value before clamping, so one above the limit is queued again even when the
        // channel is already at full volume.
        if (value == c->volume.load())
            return 0;
        const int32_t v = value > kSoundFullVolume ? kSoundFullVolume : (value < 0 ? 0 : value);
        const int32_t old = c->volume.exchange(v);
        const intptr_t arg = v;
        if (!queueCommand(mixer, kSoundOpVolume, channel, &arg, 1)) {
            c->volume.store(old);
            return failWith(kSoundErrorRingFull, kSeverityNormal, 1);
        }
        return 0;
    }
    default:
        return failWith(kSoundErrorBadArgument, kSeverityNormal, 1);
    }
}

extern "C" int32_t qorSoundGetFreeChannel() {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return -1;
    // The channel found is not reserved: its bit is set only by qorSoundChannelPlay, so two
    // callers can get the same number until one of them plays.
    const uint32_t used = mixer->usedMask.load();
    const int32_t limit = mixer->channelCount < kSoundChannelCount ? mixer->channelCount : kSoundChannelCount;
    for (int32_t n = 0; n < limit; ++n) {
        if ((used & (1u << n)) == 0)
            return n;
    }
    return -1;
}

extern "C" int32_t qorSoundGetInt(int32_t property) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr) {
        errorRecord(kDeviceSound, kSoundErrorNotRunning, kSeverityNormal);
        // Without a mixer the channel count and availability read 0, a true answer rather than a
        // failure value; the error is recorded either way.
        return property == QOR_SOUND_INT_CHANNEL_COUNT || property == QOR_SOUND_INT_AVAILABLE ? 0 : -1;
    }
    switch (property) {
#define QOR_SOUND_INT(id, Name, source)                                                                                \
    case id:                                                                                                           \
        return source;
#define QOR_SOUND_INT_UNNAMED(id, source)                                                                              \
    case id:                                                                                                           \
        return source;
#include "win8/sound/sound_property_list.h"
    default:
        return failWith(kSoundErrorBadArgument, kSeverityNormal, -1);
    }
}

extern "C" int32_t qorSoundSetInt(int32_t property, int32_t value) {
    runDeferred();
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr)
        return 1;
    switch (property) {
    case QOR_SOUND_INT_VOLUME:
        return setMasterVolume(mixer, value) ? 0 : failWith(kSoundErrorRingFull, kSeverityNormal, 1);
    case QOR_SOUND_INT_DEFAULT_RATE:
        // 0 or less would divide by zero in the channel's rate ratio.
        if (value <= 0 || value > kSoundMaxRate)
            return failWith(kSoundErrorBadArgument, kSeverityNormal, 1);
        // Works directly on the idle channels without the ring, so it cannot fail for lack of
        // room.
        setDefaultChannelRate(mixer, value);
        return 0;
    default:
        return failWith(kSoundErrorBadArgument, kSeverityNormal, 1);
    }
}

extern "C" void qorSoundPauseAllChannels() { queueAll(kSoundOpPauseAll); }
extern "C" void qorSoundResumeAllChannels() { queueAll(kSoundOpResumeAll); }
extern "C" void qorSoundStopAllChannels() { queueAll(kSoundOpStopAll); }

// The Sound module's row: the output goes at a pause (unless it may play on) and after the main.
extern const DeviceModuleOps kSoundModule{.start = soundInit,
                                          .stop = soundTerminate,
                                          .suspend = soundOnSuspend,
                                          .resume = soundOnResume,
                                          .afterMain = soundOutputStop};
