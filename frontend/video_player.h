// The front end's video player, as qor-run registers it: it demuxes and decodes a video file with FFmpeg and plays
// its pictures and its sound on one clock. Each picture is scaled into the play's rectangle keeping its shape (black
// bars round it) and laid over the application's last presented frame, and the player presents such a frame for
// every picture, so the frame log (qor-run --frames) holds them; the sound goes into the host's audio sink at the
// play's volume. It answers the runtime's questions as a player would, plays a file its repeat count of times (0:
// until stopped) and tells the runtime through qorVideoNativeInterface when a playback has ended by itself, also
// when the file breaks part-way. It can log every call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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
    // `length` bounds one play of a file whose container gives no length; calls go to the log file when one is
    // named.
    VideoPlayer(std::chrono::milliseconds length, const std::string &logPath);
    ~VideoPlayer() override;

    // Where the ends of playbacks are reported (null: nowhere).
    void attach(rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native);
    // The panel whose frames the pictures are laid over (its stand-in id; 0: pictures are decoded but shown nowhere)
    // and its size, for a panel the application has not presented on yet. Set before the first play.
    void setScreen(std::uint64_t panel, std::int32_t width, std::int32_t height);
    // Where a playback that breaks, or a file that cannot be played ("video FILE: not a regular file"), is reported
    // in words (the front end's log).
    void setReport(std::function<void(const std::string &)> report);
    // Ends the thread that plays (before the runtime goes).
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

    struct Decoding; // one play of a file: its decoders and how far they are
    struct Screen;   // the picture laid over the panel's frames, shared with the panel's overlay

private:
    using Clock = std::chrono::steady_clock;
    struct Rect {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };
    // The panel the pictures show on and its size.
    struct Target {
        std::uint64_t panel = 0;
        std::int32_t width = 0, height = 0;
    };
    void log(const std::string &line);
    void run();
    std::int64_t playedMs(Clock::time_point now) const;
    // On the player's thread, unlocked: shows the picture the decoder holds; takes the picture off the panel.
    void showPicture(Decoding &decoding, const Target &target);
    void endShowing(const Target &target);

    const std::chrono::milliseconds defaultLength_;
    const std::shared_ptr<Screen> screen_;
    std::mutex mutex_; // guards everything below; taken before the screen's lock, never while holding it
    std::condition_variable wake_;
    std::FILE *log_ = nullptr;
    std::function<void(const std::string &)> report_;
    rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native_;
    std::uint64_t panel_ = 0;
    std::int32_t panelWidth_ = 0, panelHeight_ = 0;
    std::int32_t status_ = 0; // 0 stopped, 1 playing, 2 paused
    std::int32_t volume_ = 256;
    std::uint64_t generation_ = 0;         // moves on with every play and stop
    std::unique_ptr<Decoding> handedOver_; // a new play's decoders, for the thread to take
    std::string path_;
    std::int32_t repeatCount_ = 1;    // plays still to go (0: until stopped)
    std::int64_t playedBeforeMs_ = 0; // played up to the last pause or resume, over every repeat
    std::int64_t cutAtMs_ = -1;       // where the last play or stop cut the playback before it off (-1: none)
    std::int64_t breakAtMs_ = -1;     // where a pause the player's thread has not come to yet was (-1: none)
    Clock::time_point resumedAt_{};
    bool quit_ = false;
    std::thread thread_;
};

} // namespace frontend
