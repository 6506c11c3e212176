// The capture side of the WASAPI stand-in: the shared-mode audio client with its buffer of packets, its event and
// its pacing (a thread of its own in real time, or the host's pump), the capture client that reads the packets,
// and the session's control and volume.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/mf/com_object.h"
#include "platform/rt/thread_name.h"
#include "platform/wasapi/wasapi_internal.h"
#include "platform/win32/event.h"

namespace wasapi {

namespace {

using wasapi_host::Call;
using Clock = std::chrono::steady_clock;

// Simulates shared-mode capture. A source reader fills 10 ms packets, made by a producer thread or
// at the host's call, and they wait in the client's bounded queue until GetBuffer lends out the
// oldest and ReleaseBuffer discards it or puts it back. One mutex per client guards the queue, the
// flags and the event; the host's calls arrive with the device's client list locked, so that lock
// comes before the client's. The order of use is Initialize, SetEventHandle for an event-driven
// client, then Start. Capture clients keep their audio client alive, while the session objects
// work on state shared through the device.
std::atomic<int> gClientsAlive{0};

struct Packet {
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
    DWORD flags = 0;
    uint64_t position = 0; // the device position of its first frame
};

class SessionControl final : public mf::ComObject<IAudioSessionControl> {
public:
    explicit SessionControl(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    HRESULT GetState(AudioSessionState *state) override {
        if (state == nullptr)
            return E_POINTER;
        *state = AudioSessionStateActive;
        return S_OK;
    }
    HRESULT RegisterAudioSessionNotification(IAudioSessionEvents *events) override {
        if (events == nullptr)
            return E_POINTER;
        logCall("RegisterAudioSessionNotification");
        std::lock_guard<std::mutex> lock(session_->mutex);
        // Nothing looks for an earlier registration: an object registered twice has two entries
        // and needs two unregistrations.
        session_->handlers.emplace_back(events);
        return S_OK;
    }
    HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents *events) override {
        if (events == nullptr)
            return E_POINTER;
        logCall("UnregisterAudioSessionNotification");
        // Declared before the lock guard, so it is destroyed after it: the last release may run
        // the object's destructor, which must not find the session's mutex held.
        rt::ComPtr<IAudioSessionEvents> dropped; // released outside the lock
        std::lock_guard<std::mutex> lock(session_->mutex);
        for (auto it = session_->handlers.begin(); it != session_->handlers.end(); ++it) {
            if (it->get() == events) {
                dropped = std::move(*it);
                session_->handlers.erase(it);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

private:
    std::shared_ptr<Session> session_;
};

// Volume and mute live in the device's session, so the volume objects of all its clients read and
// write the same values, which outlast the client that handed the object out.
class SimpleVolume final : public mf::ComObject<ISimpleAudioVolume> {
public:
    explicit SimpleVolume(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    HRESULT SetMasterVolume(float level, LPCGUID) override {
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // refused as well.
        if (!(level >= 0.0f && level <= 1.0f))
            return E_INVALIDARG;
        logCall("SetMasterVolume " + std::to_string(level));
        session_->volume.store(level);
        return S_OK;
    }
    HRESULT GetMasterVolume(float *level) override {
        if (level == nullptr)
            return E_POINTER;
        *level = session_->volume.load();
        return S_OK;
    }
    HRESULT SetMute(BOOL mute, LPCGUID) override {
        session_->mute.store(mute != FALSE);
        return S_OK;
    }
    HRESULT GetMute(BOOL *mute) override {
        if (mute == nullptr)
            return E_POINTER;
        *mute = session_->mute.load() ? TRUE : FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<Session> session_;
};

} // namespace

class AudioClient final : public mf::ComObject<IAudioClient2> {
public:
    // IAudioClient2 is an IAudioClient: both identifiers give the same interface.
    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (object != nullptr && iid == IAudioClient::kIid) {
            *object = static_cast<IAudioClient *>(this);
            AddRef();
            return S_OK;
        }
        return mf::ComObject<IAudioClient2>::QueryInterface(iid, object);
    }
    explicit AudioClient(std::shared_ptr<DeviceInstance> device) : device_(std::move(device)) {
        gClientsAlive.fetch_add(1);
        std::lock_guard<std::mutex> lock(device_->clientsMutex);
        device_->clients.push_back(this);
    }

    HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME, REFERENCE_TIME,
                       const WAVEFORMATEX *wave, LPCGUID) override {
        Format format;
        HRESULT hr = parseFormat(wave, &format);
        if (SUCCEEDED(hr))
            hr = initialize(shareMode, streamFlags, format);
        logCall("Initialize " + (SUCCEEDED(parseFormat(wave, &format)) ? describe(format) : std::string("?")) + " -> " +
                hex(hr));
        return hr;
    }

    HRESULT GetBufferSize(UINT32 *frames) override {
        if (frames == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialised_)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = bufferFrames_;
        return S_OK;
    }

    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX *wave, WAVEFORMATEX **closest) override {
        if (closest != nullptr)
            *closest = nullptr;
        Format format;
        HRESULT hr = injected(Call::IsFormatSupported);
        if (SUCCEEDED(hr))
            hr = answer(shareMode, wave, closest, &format);
        logCall("IsFormatSupported " +
                (wave != nullptr && SUCCEEDED(parseFormat(wave, &format)) ? describe(format) : std::string("?")) +
                " -> " + hex(hr));
        return hr;
    }

    HRESULT GetMixFormat(WAVEFORMATEX **wave) override {
        if (wave == nullptr)
            return E_POINTER;
        *wave = nullptr;
        logCall("GetMixFormat");
        if (HRESULT hr = injected(Call::GetMixFormat); FAILED(hr))
            return hr;
        if (device_->invalidated.load())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        *wave = allocateFormat(device_->mix);
        return *wave != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Start() override {
        logCall("Start");
        if (HRESULT hr = injected(Call::Start); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (invalid_)
            return AUDCLNT_E_DEVICE_INVALIDATED;
        if (!initialised_)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (running_)
            return AUDCLNT_E_NOT_STOPPED;
        if ((flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0 && event_ == nullptr)
            return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        running_ = true;
        if (device_->config.pacing == wasapi_host::Pacing::RealTime) {
            if (producer_.joinable())
                producer_.join(); // a producer of an earlier start that has ended
            stopProducer_ = false;
            // The new thread waits for mutex_, which is held here until the return, before it
            // reads running_ or stopProducer_.
            producer_ = std::thread([this] { produceInRealTime(); });
        }
        return S_OK;
    }

    HRESULT Stop() override {
        logCall("Stop");
        if (HRESULT hr = injected(Call::Stop); FAILED(hr))
            return hr;
        HRESULT result = S_OK;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!initialised_)
                return AUDCLNT_E_NOT_INITIALIZED;
            // A client that is not running gets S_FALSE, yet goes through the same stop and join.
            // Packets already queued stay readable, and a later Start adds to them with positions
            // that go on counting.
            if (!running_)
                result = S_FALSE;
            running_ = false;
            stopProducer_ = true;
            wake_.notify_all();
        }
        joinProducer();
        return result;
    }

    HRESULT SetEventHandle(HANDLE event) override {
        logCall("SetEventHandle");
        if (event == nullptr)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialised_)
            return AUDCLNT_E_NOT_INITIALIZED;
        if ((flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) == 0)
            return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        // The handle is stored as given, neither duplicated nor closed here, so its owner must
        // keep it open while packets can still arrive.
        event_ = event;
        return S_OK;
    }

    HRESULT GetService(REFIID iid, void **service) override;

    // ---- the capture client's side, under the client's mutex
    HRESULT nextPacketSize(UINT32 *frames) {
        if (frames == nullptr)
            return E_POINTER;
        if (HRESULT hr = injected(Call::GetNextPacketSize); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (invalid_)
            return AUDCLNT_E_DEVICE_INVALIDATED;
        if (!initialised_)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = packets_.empty() ? 0 : packets_.front().frames;
        return S_OK;
    }

    HRESULT getBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition, UINT64 *qpcPosition) {
        if (data == nullptr || frames == nullptr || flags == nullptr)
            return E_POINTER;
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        if (HRESULT hr = injected(Call::GetBuffer); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (invalid_)
            return AUDCLNT_E_DEVICE_INVALIDATED;
        if (!initialised_)
            return AUDCLNT_E_NOT_INITIALIZED;
        // One packet at a time: a second GetBuffer without a ReleaseBuffer would overwrite held_,
        // whose bytes the reader still points into.
        if (holding_)
            return AUDCLNT_E_OUT_OF_ORDER;
        // This is a success code, so SUCCEEDED() is true for it; a reader has to look at the code
        // itself or the frame count.
        if (packets_.empty())
            return AUDCLNT_S_BUFFER_EMPTY;
        // The packet leaves the queue while it is read, so that an overflow cannot drop it under the reader.
        held_ = std::move(packets_.front());
        packets_.pop_front();
        // Held frames no longer count against the capacity. With a 24000-frame buffer full of
        // 480-frame packets, reading one leaves 23520 queued, and a new packet fits without a
        // drop.
        queuedFrames_ -= held_.frames;
        holding_ = true;
        *data = held_.bytes.data();
        *frames = held_.frames;
        *flags = held_.flags;
        if (devicePosition != nullptr)
            *devicePosition = held_.position;
        if (qpcPosition != nullptr)
            *qpcPosition = static_cast<UINT64>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count() / 100);
        return S_OK;
    }

    HRESULT releaseBuffer(UINT32 framesRead) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!holding_)
            return AUDCLNT_E_OUT_OF_ORDER;
        if (framesRead != 0 && framesRead != held_.frames)
            return AUDCLNT_E_INVALID_SIZE;
        // Nothing read means the same packet comes again, flags and position unchanged, ahead of
        // those queued meanwhile. The total can then exceed the buffer for a while: 24000 queued
        // and 480 put back make 24480, and the next 480-frame packet drops two to get back to
        // 24000.
        if (framesRead == 0) {
            queuedFrames_ += held_.frames;
            packets_.push_front(std::move(held_));
        }
        held_ = Packet{};
        holding_ = false;
        return S_OK;
    }

