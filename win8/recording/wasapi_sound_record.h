// WASAPISoundRecord: one recording from the default audio capture device, in shared, event-driven mode. The
// activation runs on the UI thread and completes on a system thread; capture starts and stops on Media
// Foundation's multithreaded queue; each wake of the capture event drains the captured packets on the shared
// "Capture" queue and hands them, as 16-bit samples of the channels asked for, to the sample callback.
//
// Locks: the critical section serialises the start of capture, the packets and the stop of capture, and the hand
// over of the activation's result. Application threads enter it only with the API lock released (the sample
// callback runs under it and may take the API lock). The state is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/mf/mfapi.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/wasapi/audioclient.h"
#include "platform/wasapi/mmdeviceapi.h"
#include "platform/win32/critical_section.h"
#include "qor_native/runtime_classes.h"
#include "win8/recording/record_format.h"

// The recorder's states; a raised state is announced through DeviceStateChangedEvent::StateChanged, and only
// when it differs from the current one.
enum WASAPISoundRecordState : int32_t {
    kRecordStateNone = 0,
    kRecordStateError = 1,         // raised, with the failing result
    kRecordStateDiscontinuity = 2, // raised for a packet flagged discontinuous, then 8 is set again quietly
    kRecordStateActivating = 4,    // set, never raised
    kRecordStateInitialised = 5,   // set, never raised
    kRecordStateStarting = 6,
    kRecordStateCapturing = 8,
    kRecordStateStopping = 11,
    kRecordStateStopped = 12,
};

// How long a start waits for the activation to complete. This port has no consent prompt: the device completes or
// fails, and a wait without end would hold every application thread behind the API lock.
constexpr int32_t kHandshakeTimeoutMs = 5000;
constexpr int32_t kActivationPollMs = 10;
constexpr int32_t kRecordRequestedChannels = 2;
constexpr int32_t kRecordRequestedRate = 44100;

// Receives each packet: `byteCount` bytes of 16-bit samples at `rate`, `channels` interleaved.
using RecordSampleCallback = void (*)(const int16_t *samples, int32_t byteCount, int32_t rate, int32_t channels);

class WASAPISoundRecord final : public IActivateAudioInterfaceCompletionHandler, public IAudioSessionEvents {
public:
    // Starts Media Foundation, creates the capture event, the critical section and the state holder and locks the
    // "Capture" queue. Throws a platform exception when a step fails (out of memory when there is no holder).
    static rt::ComPtr<WASAPISoundRecord> create();

