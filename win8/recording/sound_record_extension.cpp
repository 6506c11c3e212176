// The qorSoundRecord extension's members, start and stop, the delivery of captured packets to the application's
// callback, and its row of the built-in extensions.
#include "win8/recording/sound_record_extension.h"

#include <mutex>
#include <new>

#include "core/api/api_errors.h"
#include "core/ext/ext_builtin.h"
#include "core/loader/loader_steps.h"
#include "platform/rt/com_ptr.h"
#include "win8/recording/wasapi_sound_record.h"

namespace sound_record {

namespace {

// The current recorder (null when none), guarded by its mutex. The mutex is held only to look at or change the
// pointer and the recording flags, never while a recorder works: a recording callback may call the members.
struct Current {
    std::mutex mutex;
    rt::ComPtr<WASAPISoundRecord> recorder;
};

Current &current() {
    static auto *c = new Current(); // a recorder's threads may still ask while the process exits
    return *c;
}

// The library's exit releases a recorder still current.
struct ExitRelease {
    ~ExitRelease() {
        rt::ComPtr<WASAPISoundRecord> left;
        std::lock_guard<std::mutex> lock(current().mutex);
        left = std::move(current().recorder);
    }
} gExitRelease;

// The globals while the extension is started (set by its start, cleared by its stop).
std::atomic<SoundRecordState *> gState{nullptr};

void recordError(int32_t code) { errorRecord(kSoundRecordHash, code, kSeverityNormal); }

rt::ComPtr<WASAPISoundRecord> currentRecorder() {
    std::lock_guard<std::mutex> lock(current().mutex);
    return current().recorder;
}

// Open when there is no recorder or the recorder is active. Called with the mutex held.
bool gateOpenLocked() { return !current().recorder || current().recorder->active(); }

void deliverPiece(void *context, int16_t *samples, int32_t count) {
    auto *state = static_cast<SoundRecordState *>(context);
    qorSoundRecordBuffer buffer{samples, count, 0};
    state->callback(&buffer, state->userData);
}

// The recorder's sample callback, on the capture thread.
void deliver(const int16_t *samples, int32_t byteCount, int32_t rate, int32_t channels) {
    SoundRecordState *state = gState.load(std::memory_order_acquire);
    if (state == nullptr || state->callback == nullptr)
        return;
    recordDeliver(&state->resampler, samples, byteCount / 2, rate, channels, deliverPiece, state);
}

void stopAfterMain() {
    ErrorInternalSection internal;
    qorSoundRecordStop();
}

} // namespace

int32_t qorSoundRecordInit() {
    void *block = extGlobalsByHash(kSoundRecordHash);
    if (block == nullptr)
        return 1;
    auto *state = new (block) SoundRecordState();
    state->volume.store(kSoundRecordFullVolume);
    state->rate.store(kRecordDeliveryRate);
    state->stereo.store(0);
    gState.store(state, std::memory_order_release);
    loaderSetRecordingStop(stopAfterMain);
    return 0;
}

void qorSoundRecordTerminate() {
    {
        ErrorInternalSection internal;
        qorSoundRecordStop();
    }
    // A recorder the gate kept (its start failed, it failed or was disconnected) goes too: the next binary records.
    rt::ComPtr<WASAPISoundRecord> left;
    {
        std::lock_guard<std::mutex> lock(current().mutex);
        left = std::move(current().recorder);
    }
    left = nullptr;
    loaderSetRecordingStop(nullptr);
    gState.store(nullptr, std::memory_order_release);
}

} // namespace sound_record

using namespace sound_record;

