// The recorder: activation, negotiation, the start and stop of capture, the packets and the state changes.
#include "win8/recording/wasapi_sound_record.h"

#include <chrono>
#include <climits>
#include <memory>
#include <new>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/events/event_ui_thread.h"
#include "core/threads/thread_records.h"
#include "platform/rt/exceptions.h"
#include "platform/wasapi/media_device.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/event.h"
#include "platform/win32/handle.h"
#include "win8/recording/record_state_events.h"

namespace {

// Records from the default capture device, with one state word deciding what each step may still
// do. Start has the UI thread request the activation and polls the state until ActivateCompleted
// has stored a negotiated client, then queues onStartCapture. From then on a signal of the capture
// event runs onSampleReady, which drains packets through the conversion into the sample callback
// and arms the next wait. Stops are queued as work too, and failures end the capture where they
// are found. These steps run on different threads and meet under one critical section, which
// methods ending in Locked expect to be held already.
constexpr DWORD kEventAllAccess = 0x001F0003;
constexpr int32_t kActivationRan = 1;
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
const HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

// GetMixFormat hands out memory from the COM task allocator, so a unique_ptr needs this deleter in
// place of delete.
struct TaskMemFree {
    void operator()(WAVEFORMATEX *format) const { CoTaskMemFree(format); }
};

// The critical section entered from any thread; an application thread lets the API lock go while it waits for it
// and while it holds it, so that a sample callback that takes the API lock under the section never waits on it.
class LockedSection {
public:
    explicit LockedSection(CRITICAL_SECTION *section) : section_(section) { EnterCriticalSection(section_); }
    ~LockedSection() { LeaveCriticalSection(section_); }
    LockedSection(const LockedSection &) = delete;
    LockedSection &operator=(const LockedSection &) = delete;

private:
    // As a member it is constructed before the constructor's body enters the section and destroyed
    // after the destructor's body has left it. The API lock is therefore let go before the wait
    // and taken back only once the section is free.
    ApiLockReleaseScope unlocked_;
    CRITICAL_SECTION *section_;
};

// The negotiation's way to ask the device; context is the audio client. The closest match the
// device may offer is freed unread, because the negotiation makes its own next proposal.
HRESULT queryFormat(void *context, const WAVEFORMATEX *proposal) {
    WAVEFORMATEX *closest = nullptr;
    const HRESULT hr =
        static_cast<IAudioClient *>(context)->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, proposal, &closest);
    CoTaskMemFree(closest);
    return hr;
}

} // namespace

// Collects what an activation obtains before the recorder's section is entered. A failure at any
// step, or an activation that comes too late, just lets this object go, and its destructor gives
// back whatever was gained so far.
struct WASAPISoundRecord::Activated {
    explicit Activated(WASAPISoundRecord *owner) : owner(owner) {}
    // What is not handed over goes: the session registration first (it holds the recorder).
    ~Activated() {
        if (registered)
            session->UnregisterAudioSessionNotification(owner);
        if (volume != nullptr)
            volume->Release();
    }
    WASAPISoundRecord *owner;
    std::unique_ptr<WAVEFORMATEX, TaskMemFree> mix;
    RecordFormat format;
    uint32_t bufferFrames = 0;
    rt::ComPtr<IAudioClient> client;
    rt::ComPtr<IAudioCaptureClient> capture;
    rt::ComPtr<IAudioSessionControl> session;
    // Set only once the registration has succeeded, and cleared when the recorder takes it over,
    // so that exactly one side unregisters.
    bool registered = false;
    ISimpleAudioVolume *volume = nullptr;
    rt::ComPtr<IMFAsyncResult> result;
};

// ---- the embedded work-queue callbacks