    HRESULT QueryInterface(REFIID iid, void **object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // On a system thread: takes the activated client and negotiates, initialises and prepares the capture.
    HRESULT ActivateCompleted(IActivateAudioInterfaceAsyncOperation *operation) override;

    // Only a disconnection acts: it asks the recorder to stop capturing.
    HRESULT OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT OnChannelVolumeChanged(DWORD, float *, DWORD, LPCGUID) override { return S_OK; }
    HRESULT OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT OnStateChanged(AudioSessionState) override { return S_OK; }
    HRESULT OnSessionDisconnected(AudioSessionDisconnectReason reason) override;

    // Before Start.
    void setSampleCallback(RecordSampleCallback callback) { sampleCallback_ = callback; }
    void setRequestedChannels(int32_t channels);
    void setRequestedRate(int32_t rate);
    // The requested values, and after the activation the negotiated ones.
    int32_t channels() const { return channels_.load(); }
    int32_t rate() const { return rate_.load(); }
    // The session's volume, 0.0 to 1.0; E_FAIL when there is no client (the activation failed).
    HRESULT getVolume(float *volume) const;
    HRESULT setVolume(float volume);

    // On the calling thread: the activation on the UI thread, the wait for its completion (at most
    // kHandshakeTimeoutMs), then the start of capture queued. S_OK when the recorder is active afterwards.
    HRESULT Start();
    // Raises 11 under the critical section and queues the stop of capture; from then on no packet reaches the
    // sample callback. Only in states 6, 8 and 1 (HRESULT_FROM_WIN32(ERROR_INVALID_STATE) otherwise).
    HRESULT stopCapture();

    int32_t state() const { return state_->load(); }
    bool inError() const { return state() == kRecordStateError; }
    bool active() const;
    // Whether the machine has a default capture device.
    static bool captureDeviceAvailable();

private:
    class Callback final : public IMFAsyncCallback {
    public:
        using Handler = void (WASAPISoundRecord::*)(IMFAsyncResult *result);
        Callback(WASAPISoundRecord *owner, Handler handler, bool onCaptureQueue)
            : owner_(owner), handler_(handler), onCaptureQueue_(onCaptureQueue) {}
        HRESULT QueryInterface(REFIID iid, void **object) override;
        uint32_t AddRef() override { return owner_->AddRef(); }
        uint32_t Release() override { return owner_->Release(); }
        HRESULT GetParameters(DWORD *flags, DWORD *queue) override;
        HRESULT Invoke(IMFAsyncResult *result) override;

    private:
        WASAPISoundRecord *owner_;
        Handler handler_;
        bool onCaptureQueue_;
    };

    // What a completed activation brings, handed over only while the state is still 4.
    struct Activated;

    WASAPISoundRecord();
    ~WASAPISoundRecord();
    void initialise();

    static int32_t activateOnUIThread(intptr_t self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                      intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    void activate();
    HRESULT takeActivation(IActivateAudioInterfaceAsyncOperation *operation, Activated *activated);

    void onStartCapture(IMFAsyncResult *result);
    void onStopCapture(IMFAsyncResult *result);
    void onSampleReady(IMFAsyncResult *result);
    HRESULT drainPacketsLocked();
    HRESULT waitForSamplesLocked();
    void stopCaptureLocked();
    // A failure after the activation: state 1, the capture stopped and the recorder's own references to itself (the
    // sample-ready result, the session registration) let go, so that it can be destroyed.
    void failLocked(HRESULT hr);
    void dropSelfReferencesLocked();

    void setState(int32_t state) { state_->store(state); }
    void raiseState(int32_t state, HRESULT result = S_OK);

    std::atomic<uint32_t> refs_{1};
    Callback startCapture_{this, &WASAPISoundRecord::onStartCapture, false};
    Callback stopCapture_{this, &WASAPISoundRecord::onStopCapture, false};
    Callback sampleReady_{this, &WASAPISoundRecord::onSampleReady, true};

    rt::HString deviceId_; // written by the activation on the UI thread
    HANDLE captureEvent_ = nullptr;
    CRITICAL_SECTION section_{};
    bool sectionReady_ = false;
    bool mfStarted_ = false;
    bool queueLocked_ = false;
    DWORD captureQueue_ = 0;
    RecordSampleCallback sampleCallback_ = nullptr;
    int32_t requestedChannels_ = kRecordRequestedChannels;
    int32_t requestedRate_ = kRecordRequestedRate;

    // The state holder (the front end's sender) and the word the state lives in: the holder's, or ownState_.
    rt::ComPtr<__IDeviceStateChangedEventPublicNonVirtuals> holder_;
    std::atomic<int32_t> ownState_{kRecordStateNone};
    std::atomic<int32_t> *state_ = &ownState_;
    std::atomic<int32_t> channels_{kRecordRequestedChannels};
    std::atomic<int32_t> rate_{kRecordRequestedRate};
    std::atomic<ISimpleAudioVolume *> volume_{nullptr}; // one reference, set once by the activation

    // Guarded by the critical section (handed over by the activation under it).
    WAVEFORMATEX *mixFormat_ = nullptr; // the device's, as GetMixFormat gave it; never changed
    RecordFormat format_;
    uint32_t bufferFrames_ = 0;
    rt::ComPtr<IAudioClient> audioClient_;
    rt::ComPtr<IAudioCaptureClient> captureClient_;
    rt::ComPtr<IAudioSessionControl> session_;
    bool sessionRegistered_ = false;
    rt::ComPtr<IMFAsyncResult> sampleReadyResult_;
    MFWORKITEM_KEY waitKey_ = 0;
    std::vector<int16_t> scratch_;
};