extern "C" {

int32_t qorSoundRecordReserved() { return 0; }

int32_t qorSoundRecordGetError() { return qorExtGetDeviceError(kSoundRecordHash); }

int32_t qorSoundRecordGetInt(int32_t property) {
    SoundRecordState *state = gState.load(std::memory_order_acquire);
    if (property < QOR_SOUND_RECORD_STATUS || property > QOR_SOUND_RECORD_RATE)
        return -1;
    rt::ComPtr<WASAPISoundRecord> recorder = currentRecorder();
    switch (property) {
    case QOR_SOUND_RECORD_STATUS:
        if (!recorder)
            return 0;
        return recorder->inError() ? 2 : (recorder->state() == kRecordStateStopped ? 0 : 1);
    case QOR_SOUND_RECORD_VOLUME:
        if (recorder) {
            float volume = 0.0f;
            return SUCCEEDED(recorder->getVolume(&volume)) ? static_cast<int32_t>(volume * 100.0f) : 0;
        }
        return state != nullptr ? state->volume.load() : 0;
    case QOR_SOUND_RECORD_STEREO:
        if (recorder)
            return recorder->channels() == 2 ? 1 : 0;
        return state != nullptr ? state->stereo.load() : 0;
    default:
        if (recorder)
            return recorder->rate();
        return state != nullptr ? state->rate.load() : 0;
    }
}

int32_t qorSoundRecordSetInt(int32_t property, int32_t value) {
    SoundRecordState *state = gState.load(std::memory_order_acquire);
    if (state == nullptr) {
        recordError(kErrorUnavailable);
        return 1;
    }
    if (state->recording.load() != 0 && property != QOR_SOUND_RECORD_VOLUME) {
        recordError(QOR_SOUND_RECORD_ERROR_WRONG_STATE);
        return 1;
    }
    switch (property) {
    case QOR_SOUND_RECORD_VOLUME:
        if (rt::ComPtr<WASAPISoundRecord> recorder = currentRecorder()) {
            const uint32_t level = static_cast<uint32_t>(value);
            recorder->setVolume(static_cast<float>(level < kSoundRecordMaxVolume ? level : kSoundRecordMaxVolume) /
                                100.0f);
        } else {
            state->volume.store(value);
        }
        return 0;
    case QOR_SOUND_RECORD_STEREO:
        state->stereo.store(value != 0 ? 1 : 0);
        return 0;
    case QOR_SOUND_RECORD_RATE:
        if (value != kRecordDeliveryRate) {
            recordError(kErrorBadParameter);
            return 1;
        }
        state->rate.store(value);
        return 0;
    default:
        recordError(kErrorBadParameter);
        return 1;
    }
}

int32_t qorSoundRecordStart(qorSoundRecordCallbackFn callback, void *userData) {
    SoundRecordState *state = gState.load(std::memory_order_acquire);
    if (state == nullptr) {
        recordError(kErrorUnavailable);
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(current().mutex);
        if (!gateOpenLocked()) {
            recordError(kErrorUnavailable);
            return 1;
        }
        if (state->recording.load() != 0 || state->starting.load() != 0) {
            recordError(QOR_SOUND_RECORD_ERROR_WRONG_STATE);
            return 1;
        }
        if (callback == nullptr) {
            recordError(kErrorBadParameter);
            return 1;
        }
        state->starting.store(1);
    }
    state->callback = callback;
    state->userData = userData;
    recordResamplerReset(&state->resampler);

    rt::ComPtr<WASAPISoundRecord> recorder;
    HRESULT hr = E_FAIL;
    try {
        recorder = WASAPISoundRecord::create();
        {
            std::lock_guard<std::mutex> lock(current().mutex);
            current().recorder = recorder;
        }
        recorder->setRequestedRate(state->rate.load());
        recorder->setRequestedChannels(state->stereo.load() != 0 ? 2 : 1);
        recorder->setSampleCallback(deliver);
        hr = recorder->Start();
    } catch (...) {
        // A recorder that cannot be made fails the start; nothing is current then.
        state->starting.store(0);
        recordError(kErrorFailed);
        return 1;
    }
    if (SUCCEEDED(hr)) {
        const uint32_t level = static_cast<uint32_t>(state->volume.load());
        recorder->setVolume(static_cast<float>(level < kSoundRecordMaxVolume ? level : kSoundRecordMaxVolume) / 100.0f);
        state->recording.store(1);
        state->starting.store(0);
        return 0;
    }
    // The failed recorder stays current: the gate stays closed until the extension stops.
    state->starting.store(0);
    recordError(WASAPISoundRecord::captureDeviceAvailable() ? kErrorFailed : kErrorUnavailable);
    return 1;
}

int32_t qorSoundRecordStop() {
    SoundRecordState *state = gState.load(std::memory_order_acquire);
    if (state == nullptr) {
        recordError(kErrorUnavailable);
        return 1;
    }
    rt::ComPtr<WASAPISoundRecord> recorder;
    {
        std::lock_guard<std::mutex> lock(current().mutex);
        if (!gateOpenLocked()) {
            recordError(kErrorUnavailable);
            return 1;
        }
        if (state->recording.load() == 0) {
            recordError(QOR_SOUND_RECORD_ERROR_WRONG_STATE);
            return 1;
        }
        state->recording.store(0);
        recorder = std::move(current().recorder);
    }
    recorder->stopCapture();
    recorder = nullptr;
    return 0;
}

} // extern "C"

void *const sound_record::kSoundRecordMembers[QOR_SOUND_RECORD_MEMBER_COUNT] = {
    reinterpret_cast<void *>(&qorSoundRecordReserved), reinterpret_cast<void *>(&qorSoundRecordGetError),
    reinterpret_cast<void *>(&qorSoundRecordGetInt),   reinterpret_cast<void *>(&qorSoundRecordSetInt),
    reinterpret_cast<void *>(&qorSoundRecordStart),    reinterpret_cast<void *>(&qorSoundRecordStop)};

// The qorSoundRecord row of the built-in extensions.
namespace {
const intptr_t kSoundRecordFlags[QOR_SOUND_RECORD_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kSoundRecordExtension{
    "qorSoundRecord",        nullptr,
    kSoundRecordMembers,     QOR_SOUND_RECORD_MEMBER_COUNT,
    kSoundRecordFlags,       qorSoundRecordInit,
    qorSoundRecordTerminate, static_cast<int32_t>(sizeof(SoundRecordState))};
