// The audio engine stand-in: one voice thread per engine consumes the source voices' queued buffers, paced
// by real time or by the host's pump(), hands what the mastering voice makes of them to the host's sink (the
// capture, or a source of the host's audio sink) and calls OnBufferEnd. Every callback of an engine runs on its voice
// thread, one at a time.
#include "platform/xaudio2/xaudio2.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_sink/audio_sink.h"
#include "platform/rt/host_calls.h"
#include "platform/xaudio2/host.h"

namespace {

using Clock = std::chrono::steady_clock;
// A voice holds at most this many waiting buffers. One whose end is being reported has already
// left the queue, so a callback can submit its replacement even when 64 were waiting before.
constexpr size_t kMaxQueuedBuffers = 64;
// Lock order: where both are held, an engine's mutex is taken first and this one second. Taking
// them the other way round could deadlock with SubmitSourceBuffer or CreateSourceVoice.
struct Host {
    std::mutex mutex; // guards config, capture (but for its calls, which `calls` keeps) and counters
    xaudio2_host::Config config;
    xaudio2_host::Capture capture;
    xaudio2_host::Counters counters;
    rt::HostCalls<xaudio2_host::Call> calls;
};

// Outlives every engine, including ones released at exit.
Host &host() { return rt::processSingleton<Host>(); }

// Entry points call this before they check anything, so rejected calls and injected failures are
// logged too.
void logCall(const char *name) { host().calls.log(name); }

// Asked after the null-pointer checks and before any engine or voice state changes, so an injected
// failure leaves the engine and its voices as they were.
HRESULT injected(xaudio2_host::Call call) { return host().calls.injected(call); }

// Declared ahead because the voices hold a pointer to the core, while the core's own methods read
// the voices' fields.
struct EngineCore;

// Owns itself: CreateSourceVoice allocates it and DestroyVoice deletes it, while the engine's list
// holds only a raw pointer. Its shared pointer to the core keeps the mutex usable even if the
// engine is released before the voice.
class SourceVoice final : public IXAudio2SourceVoice {
public:
    SourceVoice(std::shared_ptr<EngineCore> engine, const WAVEFORMATEX &format, IXAudio2VoiceCallback *callback)
        : engine_(std::move(engine)), format_(format), callback_(callback) {}
    HRESULT Start(uint32_t flags, uint32_t operationSet) override;
    HRESULT Stop(uint32_t flags, uint32_t operationSet) override;
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER *buffer, const XAUDIO2_BUFFER_WMA *wma) override;
    HRESULT FlushSourceBuffers() override;
    void DestroyVoice() override;

    // Guarded by the engine's mutex.
    std::shared_ptr<EngineCore> engine_;
    WAVEFORMATEX format_;
    IXAudio2VoiceCallback *callback_;
    bool started_ = false;
    // Set by DestroyVoice so that the voice thread picks no further work from this voice while the
    // destroyer still waits.
    bool destroyed_ = false;
    // True while OnBufferEnd runs for this voice with the mutex released; DestroyVoice must not
    // delete the voice until it clears.
    bool inCallback_ = false;
    // The copied bytes and the caller's context of each waiting buffer, oldest first. In real time
    // the buffer now playing stays at the front until its time is up.
    std::deque<std::pair<std::vector<uint8_t>, void *>> queue_;
    // Contexts of flushed buffers whose OnBufferEnd is still owed; their audio is already gone.
    std::deque<void *> flushedEnds_;
    // The moment the last consumed buffer ended on the voice's timeline. The next one is due at
    // this time plus its own duration.
    Clock::time_point playedUntil_{};
    // Resampling state towards the mastering voice.
    double phase_ = 0.0;
    // The last frame of the previous buffer, one value per channel, read as index -1 when
    // interpolating across the seam between two buffers.
    std::vector<double> previous_;
};