    // ---- the host's side (the device's clientsMutex is held)
    int pump(int packets) {
        int made = 0;
        // The lock is held for the whole loop, so running_ and invalid_ cannot change midway: the
        // result is either all the packets asked for or 0.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < packets && running_ && !invalid_; ++i, ++made)
            produceLocked();
        return made;
    }

    bool push(const void *bytes, uint32_t frames, uint32_t flags, bool signal) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A packet larger than the whole buffer is refused, as no amount of dropping in
        // enqueueLocked would make room for it.
        if (!running_ || invalid_ || frames == 0 || frames > bufferFrames_ || bytes == nullptr)
            return false;
        Packet packet;
        packet.frames = frames;
        packet.flags = flags;
        // The bytes are copied, so the caller may reuse its memory on return. It must supply
        // frames times block align bytes: 480 frames of stereo 16-bit samples are 480 * 4 = 1920.
        packet.bytes.assign(static_cast<const uint8_t *>(bytes),
                            static_cast<const uint8_t *>(bytes) + size_t{frames} * format_.blockAlign());
        enqueueLocked(std::move(packet), signal);
        return true;
    }

    void signal() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_ && event_ != nullptr)
            SetEvent(event_);
    }

    void flagDiscontinuous() {
        std::lock_guard<std::mutex> lock(mutex_);
        discontinuityNext_ = true;
    }

    void invalidate() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Nothing sets invalid_ back, so the client is finished: packets still queued can no
            // longer be read and Start fails.
            invalid_ = true;
            running_ = false;
            stopProducer_ = true;
            wake_.notify_all();
        }
        joinProducer();
    }

    bool started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_ && !invalid_;
    }