HRESULT WASAPISoundRecord::Callback::QueryInterface(REFIID iid, void **object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid == IUnknown::kIid || iid == IMFAsyncCallback::kIid) {
        *object = static_cast<IMFAsyncCallback *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// MFPutWaitingWorkItem takes no queue argument, so this is where the sample callback can direct
// itself to the shared capture queue.
HRESULT WASAPISoundRecord::Callback::GetParameters(DWORD *flags, DWORD *queue) {
    if (flags == nullptr || queue == nullptr)
        return E_POINTER;
    *flags = 0;
    *queue = onCaptureQueue_ ? owner_->captureQueue_ : MFASYNC_CALLBACK_QUEUE_MULTITHREADED;
    return S_OK;
}

// Handlers return nothing: their failures become the recorder's state, and the work queue sees
// success.
HRESULT WASAPISoundRecord::Callback::Invoke(IMFAsyncResult *result) {
    (owner_->*handler_)(result);
    return S_OK;
}

// ---- life

WASAPISoundRecord::WASAPISoundRecord() = default;

rt::ComPtr<WASAPISoundRecord> WASAPISoundRecord::create() {
    auto recorder = rt::ComPtr<WASAPISoundRecord>::attach(new WASAPISoundRecord());
    recorder->initialise(); // on a throw the reference goes, and the destructor undoes what was done
    return recorder;
}

// Each step records its success right after it is done, so that the destructor, which also runs
// when a later step throws, undoes only what was reached.
void WASAPISoundRecord::initialise() {
    rt::throwIfFailed(MFStartup(MF_VERSION, MFSTARTUP_LITE));
    mfStarted_ = true;
    // Flags of 0 make an auto-reset event that starts unset: one satisfied wait consumes the
    // signal.
    captureEvent_ = CreateEventExW(nullptr, nullptr, 0, kEventAllAccess);
    if (captureEvent_ == nullptr)
        throw rt::COMException(E_FAIL, "the capture event cannot be made");
    if (InitializeCriticalSectionEx(&section_, 0, 0) == FALSE)
        throw rt::COMException(E_FAIL, "the recorder's critical section cannot be made");
    sectionReady_ = true;
    // Without the bridge's operations the recorder still works: it has no holder, and raiseState
    // changes the state without raising an event.
    if (const RecordStateEvents *events = recordStateEvents()) {
        std::atomic<int32_t> *word = nullptr;
        try {
            holder_ = rt::ComPtr<__IDeviceStateChangedEventPublicNonVirtuals>::attach(events->createHolder(&word));
        } catch (...) {
            // A throw, a null holder and a missing state word all end in the same exception below.
            holder_ = nullptr;
        }
        if (!holder_ || word == nullptr)
            throw rt::OutOfMemoryException("no state holder");
        // From here the state lives inside the holder, so the front end's object and the recorder
        // read the same word.
        state_ = word;
    }
    DWORD taskId = 0;
    rt::throwIfFailed(MFLockSharedWorkQueue(u"Capture", 0, &taskId, &captureQueue_));
    queueLocked_ = true;
}

WASAPISoundRecord::~WASAPISoundRecord() {
    // The client stops before the event it signals is closed.
    if (waitKey_ != 0)
        MFCancelWorkItem(waitKey_);
    if (audioClient_)
        audioClient_->Stop();
    captureClient_ = nullptr;
    audioClient_ = nullptr;
    sampleReadyResult_ = nullptr;
    session_ = nullptr; // a registration holds the recorder: none is left by now
    if (ISimpleAudioVolume *volume = volume_.exchange(nullptr))
        volume->Release();
    CoTaskMemFree(mixFormat_);
    if (captureEvent_ != nullptr)
        CloseHandle(captureEvent_);
    if (queueLocked_)
        MFUnlockWorkQueue(captureQueue_);
    // The state word belongs to the holder, so the pointer is turned back to the recorder's own
    // word before the holder is released.
    state_ = &ownState_;
    holder_ = nullptr;
    if (sectionReady_)
        DeleteCriticalSection(&section_);
    if (mfStarted_)
        MFShutdown();
}

HRESULT WASAPISoundRecord::QueryInterface(REFIID iid, void **object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // IUnknown is answered through one fixed base, since COM identity requires the same pointer
    // for every such query.
    if (iid == IUnknown::kIid || iid == IActivateAudioInterfaceCompletionHandler::kIid)
        *object = static_cast<IActivateAudioInterfaceCompletionHandler *>(this);
    else if (iid == IAudioSessionEvents::kIid)
        *object = static_cast<IAudioSessionEvents *>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

uint32_t WASAPISoundRecord::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t WASAPISoundRecord::Release() {
    // Acquire and release ordering lets the thread that drops the last reference see the others'
    // writes before it deletes. The count is kept in a local because the member is gone after the
    // delete.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- settings and queries

void WASAPISoundRecord::setRequestedChannels(int32_t channels) {
    // Anything but 2 becomes 1. The public value shows the request until the activation replaces
    // it with the negotiated count.
    requestedChannels_ = channels == 2 ? 2 : 1;
    channels_.store(requestedChannels_);
}

void WASAPISoundRecord::setRequestedRate(int32_t rate) {
    requestedRate_ = rate;
    rate_.store(rate);
}

HRESULT WASAPISoundRecord::getVolume(float *volume) const {
    ISimpleAudioVolume *simple = volume_.load();
    if (simple == nullptr || volume == nullptr)
        return E_FAIL;
    return simple->GetMasterVolume(volume);
}

HRESULT WASAPISoundRecord::setVolume(float volume) {
    ISimpleAudioVolume *simple = volume_.load();
    if (simple == nullptr)
        return E_FAIL;
    return simple->SetMasterVolume(volume, nullptr);
}

// Stopping counts as active, so a recorder stays active after stopCapture until the queued stop
// has run.
bool WASAPISoundRecord::active() const {
    const int32_t s = state();
    return s != kRecordStateStopped && s != kRecordStateError;
}

bool WASAPISoundRecord::captureDeviceAvailable() {
    try {
        return !media_devices::MediaDevice::GetDefaultAudioCaptureId(media_devices::AudioDeviceRole::Default).empty();
    } catch (...) {
        return false;
    }
}

void WASAPISoundRecord::raiseState(int32_t state, HRESULT result) {
    // The exchange makes a repeated state silent: a second failure raises no second event, and
    // listeners keep the first result.
    if (state_->exchange(state) == state)
        return;
    const RecordStateEvents *events = recordStateEvents();
    if (events == nullptr || !holder_)
        return;
    try {
        events->raise(holder_.get(), state, result);
    } catch (...) {
        // A delegate's failure is the front end's; the recorder goes on.
    }
}

// ---- start

int32_t WASAPISoundRecord::activateOnUIThread(intptr_t self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    // The recorder travels as the first integer argument. The fixed return value only says that
    // the call ran; a failure inside activate is reported through the state.
    reinterpret_cast<WASAPISoundRecord *>(self)->activate();
    return kActivationRan;
}

void WASAPISoundRecord::activate() {
    HRESULT hr = S_OK;
    try {
        deviceId_ = media_devices::MediaDevice::GetDefaultAudioCaptureId(media_devices::AudioDeviceRole::Default);
        // The state is set before the request because the completion may arrive on another thread
        // before the call returns, and ActivateCompleted discards an activation it finds in any
        // other state.
        setState(kRecordStateActivating);
        rt::ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
        hr = ActivateAudioInterfaceAsync(WindowsGetStringRawBuffer(deviceId_.get(), nullptr), IAudioClient2::kIid,
                                         nullptr, this, operation.put());
    } catch (...) {
        hr = rt::hresultFromCurrentException();
    }
    if (FAILED(hr))
        raiseState(kRecordStateError, hr);
}

HRESULT WASAPISoundRecord::Start() {
    int32_t ran = 0;
    {
        // The UI-thread call's own failures (no dispatcher, a refusal) are the recorder's, not the application's.
        ErrorInternalSection internal;
        ran = threadCallOnUIThread(reinterpret_cast<void *>(&activateOnUIThread), 1, reinterpret_cast<intptr_t>(this));
    }
    if (ran != kActivationRan)
        raiseState(kRecordStateError, E_FAIL);

    // The API lock stays held while the activation completes, at most kHandshakeTimeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
    while (state() == kRecordStateActivating) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The state is looked at again under the section: the completion may have stored its
            // result between the loop's test and the entry, and must then not be overwritten by
            // the time-out. The time-out code goes to the state event only; Start itself returns
            // the invalid-state error below.
            LockedSection locked(&section_);
            if (state() == kRecordStateActivating)
                raiseState(kRecordStateError, kTimedOut);
            break;
        }
        threadSleep(kActivationPollMs);
    }

    HRESULT hr = S_OK;
    {
        LockedSection locked(&section_);
        if (state() == kRecordStateInitialised) {
            raiseState(kRecordStateStarting);
            hr = MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &startCapture_, nullptr);
            if (FAILED(hr))
                failLocked(hr);
        } else {
            hr = kInvalidState; // failed, or stopped by a disconnection before the capture could start
        }
    }
    if (FAILED(hr))
        return hr;
    // Queueing the work is not yet success. The worker may already have run and failed, so the
    // state is read once more; S_OK can also mean that the start is still pending.
    return active() ? S_OK : kInvalidState;
}