class MasteringVoice final : public IXAudio2MasteringVoice {
public:
    explicit MasteringVoice(std::shared_ptr<EngineCore> engine) : engine_(std::move(engine)) {}
    void DestroyVoice() override;
    std::shared_ptr<EngineCore> engine_;
};

// State shared by the engine object, its voices and the voice thread, each holding a shared
// pointer to it, so it lasts until the last of them lets go.
struct EngineCore : std::enable_shared_from_this<EngineCore> {
    std::mutex mutex;
    // One condition serves the voice thread, pump(), DestroyVoice and XAudio2Create. Signals
    // therefore use notify_all, and each waiter checks its own condition again after waking.
    std::condition_variable wake;
    std::thread thread;
    // Written by the voice thread itself under the mutex, so DestroyVoice can tell whether it runs
    // on that thread without touching the thread object.
    std::thread::id threadId;
    bool quit = false;
    bool callbackRunning = false;
    xaudio2_host::Pacing pacing = xaudio2_host::Pacing::RealTime;
    xaudio2_host::Sink sink = xaudio2_host::Sink::Null;
    // Manual pacing only: how many more buffers the current pump() allows the voice thread to
    // consume.
    int credit = 0;
    // A running total that is never reset; pump() takes the difference between two readings.
    long consumed = 0;
    std::vector<SourceVoice *> voices;
    // True while a mastering voice exists. It admits one at a time, and source voices cannot be
    // created without it.
    bool mastering = false;
    uint16_t masteringChannels = 2;
    uint32_t masteringRate = 48000;
    int sinkSource = 0; // the audio sink's source for the mastered output, 0 when none

    // The voice thread holds a reference while it runs, so it can no longer be writing to the
    // source when this closes it.
    ~EngineCore() {
        if (sinkSource != 0)
            audio_sink::closeSource(sinkSource);
    }

    // The thread captures a shared pointer to the core, which therefore must already be owned by
    // one: this cannot be called from a constructor.
    void start() {
        thread = std::thread([self = shared_from_this()] { self->run(); });
    }

    // Playing time from the size in bytes. For 16-bit stereo at 48000 Hz, 19200 bytes / 4 bytes
    // per frame / 48000 = 0.1 s.
    static double bufferSeconds(const SourceVoice &v, size_t bytes) {
        const double frameBytes = v.format_.nBlockAlign > 0 ? v.format_.nBlockAlign : 2;
        const double rate = v.format_.nSamplesPerSec > 0 ? v.format_.nSamplesPerSec : 44100;
        return static_cast<double>(bytes) / frameBytes / rate;
    }

    // Returns the earliest created voice that is started and has a buffer waiting. The mutex must
    // be held, and the pointer is good only until it is released.
    SourceVoice *consumable() {
        for (SourceVoice *v : voices) {
            if (!v->destroyed_ && v->started_ && !v->queue_.empty())
                return v;
        }
        return nullptr;
    }
    // Does not look at started_: flushed buffers are reported on a stopped voice as well.
    SourceVoice *withFlushedEnds() {
        for (SourceVoice *v : voices) {
            if (!v->destroyed_ && !v->flushedEnds_.empty())
                return v;
        }
        return nullptr;
    }

