// MediaEnginePlayer and MediaEngineNotify: creation of the audio-only engine, the calls the audio device makes of it
// and the events it reports.
#include "win8/media/audio_media_engine.h"

#include <cmath>
#include <cstring>

#include "core/api/api_device_numbers.h"
#include "core/api/api_errors.h"
#include "platform/mf/mfapi.h"
#include "platform/win32/event.h"
#include "win8/media/audio_device.h"

// The audio device's side of the events (win8/media/audio_device.cpp).
void audioOnEngineEvent(MediaEnginePlayer *player, DWORD event);

namespace {
// Casting NaN or infinity to an integer is undefined in C++, so neither may leave the player as a
// time.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }
} // namespace

HRESULT MediaEngineNotify::QueryInterface(REFIID iid, void **object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid == IMFMediaEngineNotify::kIid) {
        *object = static_cast<IMFMediaEngineNotify *>(this);
        // The caller gets a reference of its own and has to Release it.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Relaxed order is enough: a new reference is made from one already held, so the object can't be
// dying here.
uint32_t MediaEngineNotify::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t MediaEngineNotify::Release() {
    // fetch_sub returns the old count, so the last holder sees 1 and gets 0. The acquire-release
    // order makes the other threads' earlier writes visible before the delete.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT MediaEngineNotify::EventNotify(DWORD event, DWORD_PTR param1, DWORD) {
    // Here param1 is an event handle the engine waits on. It is signalled before the lock and
    // whether or not an owner is left, since the engine would otherwise stay blocked.
    if (event == MF_MEDIA_ENGINE_EVENT_NOTIFYSTABLESTATE) {
        SetEvent(reinterpret_cast<HANDLE>(param1));
        return S_OK;
    }
    // Held through the callback, so clearOwner waits for a delivery in progress. The mutex is not
    // recursive: a handler that called Shutdown on this thread would deadlock.
    std::lock_guard<std::mutex> lock(ownerMutex_);
    if (owner_ != nullptr)
        owner_->OnEngineEvent(event);
    return S_OK;
}

void MediaEngineNotify::clearOwner() {
    std::lock_guard<std::mutex> lock(ownerMutex_);
    owner_ = nullptr;
}

MediaEnginePlayer::~MediaEnginePlayer() {
    Shutdown();
    // Members are destroyed only after this body, so the engine is released by hand to go before
    // MFShutdown.
    engine_ = nullptr;
    if (started_)
        MFShutdown();
}

// A failed step leaves the earlier ones in place; the destructor undoes them, using started_ to
// balance MFStartup.
bool MediaEnginePlayer::Init() {
    resumeState.store(kResumeNone);
    savedStatus.store(2);
    auto failed = [] {
        errorRecord(kDeviceAudio, kErrorFailed);
        return false;
    };
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL)))
        return failed();
    started_ = true;
    // The count starts at 1, and that reference is the player's, given up in Shutdown.
    notify_ = new MediaEngineNotify(this);
    rt::ComPtr<IMFAttributes> attributes;
    if (FAILED(MFCreateAttributes(attributes.put(), 1)) ||
        FAILED(attributes->SetUnknown(MF_MEDIA_ENGINE_CALLBACK, notify_)))
        return failed();
    MULTI_QI query{&IMFMediaEngineClassFactory::kIid, nullptr, S_OK};
    if (FAILED(CoCreateInstanceFromApp(CLSID_MFMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER, nullptr, 1,
                                       &query)) ||
        FAILED(query.hr) || query.pItf == nullptr)
        return failed();
    rt::ComPtr<IMFMediaEngineClassFactory> factory =
        rt::ComPtr<IMFMediaEngineClassFactory>::attach(static_cast<IMFMediaEngineClassFactory *>(query.pItf));
    if (FAILED(factory->CreateInstance(MF_MEDIA_ENGINE_AUDIOONLY, attributes.get(), engine_.put())) || !engine_)
        return failed();
    return true;
}

HRESULT MediaEnginePlayer::SetSource(const char16_t *path) {
    if (!engine_)
        return E_POINTER;
    if (path == nullptr)
        return engine_->SetSource(nullptr);
    // The terminator is counted: a path of 5 units takes 6, or 12 bytes.
    const size_t units = std::char_traits<char16_t>::length(path) + 1;
    auto *copy = static_cast<char16_t *>(CoTaskMemAlloc(units * sizeof(char16_t)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, path, units * sizeof(char16_t));
    const HRESULT hr = engine_->SetSource(copy);
    CoTaskMemFree(copy);
    return hr;
}

HRESULT MediaEnginePlayer::SetVolume(int32_t value) {
    // Stored even when there is no engine or the engine refuses the value.
    volume.store(value);
    // The double divisor keeps the fraction: 128 gives 0.5 and 256 gives 1.0.
    return engine_ ? engine_->SetVolume(value / 256.0) : E_POINTER;
}

HRESULT MediaEnginePlayer::Play() { return engine_ ? engine_->Play() : E_POINTER; }
HRESULT MediaEnginePlayer::Pause() { return engine_ ? engine_->Pause() : E_POINTER; }
double MediaEnginePlayer::currentTime() { return engine_ ? finiteOrZero(engine_->GetCurrentTime()) : 0.0; }
double MediaEnginePlayer::duration() { return engine_ ? finiteOrZero(engine_->GetDuration()) : 0.0; }
HRESULT MediaEnginePlayer::seek(double seconds) { return engine_ ? engine_->SetCurrentTime(seconds) : E_POINTER; }

// Can run twice, as the destructor calls it again. engine_ is kept, so hasEngine stays true
// afterwards.
void MediaEnginePlayer::Shutdown() {
    if (engine_)
        engine_->Shutdown(); // no event is in delivery or delivered after this returns
    if (notify_ != nullptr) {
        // Others may still hold the notify object, so it can outlive the player and must lose its
        // pointer first.
        notify_->clearOwner();
        notify_->Release();
        notify_ = nullptr;
    }
}

void MediaEnginePlayer::OnEngineEvent(DWORD event) { audioOnEngineEvent(this, event); }