// Runs outside the section and writes only to the Activated object. The client must be initialised
// before its buffer size, its services or its event handle can be used, which fixes the order of
// the calls. The session registration is the last step that can fail the activation.
HRESULT WASAPISoundRecord::takeActivation(IActivateAudioInterfaceAsyncOperation *operation, Activated *a) {
    if (operation == nullptr)
        return E_POINTER;
    HRESULT activateResult = E_FAIL;
    rt::ComPtr<IUnknown> activated;
    HRESULT hr = operation->GetActivateResult(&activateResult, activated.put());
    if (FAILED(hr))
        return hr;
    if (FAILED(activateResult))
        return activateResult;
    if (!activated || FAILED(activated->QueryInterface(a->client.put())) || !a->client)
        return E_FAIL;
    WAVEFORMATEX *mix = nullptr;
    hr = a->client->GetMixFormat(&mix);
    // Ownership is taken before the result is checked, so every return below frees the format.
    a->mix.reset(mix);
    if (FAILED(hr))
        return hr;
    if (mix == nullptr)
        return E_FAIL;
    hr = recordNegotiate(mix, requestedChannels_, static_cast<uint32_t>(requestedRate_), queryFormat, a->client.get(),
                         &a->format);
    if (FAILED(hr))
        return hr;
    // Event-driven capture needs the handle given by SetEventHandle further down before the client
    // is started.
    hr = a->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, a->format.format(),
                               nullptr);
    if (SUCCEEDED(hr))
        hr = a->client->GetBufferSize(&a->bufferFrames);
    if (SUCCEEDED(hr))
        hr = a->client->GetService(IAudioCaptureClient::kIid, a->capture.putVoid());
    if (SUCCEEDED(hr))
        hr = MFCreateAsyncResult(nullptr, &sampleReady_, nullptr, a->result.put());
    if (SUCCEEDED(hr))
        hr = a->client->SetEventHandle(captureEvent_);
    if (SUCCEEDED(hr))
        hr = a->client->GetService(IAudioSessionControl::kIid, a->session.putVoid());
    if (SUCCEEDED(hr)) {
        hr = a->session->RegisterAudioSessionNotification(this);
        a->registered = SUCCEEDED(hr);
    }
    if (FAILED(hr))
        return hr;
    // Without a volume the recording goes on; volume queries then read 0.
    if (FAILED(a->client->GetService(ISimpleAudioVolume::kIid, reinterpret_cast<void **>(&a->volume))))
        a->volume = nullptr;
    return S_OK;
}

