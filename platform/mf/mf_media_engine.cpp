// The Media Engine stand-in: the first audio stream of a file (WAV, MP3, AAC in ADTS frames, the audio of MP4 and
// 3GPP files) decoded with FFmpeg and played into the host's audio sink at 48000 Hz stereo, scaled by the engine's
// volume; a file no decoder takes fails to load with "source not supported", and a stream that breaks part-way
// raises the error event there. Each engine has one thread that delivers its events one at a time, in the order a
// media element raises them, and, with the real-time clock, moves playback on.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_sink/audio_sink.h"
#include "platform/av/av_decoder.h"
#include "platform/mf/com_object.h"
#include "platform/mf/mf_internal.h"
#include "platform/mf/mfmediaengine.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/thread_name.h"
#include "platform/text/utf8.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int64_t kTimeUpdateMs = 250;
constexpr int64_t kRealTimeTickMs = 10;
constexpr size_t kDecodeChunkFrames = 4096;
// Tracks are decoded to the audio sink's own timeline format, which it takes unchanged.
constexpr av::AudioDecoder::Output kTrackFormat{audio_sink::kRate, audio_sink::kChannels};

class MediaError final : public mf::ComObject<IMFMediaError> {
public:
    MediaError(USHORT code, HRESULT extended) : code_(code), extended_(extended) {}
    USHORT GetErrorCode() override { return code_; }
    HRESULT GetExtendedErrorCode() override { return code_ == 0 ? S_OK : extended_; }

private:
    USHORT code_;
    HRESULT extended_;
};

