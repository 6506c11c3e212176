// The front end's video player, as qor-run registers it: it shows nothing, but plays for the length a video file's
// movie header gives (else a set length) times its repeats, answers the runtime's questions as a player would, and
// tells the runtime through qorVideoNativeInterface when a playback has ended by itself. It can log every call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

constexpr std::chrono::milliseconds kDefaultVideoLength{2000};

class VideoPlayer final : public rt::RuntimeClass<VideoPlayer, IFrontEndVideoPlayer> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.VideoPlayer"; }
    // `length` serves files whose headers give none; calls go to the log file when one is named.
    VideoPlayer(std::chrono::milliseconds length, const std::string &logPath);
    ~VideoPlayer() override;

    // Where the ends of playbacks are reported (null: nowhere).
    void attach(rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native);
    // Ends the thread that times the playbacks (before the runtime goes).
    void shutdown();

    HRESULT Play(HSTRING path, std::int32_t repeatCount, std::int32_t x, std::int32_t y, std::int32_t width,
                 std::int32_t height, std::int32_t volume, bool *accepted) override;
    HRESULT PlayImage(HSTRING path, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      bool *accepted) override;
    HRESULT Stop(bool *stopped) override;
    HRESULT Pause(bool *paused) override;
    HRESULT Resume(bool *resumed) override;
    HRESULT GetStatus(std::int32_t *status) override;
    HRESULT GetVolume(std::int32_t *volume) override;
    HRESULT GetPosition(std::int32_t *position) override;
    HRESULT Resize(std::int32_t width, std::int32_t height) override;
    HRESULT SetVolume(std::int32_t volume) override;

private:
    using Clock = std::chrono::steady_clock;
    void log(const std::string &line);
    void run();
    std::int32_t elapsedMs(Clock::time_point now) const;

    const std::chrono::milliseconds defaultLength_;
    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    std::FILE *log_ = nullptr;
    rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native_;
    std::int32_t status_ = 0; // 0 stopped, 1 playing, 2 paused
    std::int32_t volume_ = 256;
    std::chrono::milliseconds total_{0}; // 0: until stopped
    std::chrono::milliseconds playedBefore_{0};
    Clock::time_point resumedAt_{};
    bool quit_ = false;
    std::thread thread_;
};

} // namespace frontend