HRESULT WASAPISoundRecord::ActivateCompleted(IActivateAudioInterfaceAsyncOperation *operation) {
    // Declared before the lock, so it is destroyed after the section has been left: unregistering
    // and releasing leftovers does not happen while the section is held.
    Activated a(this);
    HRESULT hr = E_FAIL;
    try {
        hr = takeActivation(operation, &a);
    } catch (...) {
        hr = rt::hresultFromCurrentException();
    }
    LockedSection locked(&section_);
    // After the start's time-out the state is 1: what the activation got goes with `a`.
    if (state() != kRecordStateActivating)
        return S_OK;
    if (FAILED(hr)) {
        raiseState(kRecordStateError, hr);
        return S_OK;
    }
    // The hand-over empties each owning field of the temporary, so its destructor finds nothing to
    // unregister or release.
    mixFormat_ = a.mix.release();
    format_ = a.format;
    bufferFrames_ = a.bufferFrames;
    audioClient_ = std::move(a.client);
    captureClient_ = std::move(a.capture);
    session_ = std::move(a.session);
    sessionRegistered_ = std::exchange(a.registered, false);
    sampleReadyResult_ = std::move(a.result);
    volume_.store(std::exchange(a.volume, nullptr));
    // The negotiated values replace the requested ones: a stereo request on a device that only
    // gives one channel now reads 1.
    channels_.store(format_.channels);
    rate_.store(static_cast<int32_t>(format_.rate));
    // The state comes last, because Start leaves its polling loop as soon as it sees a change. It
    // is set without an event.
    setState(kRecordStateInitialised);
    return S_OK;
}

