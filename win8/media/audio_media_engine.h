// The audio device's Media Engine: one MediaEnginePlayer wrapping an audio-only IMFMediaEngine, and the
// MediaEngineNotify object through which the engine's thread reports events to the player.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/mf/mfmediaengine.h"
#include "platform/rt/com_ptr.h"

// What receives the engine's events (the player).
class MediaEngineNotifyCallback {
public:
    virtual void OnEngineEvent(DWORD event) = 0;

protected:
    ~MediaEngineNotifyCallback() = default;
};

// The engine's notify object. Its owner is cleared (under its lock) before the owner goes, so an event that races
// the module stop reaches nobody.
class MediaEngineNotify final : public IMFMediaEngineNotify {
public:
    explicit MediaEngineNotify(MediaEngineNotifyCallback *owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void **object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) override;
    void clearOwner();

private:
    ~MediaEngineNotify() = default;
    std::atomic<uint32_t> refs_{1};
    std::mutex ownerMutex_;
    MediaEngineNotifyCallback *owner_; // guarded by ownerMutex_
};

constexpr int32_t kResumeNone = 0;
constexpr int32_t kResumeSuspended = 1;
constexpr int32_t kResumePending = 2;

class MediaEnginePlayer final : public MediaEngineNotifyCallback {
public:
    MediaEnginePlayer() = default;
    ~MediaEnginePlayer();
    MediaEnginePlayer(const MediaEnginePlayer &) = delete;
    MediaEnginePlayer &operator=(const MediaEnginePlayer &) = delete;

    // Starts Media Foundation and makes the engine; false, with audio error 6, when a step fails.
    bool Init();
    // A native path, or null to empty the engine.
    HRESULT SetSource(const char16_t *path);
    HRESULT SetVolume(int32_t volume); // 0..256
    HRESULT Play();
    HRESULT Pause();
    // Seconds; 0 for an engine whose value is not finite (no metadata yet, or a stream).
    double currentTime();
    double duration();
    HRESULT seek(double seconds);
    bool hasEngine() const { return engine_ != nullptr; }
    // Shuts the engine down (its events drained), then clears the notify object's owner.
    void Shutdown();

    void OnEngineEvent(DWORD event) override;

    // Written by entries and the engine's thread.
    std::atomic<int32_t> resumeState{kResumeNone};
    std::atomic<int32_t> savedStatus{2};
    std::atomic<int32_t> volume{256};
    std::atomic<int32_t> repeatCount{0};

private:
    rt::ComPtr<IMFMediaEngine> engine_;
    MediaEngineNotify *notify_ = nullptr; // one reference, kept to clear its owner
    bool started_ = false;                // MFStartup succeeded
};