// A path as the Win32 stand-ins take it: '\\' or '/' between its parts.
std::string narrow(const char16_t *text) {
    std::string out;
    qor::text::utf16ToUtf8(std::u16string_view(text), qor::text::OnInvalid::Replace, out);
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string formatTime(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// One engine's state and thread; the engine object the runtime holds owns one of these.
class Core : public std::enable_shared_from_this<Core> {
public:
    Core(IMFMediaEngineNotify *notify, const mf_host::Config &config)
        : notify_(notify), clock_(config.clock), holdLoads_(config.holdLoads) {}
    ~Core() { closeTrack(); }

    void start() {
        thread_ = std::thread([self = shared_from_this()] {
            platformNameCurrentThread("mfMediaEngine");
            self->run();
        });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return threadId_ != std::thread::id(); });
    }

    // ---- the engine's operations (any thread, the event thread included)
    HRESULT setSource(const char16_t *url) {
        mf::logCall(url != nullptr ? "SetSource " + narrow(url) : std::string("SetSource null"));
        if (HRESULT hr = mf::injected(mf_host::Call::SetSource); FAILED(hr))
            return hr;
        std::unique_lock<std::mutex> lock(mutex_);
        if (shutdown_)
            return MF_E_SHUTDOWN;
        dropEvents(lock);
        const bool hadSource = !path_.empty() || load_ != Load::Empty;
        closeTrack();
        path_ = url != nullptr ? narrow(url) : std::string();
        paused_ = true;
        ended_ = false;
        error_ = MF_MEDIA_ENGINE_ERR_NOERROR;
        extendedError_ = S_OK;
        if (hadSource)
            queueEvent(MF_MEDIA_ENGINE_EVENT_EMPTIED);
        if (url == nullptr) {
            load_ = Load::Empty;
            return S_OK;
        }
        load_ = Load::Loading;
        queueEvent(MF_MEDIA_ENGINE_EVENT_LOADSTART);
        const uint64_t generation = ++generation_;
        if (holdLoads_)
            heldLoad_ = generation;
        else
            queueTask([this, generation] { loadTrack(generation); });
        return S_OK;
    }

    void completeLoad() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_ || heldLoad_ == 0)
            return;
        const uint64_t generation = heldLoad_;
        heldLoad_ = 0;
        queueTask([this, generation] { loadTrack(generation); });
    }

    HRESULT play() {
        mf::logCall("Play");
        if (HRESULT hr = mf::injected(mf_host::Call::Play); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_)
            return MF_E_SHUTDOWN;
        if (ended_) {
            // Playing again after the end starts from the beginning.
            seekFrames(0);
            ended_ = false;
            queueEvent(MF_MEDIA_ENGINE_EVENT_SEEKING);
            queueEvent(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
            queueEvent(MF_MEDIA_ENGINE_EVENT_SEEKED);
        }
        if (paused_) {
            paused_ = false;
            lastTick_ = SteadyClock::now();
            queueEvent(MF_MEDIA_ENGINE_EVENT_PLAY);
            queueEvent(load_ == Load::Loaded ? MF_MEDIA_ENGINE_EVENT_PLAYING : MF_MEDIA_ENGINE_EVENT_WAITING);
        }
        changed_.notify_all();
        return S_OK;
    }

    HRESULT pause() {
        mf::logCall("Pause");
        if (HRESULT hr = mf::injected(mf_host::Call::Pause); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_)
            return MF_E_SHUTDOWN;
        if (!paused_) {
            paused_ = true;
            breakSound();
            queueEvent(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
            queueEvent(MF_MEDIA_ENGINE_EVENT_PAUSE);
        }
        return S_OK;
    }

    double currentTime() {
        std::lock_guard<std::mutex> lock(mutex_);
        return load_ == Load::Loaded && rate_ > 0 ? static_cast<double>(position_) / rate_ : 0.0;
    }

    HRESULT setCurrentTime(double seconds) {
        mf::logCall("SetCurrentTime " + formatTime(seconds));
        if (HRESULT hr = mf::injected(mf_host::Call::SetCurrentTime); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_)
            return MF_E_SHUTDOWN;
        if (load_ != Load::Loaded || !std::isfinite(seconds))
            return MF_E_INVALIDREQUEST;
        const double clamped = std::clamp(seconds, 0.0, lengthKnown_ ? static_cast<double>(length_) / rate_ : seconds);
        seekFrames(static_cast<int64_t>(clamped * rate_));
        if (position_ < length_)
            ended_ = false;
        queueEvent(MF_MEDIA_ENGINE_EVENT_SEEKING);
        queueEvent(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
        queueEvent(MF_MEDIA_ENGINE_EVENT_SEEKED);
        // As a media element does, the engine says again that it can play once the new position is ready.
        queueEvent(MF_MEDIA_ENGINE_EVENT_CANPLAY);
        return S_OK;
    }

    double duration() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (load_ != Load::Loaded)
            return std::nan("");
        return lengthKnown_ ? static_cast<double>(length_) / rate_ : std::numeric_limits<double>::infinity();
    }

    bool paused() {
        std::lock_guard<std::mutex> lock(mutex_);
        return paused_;
    }
    bool ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    double volume() {
        std::lock_guard<std::mutex> lock(mutex_);
        return volume_;
    }

    HRESULT setVolume(double volume) {
        mf::logCall("SetVolume " + formatTime(volume));
        if (HRESULT hr = mf::injected(mf_host::Call::SetVolume); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_)
            return MF_E_SHUTDOWN;
        const double v = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
        if (v != volume_) {
            volume_ = v;
            queueEvent(MF_MEDIA_ENGINE_EVENT_VOLUMECHANGE);
        }
        return S_OK;
    }

    HRESULT error(IMFMediaError **out) {
        if (out == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *out = error_ != 0 ? new MediaError(error_, extendedError_) : nullptr;
        return S_OK;
    }

    HRESULT shutdown() {
        IMFMediaEngineNotify *notify = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (shutdown_)
                return MF_E_SHUTDOWN;
            mf::logCall("Shutdown");
            shutdown_ = true;
            dropEvents(lock);
            quit_ = true;
            closeTrack();
            notify = notify_;
            notify_ = nullptr;
            changed_.notify_all();
        }
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach(); // shut down from its own event: the thread ends after that event
            else
                thread_.join();
        }
        if (notify != nullptr)
            notify->Release();
        return S_OK;
    }

    // ---- the host's clock and events
    // Moves a playing engine on by ms.
    void advanceLocked(int64_t ms) {
        while (ms > 0 && load_ == Load::Loaded && !paused_ && !ended_) {
            const int64_t untilUpdate = kTimeUpdateMs - sinceUpdateMs_;
            const int64_t stepMs = std::min(ms, untilUpdate);
            playFor(stepMs);
            ms -= stepMs;
            sinceUpdateMs_ += stepMs;
            if (position_ >= length_) {
                ended_ = true;
                paused_ = true;
                breakSound();
                sinceUpdateMs_ = 0;
                queueEvent(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
                queueEvent(MF_MEDIA_ENGINE_EVENT_PAUSE);
                queueEvent(MF_MEDIA_ENGINE_EVENT_ENDED);
            } else if (sinceUpdateMs_ >= kTimeUpdateMs) {
                sinceUpdateMs_ = 0;
                queueEvent(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
            }
        }
    }
    void advance(int64_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shutdown_)
            advanceLocked(ms);
    }
    void raise(uint32_t event, uintptr_t param1, uint32_t param2) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_)
            return;
        if (event == MF_MEDIA_ENGINE_EVENT_ERROR) {
            error_ = static_cast<USHORT>(param1);
            extendedError_ = static_cast<HRESULT>(param2);
        }
        queueEvent(event, param1, param2);
    }
    bool isShutDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shutdown_;
    }
    void waitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() == threadId_)
            return;
        changed_.wait(lock, [&] { return shutdown_ || (items_.empty() && !delivering_); });
    }