    // Enters and leaves with the lock held but runs the callback without it, because the callback
    // may submit, flush or stop, and those take the same non-recursive mutex. Anything read from
    // the voice or its queue before this call may have changed afterwards.
    void callBufferEnd(std::unique_lock<std::mutex> &lock, SourceVoice *v, void *context) {
        v->inCallback_ = true;
        callbackRunning = true;
        // Copied while the lock is held; a null callback is allowed, and the buffer end is then
        // only counted.
        IXAudio2VoiceCallback *cb = v->callback_;
        lock.unlock();
        {
            std::lock_guard<std::mutex> h(host().mutex);
            ++host().counters.callbacks;
        }
        if (cb != nullptr)
            cb->OnBufferEnd(context);
        lock.lock();
        // The voice still exists here because DestroyVoice waits for this flag before it deletes.
        v->inCallback_ = false;
        callbackRunning = false;
        wake.notify_all();
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        threadId = std::this_thread::get_id();
        wake.notify_all();
        while (!quit) {
            // Flushed ends go ahead of new audio. They use no pump() credit and are not added to
            // consumed, so pump() does not count them.
            if (SourceVoice *v = withFlushedEnds()) {
                void *context = v->flushedEnds_.front();
                v->flushedEnds_.pop_front();
                callBufferEnd(lock, v, context);
                continue;
            }
            SourceVoice *v = consumable();
            if (v != nullptr && pacing == xaudio2_host::Pacing::Manual && credit <= 0)
                v = nullptr;
            // In real time a buffer is consumed when its playing time is over, not when it begins,
            // so OnBufferEnd comes at the audible end.
            if (v != nullptr && pacing == xaudio2_host::Pacing::RealTime) {
                const auto now = Clock::now();
                const auto due = v->playedUntil_ +
                                 std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(bufferSeconds(*v, v->queue_.front().first.size())));
                if (now < due) {
                    // The wait releases the mutex, so the voice may be stopped, flushed or deleted
                    // meanwhile. The loop starts over instead of using v again.
                    wake.wait_until(lock, due);
                    continue;
                }
                // Advancing to the due time and not to the current time keeps late wake-ups from
                // adding up: 100 ms buffers started at 0 fall due at 100, 200 and 300 ms even if
                // the first is handled at 103.
                v->playedUntil_ = due;
            }
            if (v == nullptr) {
                wake.wait(lock);
                continue;
            }
            // Taken out of the queue before the callback, which may itself change the queue.
            auto buffer = std::move(v->queue_.front());
            v->queue_.pop_front();
            master(*v, buffer.first);
            if (pacing == xaudio2_host::Pacing::Manual)
                --credit;
            callBufferEnd(lock, v, buffer.second);
            // Counted under the same hold of the lock that cleared callbackRunning, so pump()
            // cannot wake between the two and return one too few.
            ++consumed;
            wake.notify_all();
        }
    }

    // Converts one consumed buffer to the mastering voice's rate and channels (linear interpolation, with the
    // phase and the last frame carried across buffers) and hands it to the sink.
    void master(SourceVoice &v, const std::vector<uint8_t> &bytes) {
        const uint16_t sc = v.format_.nChannels > 0 ? v.format_.nChannels : 1;
        const uint16_t mc = masteringChannels;
        // Two bytes per sample, so a trailing partial frame is dropped. An empty buffer yields no
        // output, yet its end is still reported by run().
        const size_t frames = bytes.size() / (2u * sc);
        if (frames == 0 || sink == xaudio2_host::Sink::Null)
            return;
        std::vector<int16_t> in(frames * sc);
        std::memcpy(in.data(), bytes.data(), in.size() * 2);
        if (v.previous_.size() != sc)
            v.previous_.assign(sc, 0.0);
        // Source frames to advance per output frame: 24000 Hz into 48000 Hz gives 0.5, and 96000
        // Hz gives 2.
        const double ratio = static_cast<double>(v.format_.nSamplesPerSec) / masteringRate;
        auto at = [&](long index, uint16_t c) -> double {
            return index < 0 ? v.previous_[c] : static_cast<double>(in[static_cast<size_t>(index) * sc + c]);
        };
        std::vector<int16_t> out;
        double p = v.phase_;
        const double last = static_cast<double>(frames - 1);
        std::vector<double> frame(sc);
        // With a ratio of 0.5 and 4 frames, p takes 0, 0.5 up to 3.0, which makes 7 output frames
        // and leaves p at 3.5.
        while (p <= last) {
            const long i = static_cast<long>(std::floor(p));
            const double f = p - static_cast<double>(i);
            for (uint16_t c = 0; c < sc; ++c) {
                const double a = at(i, c);
                // The next frame is missing only when p lies exactly on the last one; f is then 0,
                // so using a for b changes nothing.
                const double b = i + 1 <= static_cast<long>(last) ? at(i + 1, c) : a;
                frame[c] = a + (b - a) * f;
            }
            for (uint16_t c = 0; c < mc; ++c) {
                double s;
                // Mono is copied to every output channel, and mono output is the mean of the first
                // two source channels: 1000 and 3000 give 2000. Otherwise channels map one to one;
                // surplus outputs repeat the last source channel, and surplus source channels are
                // left out.
                if (sc == mc)
                    s = frame[c];
                else if (sc == 1)
                    s = frame[0];
                else if (mc == 1)
                    s = (frame[0] + frame[1]) / 2.0;
                else
                    s = frame[std::min<uint16_t>(c, static_cast<uint16_t>(sc - 1))];
                // Rounded and then limited to the 16-bit range, since the cast alone would wrap a
                // value outside it.
                out.push_back(static_cast<int16_t>(std::clamp(std::lrint(s), -32768L, 32767L)));
            }
            p += ratio;
        }
        // Restates the position relative to the next buffer. Ending at 3.5 after 4 frames gives
        // 3.5 - 3 - 1 = -0.5, so the next output lies halfway between the carried frame and the
        // new first one. The result is always above -1, so one carried frame is enough.
        v.phase_ = p - last - 1.0;
        for (uint16_t c = 0; c < sc; ++c)
            v.previous_[c] = in[(frames - 1) * sc + c];

        // The source is opened with the first audio that reaches it, when the mastering rate and
        // channels are known. The write takes a count of frames, hence the division by the channel
        // count.
        if (sink == xaudio2_host::Sink::AudioSink) {
            if (sinkSource == 0)
                sinkSource = audio_sink::openSource(masteringRate, mc);
            audio_sink::write(sinkSource, out.data(), out.size() / mc);
            return;
        }
        Host &h = host();
        std::lock_guard<std::mutex> lock(h.mutex);
        if (sink == xaudio2_host::Sink::Capture)
            h.capture.mastered.insert(h.capture.mastered.end(), out.begin(), out.end());
    }
};