private:
    ~AudioClient() override {
        {
            // Leaving the list comes first: the host's calls use these plain pointers under
            // clientsMutex, so once the entry is gone none of them can reach a client being torn
            // down.
            std::lock_guard<std::mutex> lock(device_->clientsMutex);
            std::erase(device_->clients, this);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            stopProducer_ = true;
            wake_.notify_all();
        }
        joinProducer();
        gClientsAlive.fetch_sub(1);
    }

    // Waits for the producer to end, after the caller has set stopProducer_. The thread is moved
    // out under the lock but joined outside it, because the producer needs mutex_ to leave its
    // wait. A thread cannot join itself, hence the comparison of identifiers.
    void joinProducer() {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (producer_.joinable() && producer_.get_id() != std::this_thread::get_id())
                ending = std::move(producer_);
        }
        if (ending.joinable())
            ending.join();
    }

    HRESULT answer(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX *wave, WAVEFORMATEX **closest, Format *asked) {
        if (wave == nullptr)
            return E_POINTER;
        // Shared mode may answer with a closest format and needs somewhere to put it; with this
        // check, closest is not null when S_FALSE is reached below.
        if (shareMode == AUDCLNT_SHAREMODE_SHARED && closest == nullptr)
            return E_POINTER;
        if (shareMode != AUDCLNT_SHAREMODE_SHARED)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        if (device_->invalidated.load())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        HRESULT hr = parseFormat(wave, asked);
        if (FAILED(hr))
            return hr;
        hr = policyAnswer(*asked);
        if (hr == S_FALSE) {
            *closest = allocateFormat(device_->mix);
            if (*closest == nullptr)
                return E_OUTOFMEMORY;
        }
        return hr;
    }

    // The first matching row decides, even over a later duplicate or the mix format itself. With a
    // row of 16000 Hz, mono, Pcm16 and S_OK, that format is accepted although the mix format is
    // 48000 Hz stereo; without the row it gets S_FALSE. Rows are compared by rate, channels and
    // type only.
    HRESULT policyAnswer(const Format &asked) const {
        const wasapi_host::Device &config = device_->config;
        if (config.policy == wasapi_host::Policy::Table)
            for (const wasapi_host::FormatAnswer &row : config.table)
                if (row.rate == asked.rate && row.channels == asked.channels && row.type == asked.type)
                    return row.answer;
        return asked.sameAs(device_->mix) ? S_OK : S_FALSE;
    }

    HRESULT initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, const Format &format) {
        if (HRESULT hr = injected(Call::Initialize); FAILED(hr))
            return hr;
        if (shareMode != AUDCLNT_SHAREMODE_SHARED)
            return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        if ((streamFlags & ~AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0)
            return E_INVALIDARG;
        if (device_->invalidated.load())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        if (policyAnswer(format) != S_OK)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        std::string error;
        // Opened before mutex_ is taken, as the source may be a file to read. If the client turns
        // out to be initialised already, this reader is thrown away and the first one stays.
        std::unique_ptr<SourceReader> reader = openSource(device_->config.source, format, &error);
        if (reader == nullptr)
            return E_FAIL;
        // At 48000 Hz and 500 ms this is 24000 frames, or 50 packets; a configured length under 10
        // ms is raised to one packet, 480 frames. The 64-bit product matters for long buffers: at
        // 192000 Hz, 22370 ms would already pass 32 bits.
        const uint32_t bufferFrames =
            std::max<uint32_t>(static_cast<uint32_t>(uint64_t{format.rate} * device_->config.bufferMs / 1000),
                               format.rate * kPacketMs / 1000);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (initialised_)
                return AUDCLNT_E_ALREADY_INITIALIZED;
            initialised_ = true;
            format_ = format;
            flags_ = streamFlags;
            bufferFrames_ = bufferFrames;
            reader_ = std::move(reader);
        }
        // Taken only after mutex_ is released: the host's calls lock clientsMutex and then mutex_,
        // and the opposite order here could deadlock.
        std::lock_guard<std::mutex> lock(device_->clientsMutex);
        device_->newestFormat = format;
        device_->newestBufferFrames = bufferFrames;
        return S_OK;
    }

    // One 10 ms packet from the source.
    void produceLocked() {
        Packet packet;
        // The division rounds down: 48000 Hz gives 480 frames, 22050 Hz gives 220 for 220.5.
        packet.frames = std::max<uint32_t>(1, format_.rate * kPacketMs / 1000);
        packet.bytes.resize(size_t{packet.frames} * format_.blockAlign());
        reader_->fill(packet.bytes.data(), packet.frames);
        enqueueLocked(std::move(packet), true);
    }

    void enqueueLocked(Packet packet, bool signal) {
        if (discontinuityNext_) {
            packet.flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
            discontinuityNext_ = false;
        }
        packet.position = position_;
        // Positions count the frames made, including those later dropped, so a reader sees a loss
        // as a jump: after a drop of 480 frames the next position is 480 further on than expected.
        position_ += packet.frames;
        bool dropped = false;
        while (!packets_.empty() && queuedFrames_ + packet.frames > bufferFrames_) {
            queuedFrames_ -= packets_.front().frames;
            packets_.pop_front();
            device_->packetsDropped.fetch_add(1);
            dropped = true;
        }
        queuedFrames_ += packet.frames;
        packets_.push_back(std::move(packet));
        // Flagged after the push, so there is a front packet even when all the old ones were
        // dropped; then the new packet carries the flag itself.
        if (dropped) // what the client reads next does not follow what it read before
            packets_.front().flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
        device_->packetsMade.fetch_add(1);
        if (signal && event_ != nullptr)
            SetEvent(event_);
    }

    void produceInRealTime() {
        platformNameCurrentThread("wasapiCapture");
        std::unique_lock<std::mutex> lock(mutex_);
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(kPacketMs);
        while (!stopProducer_) {
            // Waiting releases mutex_, which lets readers in between packets; true means a stop
            // was asked for, false that the next packet is due.
            if (wake_.wait_until(lock, next, [this] { return stopProducer_; }))
                break;
            // A late wake makes up for the packets it missed, as the device's clock does not wait.
            while (!stopProducer_ && running_ && Clock::now() >= next) {
                produceLocked();
                // Stepping from the planned time rather than from now keeps lateness from adding
                // up. With packets due at 10, 20 and 30 ms and a wake at 35 ms, three are made and
                // next becomes 40 ms.
                next += std::chrono::milliseconds(kPacketMs);
            }
        }
    }

    std::shared_ptr<DeviceInstance> device_;
    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    bool initialised_ = false;
    bool running_ = false;
    bool invalid_ = false;
    bool stopProducer_ = false;
    bool discontinuityNext_ = false;
    bool holding_ = false;
    Format format_;
    DWORD flags_ = 0;
    uint32_t bufferFrames_ = 0;
    // Sum of the frames in packets_; held_ is not included.
    uint32_t queuedFrames_ = 0;
    uint64_t position_ = 0;
    HANDLE event_ = nullptr;
    std::unique_ptr<SourceReader> reader_;
    std::deque<Packet> packets_;
    Packet held_;
    std::thread producer_;
};