private:
    enum class Load { Empty, Loading, Loaded, Failed };
    struct Item {
        DWORD event = 0;
        uintptr_t param1 = 0;
        DWORD param2 = 0;
        std::function<void()> task; // run on the engine's thread with the lock held, in place of an event
    };

    void queueEvent(DWORD event, uintptr_t param1 = 0, DWORD param2 = 0) {
        items_.push_back(Item{event, param1, param2, {}});
        changed_.notify_all();
    }
    void queueTask(std::function<void()> task) {
        items_.push_back(Item{0, 0, 0, std::move(task)});
        changed_.notify_all();
    }

    // Drops every queued event; off the engine's thread, first waits for an event in delivery to return.
    void dropEvents(std::unique_lock<std::mutex> &lock) {
        if (std::this_thread::get_id() != threadId_)
            changed_.wait(lock, [&] { return !delivering_; });
        items_.clear();
        ++generation_;
        changed_.notify_all();
    }

    void closeTrack() {
        decoder_.reset();
        pending_.clear();
        pendingAt_ = 0;
        if (sinkSource_ != 0)
            audio_sink::closeSource(sinkSource_);
        sinkSource_ = 0;
        position_ = length_ = 0;
        rate_ = kTrackFormat.rate;
        sinceUpdateMs_ = 0;
        remainder_ = 0;
    }

    // The track stops sounding: its next frames, once it plays again, start at the sink's now.
    void breakSound() {
        if (sinkSource_ != 0)
            audio_sink::endSpan(sinkSource_);
    }

    void seekFrames(int64_t frame) {
        position_ = std::clamp<int64_t>(frame, 0, length_);
        remainder_ = 0;
        pending_.clear();
        pendingAt_ = 0;
        if (decoder_)
            decoder_->seek(position_); // a source that cannot seek breaks at the next decode
    }

    // The error event of a track that cannot be played on: nothing more is decoded or played.
    void failTrack(USHORT code, HRESULT extended) {
        decoder_.reset();
        pending_.clear();
        pendingAt_ = 0;
        load_ = Load::Failed;
        error_ = code;
        extendedError_ = extended;
        queueEvent(MF_MEDIA_ENGINE_EVENT_ERROR, code, static_cast<DWORD>(extended));
    }

    // Opens the track on the engine's thread; a newer SetSource makes the result void.
    void loadTrack(uint64_t generation) {
        if (generation != generation_)
            return;
        std::string why;
        decoder_ = av::AudioDecoder::open(av::Input::file(path_), kTrackFormat, &why);
        if (!decoder_) {
            failTrack(MF_MEDIA_ENGINE_ERR_SRC_NOT_SUPPORTED, MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
            return;
        }
        rate_ = kTrackFormat.rate;
        const double seconds = decoder_->lengthSeconds();
        // A stream without a length plays until its decoder has no more.
        lengthKnown_ = seconds >= 0;
        length_ = lengthKnown_ ? static_cast<int64_t>(std::llround(seconds * rate_)) : INT64_MAX;
        // The engine's clock says how much has played, so its frames run on from each other however late its
        // thread writes them; the sound breaks off where it stops playing.
        sinkSource_ = audio_sink::openSource(rate_, kTrackFormat.channels, audio_sink::Placement::Continuous);
        position_ = 0;
        load_ = Load::Loaded;
        lastTick_ = SteadyClock::now();
        queueEvent(MF_MEDIA_ENGINE_EVENT_DURATIONCHANGE);
        queueEvent(MF_MEDIA_ENGINE_EVENT_LOADEDMETADATA);
        queueEvent(MF_MEDIA_ENGINE_EVENT_LOADEDDATA);
        queueEvent(MF_MEDIA_ENGINE_EVENT_CANPLAY);
        queueEvent(MF_MEDIA_ENGINE_EVENT_CANPLAYTHROUGH);
        if (!paused_)
            queueEvent(MF_MEDIA_ENGINE_EVENT_PLAYING);
    }

    // Plays ms of the track: decoded frames, scaled by the volume, go to the audio sink.
    void playFor(int64_t ms) {
        // Whole frames for the time, the fraction carried to the next step.
        const int64_t scaled = ms * rate_ + remainder_;
        int64_t frames = scaled / 1000;
        remainder_ = scaled % 1000;
        frames = std::min(frames, length_ - position_);
        if (frames <= 0 || !decoder_)
            return;
        const size_t channels = kTrackFormat.channels;
        std::vector<int16_t> out;
        while (frames > 0) {
            if (pendingAt_ * channels >= pending_.size()) {
                pending_.clear();
                pendingAt_ = 0;
                const av::Status status = decoder_->read(&pending_, kDecodeChunkFrames);
                if (status == av::Status::End) {
                    // The decoder has no more: the track ends here.
                    length_ = position_;
                    lengthKnown_ = true;
                    return;
                }
                if (status == av::Status::Error) {
                    failTrack(MF_MEDIA_ENGINE_ERR_DECODE, MF_E_INVALID_STREAM_DATA);
                    return;
                }
            }
            const size_t ready = pending_.size() / channels - pendingAt_;
            const size_t take = static_cast<size_t>(std::min<int64_t>(frames, static_cast<int64_t>(ready)));
            out.resize(take * channels);
            av::toPcm16(pending_.data() + pendingAt_ * channels, take * channels, static_cast<float>(volume_ * 32768.0),
                        out.data());
            audio_sink::write(sinkSource_, out.data(), take);
            pendingAt_ += take;
            position_ += static_cast<int64_t>(take);
            frames -= static_cast<int64_t>(take);
        }
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        threadId_ = std::this_thread::get_id();
        changed_.notify_all();
        while (!quit_) {
            if (!items_.empty()) {
                Item item = std::move(items_.front());
                items_.pop_front();
                if (item.task) {
                    item.task();
                    changed_.notify_all();
                    continue;
                }
                IMFMediaEngineNotify *notify = notify_;
                if (notify == nullptr)
                    continue;
                delivering_ = true;
                notify->AddRef();
                lock.unlock();
                notify->EventNotify(item.event, item.param1, item.param2);
                notify->Release();
                lock.lock();
                delivering_ = false;
                changed_.notify_all();
                continue;
            }
            const bool playing = load_ == Load::Loaded && !paused_ && !ended_;
            if (clock_ == mf_host::Clock::RealTime && playing) {
                changed_.wait_for(lock, std::chrono::milliseconds(kRealTimeTickMs));
                const auto now = SteadyClock::now();
                const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_).count();
                if (ms > 0) {
                    lastTick_ += std::chrono::milliseconds(ms);
                    advanceLocked(ms);
                }
            } else {
                changed_.wait(lock);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::thread::id threadId_;
    IMFMediaEngineNotify *notify_; // one reference, dropped at the shut-down
    const mf_host::Clock clock_;
    const bool holdLoads_;
    uint64_t heldLoad_ = 0; // the generation whose load waits for completeLoad
    std::deque<Item> items_;
    bool delivering_ = false;
    bool quit_ = false;
    bool shutdown_ = false;
    uint64_t generation_ = 0;

    std::string path_;
    Load load_ = Load::Empty;
    std::unique_ptr<av::AudioDecoder> decoder_;
    std::vector<float> pending_; // decoded frames, played from pendingAt_ on
    size_t pendingAt_ = 0;
    uint32_t rate_ = kTrackFormat.rate;
    bool lengthKnown_ = true;
    int64_t length_ = 0;   // frames at rate_
    int64_t position_ = 0; // frames at rate_
    int64_t remainder_ = 0;
    int64_t sinceUpdateMs_ = 0;
    SteadyClock::time_point lastTick_ = SteadyClock::now();
    bool paused_ = true;
    bool ended_ = false;
    double volume_ = 1.0;
    USHORT error_ = 0;
    HRESULT extendedError_ = S_OK;
    int sinkSource_ = 0;
};

// Live engines, newest last, for the host's clock and events.
std::mutex gEnginesMutex;
std::vector<std::weak_ptr<Core>> gEngines;

std::vector<std::shared_ptr<Core>> liveEngines() {
    std::lock_guard<std::mutex> lock(gEnginesMutex);
    std::vector<std::shared_ptr<Core>> live;
    gEngines.erase(std::remove_if(gEngines.begin(), gEngines.end(), [](auto &w) { return w.expired(); }),
                   gEngines.end());
    for (auto &w : gEngines)
        if (auto core = w.lock())
            live.push_back(core);
    return live;
}

class Engine final : public mf::ComObject<IMFMediaEngine> {
public:
    explicit Engine(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    HRESULT GetError(IMFMediaError **error) override { return core_->error(error); }
    HRESULT SetSource(BSTR url) override { return core_->setSource(url); }
    double GetCurrentTime() override { return core_->currentTime(); }
    HRESULT SetCurrentTime(double seconds) override { return core_->setCurrentTime(seconds); }
    double GetDuration() override { return core_->duration(); }
    BOOL IsPaused() override { return core_->paused() ? 1 : 0; }
    BOOL IsEnded() override { return core_->ended() ? 1 : 0; }
    double GetVolume() override { return core_->volume(); }
    HRESULT SetVolume(double volume) override { return core_->setVolume(volume); }
    HRESULT Play() override { return core_->play(); }
    HRESULT Pause() override { return core_->pause(); }
    HRESULT Shutdown() override { return core_->shutdown(); }

private:
    ~Engine() override { core_->shutdown(); }
    std::shared_ptr<Core> core_;
};

class ClassFactory final : public mf::ComObject<IMFMediaEngineClassFactory> {
public:
    HRESULT CreateInstance(DWORD flags, IMFAttributes *attributes, IMFMediaEngine **engine) override {
        mf::logCall("CreateInstance");
        if (engine == nullptr)
            return E_POINTER;
        *engine = nullptr;
        if (HRESULT hr = mf::injected(mf_host::Call::CreateInstance); FAILED(hr))
            return hr;
        if (!mf::started())
            return MF_E_NOT_INITIALIZED;
        // No video output exists here: only audio-only engines are made.
        if (attributes == nullptr || (flags & MF_MEDIA_ENGINE_AUDIOONLY) == 0)
            return E_INVALIDARG;
        IMFMediaEngineNotify *notify = nullptr;
        if (FAILED(attributes->GetUnknown(MF_MEDIA_ENGINE_CALLBACK, IMFMediaEngineNotify::kIid,
                                          reinterpret_cast<void **>(&notify))) ||
            notify == nullptr) {
            return E_INVALIDARG;
        }
        auto core = std::make_shared<Core>(notify, mf_host::configuration());
        core->start();
        {
            std::lock_guard<std::mutex> lock(gEnginesMutex);
            gEngines.push_back(core);
        }
        *engine = new Engine(core);
        return S_OK;
    }
    HRESULT CreateTimeRange(void **range) override {
        if (range != nullptr)
            *range = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateError(IMFMediaError **error) override {
        if (error == nullptr)
            return E_POINTER;
        *error = new MediaError(0, S_OK);
        return S_OK;
    }
};

} // namespace

namespace mf {

IUnknown *createObject(REFCLSID clsid) {
    if (clsid == CLSID_MFMediaEngineClassFactory)
        return static_cast<IMFMediaEngineClassFactory *>(new ClassFactory());
    return nullptr;
}

// Engines made and not shut down (a host call may hold a shut-down one for a moment).
int enginesAlive() {
    int alive = 0;
    for (auto &core : liveEngines())
        alive += core->isShutDown() ? 0 : 1;
    return alive;
}

void enginesAdvance(int64_t ms) {
    for (auto &core : liveEngines())
        core->advance(ms);
    enginesWaitIdle();
}

void enginesWaitIdle() {
    // Delivered events may queue more (a play from a can-play): wait until every engine rests.
    for (int round = 0; round < 2; ++round)
        for (auto &core : liveEngines())
            core->waitIdle();
}

void enginesCompleteLoads() {
    for (auto &core : liveEngines())
        core->completeLoad();
    enginesWaitIdle();
}

void enginesRaise(uint32_t event, uintptr_t param1, uint32_t param2) {
    auto live = liveEngines();
    if (!live.empty())
        live.back()->raise(event, param1, param2);
}

} // namespace mf