// ---- capture

void WASAPISoundRecord::onStartCapture(IMFAsyncResult *) {
    LockedSection locked(&section_);
    if (state() != kRecordStateStarting)
        return; // a stop came first: no capture runs
    HRESULT hr = audioClient_->Start();
    if (FAILED(hr)) {
        failLocked(hr);
        return;
    }
    raiseState(kRecordStateCapturing);
    hr = waitForSamplesLocked();
    if (FAILED(hr))
        failLocked(hr);
}

// A waiting work item fires once, so it has to be armed again after each wake. The key is kept so
// that a stop can cancel a wait that has not fired.
HRESULT WASAPISoundRecord::waitForSamplesLocked() {
    if (!sampleReadyResult_)
        return E_UNEXPECTED;
    MFWORKITEM_KEY key = 0;
    const HRESULT hr = MFPutWaitingWorkItem(captureEvent_, 0, sampleReadyResult_.get(), &key);
    if (SUCCEEDED(hr))
        waitKey_ = key;
    return hr;
}

void WASAPISoundRecord::onSampleReady(IMFAsyncResult *) {
    LockedSection locked(&section_);
    // Cleared first, so that a later stop does not try to cancel a key that is already spent.
    waitKey_ = 0; // this wait has fired
    if (state() != kRecordStateCapturing)
        return;
    HRESULT hr = drainPacketsLocked();
    // The sample callback may have stopped the recorder during the drain; the wait is then not
    // armed again.
    if (SUCCEEDED(hr) && state() == kRecordStateCapturing)
        hr = waitForSamplesLocked();
    if (FAILED(hr))
        failLocked(hr);
}