namespace {

// Forwards to the audio client and keeps no state of its own, so two capture clients of one audio
// client share its queue and its single held packet. Its reference keeps the audio client alive
// after the runtime has released it.
class CaptureClient final : public mf::ComObject<IAudioCaptureClient> {
public:
    explicit CaptureClient(AudioClient *client) : client_(client) {}
    HRESULT GetBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition, UINT64 *qpcPosition) override {
        return client_->getBuffer(data, frames, flags, devicePosition, qpcPosition);
    }
    HRESULT ReleaseBuffer(UINT32 framesRead) override { return client_->releaseBuffer(framesRead); }
    HRESULT GetNextPacketSize(UINT32 *frames) override { return client_->nextPacketSize(frames); }

private:
    rt::ComPtr<AudioClient> client_;
};

} // namespace

HRESULT AudioClient::GetService(REFIID iid, void **service) {
    if (service == nullptr)
        return E_POINTER;
    *service = nullptr;
    if (HRESULT hr = injected(Call::GetService); FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialised_)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (invalid_)
            return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (iid == IAudioCaptureClient::kIid) {
        logCall("GetService IAudioCaptureClient");
        *service = static_cast<IAudioCaptureClient *>(new CaptureClient(this));
    } else if (iid == IAudioSessionControl::kIid) {
        logCall("GetService IAudioSessionControl");
        *service = static_cast<IAudioSessionControl *>(new SessionControl(device_->session));
    } else if (iid == ISimpleAudioVolume::kIid) {
        logCall("GetService ISimpleAudioVolume");
        *service = static_cast<ISimpleAudioVolume *>(new SimpleVolume(device_->session));
    } else {
        return E_NOINTERFACE;
    }
    return S_OK;
}

IAudioClient2 *createAudioClient(const std::shared_ptr<DeviceInstance> &device) { return new AudioClient(device); }
int clientsAlive() { return gClientsAlive.load(); }

// These forwarders let other code drive a client whose class is defined in this file. The pointers
// carry no reference, so the device's clientsMutex must be held to keep the client from being
// destroyed during the call.
int clientPump(AudioClient *client, int packets) { return client->pump(packets); }
bool clientPush(AudioClient *client, const void *bytes, uint32_t frames, uint32_t flags, bool signal) {
    return client->push(bytes, frames, flags, signal);
}
void clientSignal(AudioClient *client) { client->signal(); }
void clientFlagDiscontinuous(AudioClient *client) { client->flagDiscontinuous(); }
void clientInvalidate(AudioClient *client) { client->invalidate(); }
bool clientStarted(AudioClient *client) { return client->started(); }

} // namespace wasapi