// Engines still alive, newest last; pump() drives the newest.
std::mutex gEnginesMutex;
// Weak, so that the list keeps no engine alive; pump() removes expired entries.
std::vector<std::weak_ptr<EngineCore>> gEngines;

class Engine final : public IXAudio2 {
public:
    explicit Engine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

    HRESULT CreateSourceVoice(IXAudio2SourceVoice **voice, const WAVEFORMATEX *format, uint32_t, float maxRatio,
                              IXAudio2VoiceCallback *callback, const XAUDIO2_VOICE_SENDS *,
                              const XAUDIO2_EFFECT_CHAIN *) override {
        logCall("Source");
        if (voice == nullptr || format == nullptr)
            return E_POINTER;
        *voice = nullptr;
        if (HRESULT hr = injected(xaudio2_host::Call::Source); FAILED(hr))
            return hr;
        // Only 16-bit PCM with tightly packed frames is taken, for example a block align of 4 for
        // stereo. bufferSeconds() and master() rely on this.
        if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels == 0 ||
            format->nSamplesPerSec == 0 || format->nBlockAlign != format->nChannels * 2) {
            return E_INVALIDARG;
        }
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (!core_->mastering)
            return XAUDIO2_E_INVALID_CALL;
        auto *v = new SourceVoice(core_, *format, callback);
        core_->voices.push_back(v);
        {
            Host &h = host();
            std::lock_guard<std::mutex> hl(h.mutex);
            ++h.counters.voicesAlive;
            // The capture describes one source format, so a later voice overwrites what an earlier
            // one recorded.
            h.capture.sourceChannels = format->nChannels;
            h.capture.sourceRate = format->nSamplesPerSec;
            h.capture.maxFrequencyRatio = maxRatio;
        }
        *voice = v;
        return S_OK;
    }

    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice **voice, uint32_t channels, uint32_t rate, uint32_t,
                                 const char16_t *, const XAUDIO2_EFFECT_CHAIN *,
                                 AUDIO_STREAM_CATEGORY category) override {
        logCall("Mastering");
        if (voice == nullptr)
            return E_POINTER;
        *voice = nullptr;
        if (HRESULT hr = injected(xaudio2_host::Call::Mastering); FAILED(hr))
            return hr;
        // Read now and not in XAudio2Create, so a configure() between the two calls alters the
        // device defaults used here but not the engine's pacing or sink.
        const xaudio2_host::Config config = xaudio2_host::configuration();
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->mastering)
            return XAUDIO2_E_INVALID_CALL;
        core_->mastering = true;
        // Zero asks for the device's value: with the initial configuration, 0 channels and rate 0
        // become 2 channels at 48000 Hz.
        core_->masteringChannels = static_cast<uint16_t>(channels == 0 ? config.deviceChannels : channels);
        core_->masteringRate = rate == 0 ? config.deviceSampleRate : rate;
        {
            Host &h = host();
            std::lock_guard<std::mutex> hl(h.mutex);
            ++h.counters.voicesAlive;
            h.capture.masteringChannels = core_->masteringChannels;
            h.capture.masteringRate = core_->masteringRate;
            h.capture.masteringRequestedRate = rate;
            h.capture.masteringCategory = category;
        }
        *voice = new MasteringVoice(core_);
        return S_OK;
    }

    uint32_t Release() override {
        logCall("Release");
        // The count starts at 1 and nothing here raises it, so the first Release ends the engine
        // and the pointer must not be used afterwards.
        const uint32_t left = --refs_;
        if (left != 0)
            return left;
        {
            // Setting quit under the mutex keeps the voice thread from testing it and then going
            // to sleep past the signal. The block ends before the join, because the thread needs
            // the mutex to leave its wait.
            std::lock_guard<std::mutex> lock(core_->mutex);
            core_->quit = true;
            core_->wake.notify_all();
        }
        if (core_->thread.joinable()) {
            // Release may be called from OnBufferEnd, and a thread cannot join itself. Detached,
            // it finishes on its own reference to the core.
            if (core_->thread.get_id() == std::this_thread::get_id())
                core_->thread.detach();
            else
                core_->thread.join();
        }
        {
            std::lock_guard<std::mutex> hl(host().mutex);
            --host().counters.enginesAlive;
        }
        delete this;
        return 0;
    }

    std::shared_ptr<EngineCore> core_;