HRESULT WASAPISoundRecord::drainPacketsLocked() {
    // Every packet the wake finds: two packets may share one signal of the event. A device that captures faster
    // than the callback takes its packets would keep one wake going for ever, and a stop waiting for the critical
    // section with it: a wake takes at most a buffer's worth, and leaves the event set for the rest.
    uint64_t taken = 0;
    while (state() == kRecordStateCapturing) {
        // The total is tested before each packet, so the last one may overshoot: with a buffer of
        // 1056 frames and packets of 480, the test passes at 0, 480 and 960, and the wake ends at
        // 1440. A buffer size of 0 turns the limit off; otherwise the loop would end before its
        // first packet.
        if (taken >= bufferFrames_ && bufferFrames_ > 0) {
            // This wake has consumed the auto-reset signal. Setting it again makes the wait that
            // onSampleReady arms next fire at once.
            SetEvent(captureEvent_);
            return S_OK;
        }
        UINT32 next = 0;
        HRESULT hr = captureClient_->GetNextPacketSize(&next);
        if (FAILED(hr))
            return hr;
        if (next == 0)
            return S_OK;
        BYTE *data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        hr = captureClient_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        // This is a success code, so the test for failure lets it through; no packet was handed
        // out and there is nothing to release.
        if (hr == AUDCLNT_S_BUFFER_EMPTY)
            return S_OK;
        if ((flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0) {
            raiseState(kRecordStateDiscontinuity);
            setState(kRecordStateCapturing);
        }
        if (frames > 0 && data != nullptr && sampleCallback_ != nullptr) {
            const int16_t *samples = recordConvertPacket(format_, data, frames, &scratch_);
            // The product is formed in 64 bits: 480 stereo frames are 480 × 2 × 2 = 1920 bytes,
            // but a huge frame count could pass the 32-bit range. The cap is INT32_MAX - 1 because
            // that is even and so holds whole 16-bit samples.
            const int64_t bytes = int64_t{frames} * format_.channels * static_cast<int64_t>(sizeof(int16_t));
            sampleCallback_(samples, bytes > INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(bytes),
                            static_cast<int32_t>(format_.rate), format_.channels);
        }
        // Released only after the callback has returned, since the samples it was given may lie
        // directly in the device's buffer. A packet that was not delivered is released and counted
        // as well.
        hr = captureClient_->ReleaseBuffer(frames);
        if (FAILED(hr))
            return hr;
        taken += frames;
    }
    return S_OK;
}

// ---- stop

HRESULT WASAPISoundRecord::stopCapture() {
    LockedSection locked(&section_);
    const int32_t s = state();
    // A stop while the start of capture is still queued counts as one while capturing: the start then finds 11.
    if (s != kRecordStateCapturing && s != kRecordStateError && s != kRecordStateStarting)
        return kInvalidState;
    raiseState(kRecordStateStopping);
    const HRESULT hr = MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &stopCapture_, nullptr);
    if (FAILED(hr))
        stopCaptureLocked(); // the queue is gone: the stop is done here
    return S_OK;
}

void WASAPISoundRecord::onStopCapture(IMFAsyncResult *) {
    LockedSection locked(&section_);
    // Only a stop still pending is carried out; if the state has moved on, the item does nothing.
    if (state() == kRecordStateStopping)
        stopCaptureLocked();
}

void WASAPISoundRecord::stopCaptureLocked() {
    if (audioClient_)
        audioClient_->Stop();
    dropSelfReferencesLocked();
    raiseState(kRecordStateStopped);
}

// Ends the capture on the spot and leaves the error state standing. Listeners hear of the error,
// with its code, before the client is stopped.
void WASAPISoundRecord::failLocked(HRESULT hr) {
    raiseState(kRecordStateError, hr);
    if (audioClient_)
        audioClient_->Stop();
    dropSelfReferencesLocked();
}

// Undoes the pending wait, its result object and the session registration, which would otherwise
// keep the recorder referenced. Each is cleared as it goes, so a stop that follows a failure finds
// nothing left to do here.
void WASAPISoundRecord::dropSelfReferencesLocked() {
    if (waitKey_ != 0) {
        MFCancelWorkItem(waitKey_);
        waitKey_ = 0;
    }
    sampleReadyResult_ = nullptr;
    if (sessionRegistered_) {
        // The flag goes down before the call, so that a nested entry on this thread would not
        // unregister twice.
        sessionRegistered_ = false;
        session_->UnregisterAudioSessionNotification(this);
    }
}

// A lost session is treated as an ordinary stop. The result is dropped: in a state that
// stopCapture refuses, nothing changes.
HRESULT WASAPISoundRecord::OnSessionDisconnected(AudioSessionDisconnectReason) {
    stopCapture();
    return S_OK;
}