private:
    std::atomic<uint32_t> refs_{1};
};

HRESULT SourceVoice::Start(uint32_t, uint32_t) {
    logCall("Start");
    if (HRESULT hr = injected(xaudio2_host::Call::Start); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    if (destroyed_)
        return XAUDIO2_E_INVALID_CALL;
    // The timeline starts at the change from stopped to started, so time spent stopped does not
    // count as played. Repeating Start on a running voice leaves the timing alone.
    if (!started_)
        playedUntil_ = Clock::now();
    started_ = true;
    engine_->wake.notify_all();
    return S_OK;
}

HRESULT SourceVoice::Stop(uint32_t, uint32_t) {
    logCall("Stop");
    if (HRESULT hr = injected(xaudio2_host::Call::Stop); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    // A buffer that was part-way through its time begins again at full length after the next
    // Start. Stop does not wait for a callback already running.
    started_ = false; // the queued buffers stay
    return S_OK;
}

HRESULT SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER *buffer, const XAUDIO2_BUFFER_WMA *) {
    logCall("Submit");
    // A null data pointer is accepted with zero bytes; such a buffer makes no sound but still has
    // its end reported.
    if (buffer == nullptr || (buffer->AudioBytes != 0 && buffer->pAudioData == nullptr))
        return E_POINTER;
    if (HRESULT hr = injected(xaudio2_host::Call::Submit); FAILED(hr))
        return hr;
    // Copied before the lock is taken, so a large buffer does not hold up the voice thread.
    std::vector<uint8_t> bytes(buffer->pAudioData, buffer->pAudioData + buffer->AudioBytes);
    {
        std::lock_guard<std::mutex> lock(engine_->mutex);
        if (destroyed_ || queue_.size() >= kMaxQueuedBuffers)
            return XAUDIO2_E_INVALID_CALL;
        if (engine_->sink == xaudio2_host::Sink::Capture) {
            Host &h = host();
            std::lock_guard<std::mutex> hl(h.mutex);
            // Taken before the samples are appended: buffers of 400 and 600 samples begin at 0 and
            // 400. Samples are counted across all channels, not in frames.
            h.capture.bufferStarts.push_back(h.capture.submitted.size());
            const auto *samples = reinterpret_cast<const int16_t *>(bytes.data());
            h.capture.submitted.insert(h.capture.submitted.end(), samples, samples + bytes.size() / 2);
        }
        // After an underrun the stream starts again from now rather than rushing to catch up.
        const auto now = Clock::now();
        // A gap of up to 50 ms keeps the old timeline: a 100 ms buffer submitted 20 ms late ends
        // 80 ms from now. Submitted 60 ms late, it lasts its full 100 ms.
        if (queue_.empty() && playedUntil_ < now - std::chrono::milliseconds(50))
            playedUntil_ = now;
        queue_.emplace_back(std::move(bytes), buffer->pContext);
        engine_->wake.notify_all();
    }
    return S_OK;
}

HRESULT SourceVoice::FlushSourceBuffers() {
    logCall("Flush");
    if (HRESULT hr = injected(xaudio2_host::Call::Flush); FAILED(hr))
        return hr;
    // Only the contexts survive, in submission order. A buffer the voice thread has already taken
    // out is not among them, so no end is reported twice.
    std::lock_guard<std::mutex> lock(engine_->mutex);
    for (auto &queued : queue_)
        flushedEnds_.push_back(queued.second);
    queue_.clear();
    engine_->wake.notify_all();
    return S_OK;
}

void SourceVoice::DestroyVoice() {
    logCall("DestroySource");
    // The local copy keeps the mutex alive until the function returns, even if deleting the voice
    // drops the last other reference. It is declared before the lock so that it is destroyed after
    // it.
    std::shared_ptr<EngineCore> engine = engine_;
    std::unique_lock<std::mutex> lock(engine->mutex);
    if (std::this_thread::get_id() == engine->threadId && inCallback_) {
        // Destroying a voice from its own callback cannot wait for that callback: refuse and tell the host.
        std::lock_guard<std::mutex> hl(host().mutex);
        ++host().counters.destroyFromCallback;
        return;
    }
    // Flushed buffers are still reported; then nothing more runs for this voice.
    engine->wake.wait(lock, [&] { return flushedEnds_.empty() || engine->quit; });
    // From here the voice thread skips this voice, so the second wait is only for a callback
    // already begun. Buffers still queued are dropped without an OnBufferEnd. An engine that has
    // quit reports nothing more, which is why quit also ends the wait above.
    destroyed_ = true;
    engine->wake.wait(lock, [&] { return !inCallback_; });
    auto &voices = engine->voices;
    voices.erase(std::remove(voices.begin(), voices.end(), this), voices.end());
    // A pump() waiting for this voice's buffers has to look again now that they are gone.
    engine->wake.notify_all();
    lock.unlock();
    {
        std::lock_guard<std::mutex> hl(host().mutex);
        --host().counters.voicesAlive;
    }
    delete this;
}

void MasteringVoice::DestroyVoice() {
    logCall("DestroyMastering");
    {
        std::lock_guard<std::mutex> lock(engine_->mutex);
        // Frees the place for another mastering voice; the rate and channels stay as they were
        // until one is created.
        engine_->mastering = false;
    }
    {
        std::lock_guard<std::mutex> hl(host().mutex);
        --host().counters.voicesAlive;
    }
    delete this;
}

} // namespace

extern "C" HRESULT XAudio2Create(IXAudio2 **engine, uint32_t, uint32_t) {
    logCall("Create");
    if (engine == nullptr)
        return E_POINTER;
    *engine = nullptr;
    if (HRESULT hr = injected(xaudio2_host::Call::Create); FAILED(hr))
        return hr;
    auto core = std::make_shared<EngineCore>();
    const xaudio2_host::Config config = xaudio2_host::configuration();
    // Pacing and sink are fixed before the thread starts and not written again, so every buffer of
    // an engine is treated the same way.
    core->pacing = config.pacing;
    core->sink = config.sink;
    core->start();
    {
        std::unique_lock<std::mutex> lock(core->mutex);
        // No engine is handed out before its thread has recorded its id, which DestroyVoice
        // compares against.
        core->wake.wait(lock, [&] { return core->threadId != std::thread::id(); });
    }
    {
        std::lock_guard<std::mutex> lock(gEnginesMutex);
        gEngines.push_back(core);
    }
    {
        std::lock_guard<std::mutex> hl(host().mutex);
        ++host().counters.enginesAlive;
    }
    *engine = new Engine(core);
    return S_OK;
}

namespace xaudio2_host {

void configure(const Config &config) {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.config = config;
}

Config configuration() {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.config;
}

void failNext(Call call, HRESULT hr, int times) { host().calls.failNext(call, hr, times); }

// Must not be called from OnBufferEnd of the same engine, since it waits for the running callback
// to finish. Meant for manual pacing: the real-time path ignores the credit.
int pump(int n) {
    std::shared_ptr<EngineCore> core;
    {
        std::lock_guard<std::mutex> lock(gEnginesMutex);
        gEngines.erase(std::remove_if(gEngines.begin(), gEngines.end(), [](auto &w) { return w.expired(); }),
                       gEngines.end());
        if (!gEngines.empty())
            core = gEngines.back().lock();
    }
    if (core == nullptr || n <= 0)
        return 0;
    std::unique_lock<std::mutex> lock(core->mutex);
    const long start = core->consumed;
    // Sets the allowance. With n = 5 and 3 buffers queued, the thread uses 3, finds nothing more
    // to consume and the result is 3. Buffers submitted by the callbacks meanwhile are consumed
    // too while credit remains.
    core->credit = n;
    core->wake.notify_all();
    core->wake.wait(lock, [&] {
        if (core->quit || core->credit <= 0)
            return !core->callbackRunning;
        return !core->callbackRunning && core->consumable() == nullptr && core->withFlushedEnds() == nullptr;
    });
    // Unused credit is withdrawn, or buffers submitted later would run without a pump().
    core->credit = 0;
    return static_cast<int>(core->consumed - start);
}

Capture capture() {
    Host &h = host();
    Capture c;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        c = h.capture;
    }
    // Fetched outside the host mutex because the call list is kept apart; calls made between the
    // two steps can appear here without their samples.
    c.calls = h.calls.calls();
    return c;
}

void clearCapture() {
    Host &h = host();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.capture = Capture{};
    }
    h.calls.clearCalls();
}

Counters counters() {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.counters;
}

void reset() {
    Host &h = host();
    h.calls.reset();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.config = Config{};
    h.capture = Capture{};
    // The alive counts are carried over, since surviving objects still lower them when they go;
    // from zero they would turn negative.
    const int engines = h.counters.enginesAlive;
    const int voices = h.counters.voicesAlive;
    h.counters = Counters{};
    h.counters.enginesAlive = engines;
    h.counters.voicesAlive = voices;
}

} // namespace xaudio2_host
