// The reference front end's video player: playbacks timed by their movie header (or a set length), ended from the
// player's own thread with qorVideoNativeInterface::VideoStopped.
#include "frontend/video_player.h"

#include <vector>

#include "frontend/file_reader.h"
#include "platform/mf/media_headers.h"
#include "platform/text/utf8.h"

namespace frontend {

namespace {

std::string narrow(HSTRING text) {
    uint32_t length = 0;
    const char16_t *raw = WindowsGetStringRawBuffer(text, &length);
    std::string out;
    qor::text::utf16ToUtf8(std::u16string_view(raw, length), qor::text::OnInvalid::Replace, out);
    // The runtime's native paths may separate their parts with '\\', as the platform's do.
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace

VideoPlayer::VideoPlayer(std::chrono::milliseconds length, const std::string &logPath) : defaultLength_(length) {
    if (!logPath.empty())
        log_ = std::fopen(logPath.c_str(), "w");
    thread_ = std::thread([this] { run(); });
}

VideoPlayer::~VideoPlayer() {
    shutdown();
    if (log_ != nullptr)
        std::fclose(log_);
}

void VideoPlayer::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        native_ = nullptr;
        wake_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void VideoPlayer::attach(rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native) {
    std::lock_guard<std::mutex> lock(mutex_);
    native_ = std::move(native);
}

void VideoPlayer::log(const std::string &line) {
    if (log_ == nullptr)
        return;
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
}

std::int32_t VideoPlayer::elapsedMs(Clock::time_point now) const {
    auto played = playedBefore_;
    if (status_ == 1)
        played += std::chrono::duration_cast<std::chrono::milliseconds>(now - resumedAt_);
    return static_cast<std::int32_t>(played.count());
}

void VideoPlayer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (status_ != 1 || total_.count() == 0) {
            wake_.wait(lock);
            continue;
        }
        const auto end = resumedAt_ + (total_ - playedBefore_);
        if (Clock::now() < end) {
            wake_.wait_until(lock, end);
            continue;
        }
        status_ = 0;
        playedBefore_ = std::chrono::milliseconds(0);
        log("VideoStopped");
        rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native = native_;
        lock.unlock();
        if (native)
            native->VideoStopped();
        lock.lock();
    }
}

HRESULT VideoPlayer::Play(HSTRING path, std::int32_t repeatCount, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, std::int32_t volume, bool *accepted) {
    if (accepted == nullptr)
        return E_POINTER;
    const std::string file = narrow(path);
    // The movie header lies within the file's first bytes; a video is not read whole.
    std::vector<uint8_t> start;
    std::string why = "no file named";
    *accepted = !file.empty() && readFileStart(file, mf_headers::kMaxProbeBytes, &start, &why);
    double seconds = 0;
    std::chrono::milliseconds length = defaultLength_;
    if (*accepted && mf_headers::probe(start.data(), start.size(), &seconds) == mf_headers::Kind::Mp4 && seconds > 0)
        length = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
    start = {};
    std::lock_guard<std::mutex> lock(mutex_);
    log("Play " + file + " " + std::to_string(repeatCount) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(width) + "x" + std::to_string(height) + " volume " + std::to_string(volume) + " -> " +
        (*accepted ? "accepted" : "refused (" + why + ")"));
    if (!*accepted)
        return S_OK;
    volume_ = volume;
    total_ = repeatCount > 0 ? length * repeatCount : std::chrono::milliseconds(0);
    playedBefore_ = std::chrono::milliseconds(0);
    resumedAt_ = Clock::now();
    status_ = 1;
    wake_.notify_all();
    return S_OK;
}

HRESULT VideoPlayer::PlayImage(HSTRING path, std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool *accepted) {
    if (accepted == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    log("PlayImage " + narrow(path) + " -> refused");
    *accepted = false;
    return S_OK;
}

HRESULT VideoPlayer::Stop(bool *stopped) {
    if (stopped == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *stopped = status_ == 1 || status_ == 2;
    status_ = 0;
    playedBefore_ = std::chrono::milliseconds(0);
    log(std::string("Stop -> ") + (*stopped ? "stopped" : "nothing"));
    wake_.notify_all();
    return S_OK;
}

HRESULT VideoPlayer::Pause(bool *paused) {
    if (paused == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *paused = status_ == 1;
    if (*paused) {
        playedBefore_ = std::chrono::milliseconds(elapsedMs(Clock::now()));
        status_ = 2;
    }
    log(std::string("Pause -> ") + (*paused ? "paused" : "nothing"));
    wake_.notify_all();
    return S_OK;
}

HRESULT VideoPlayer::Resume(bool *resumed) {
    if (resumed == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *resumed = status_ == 2;
    if (*resumed) {
        resumedAt_ = Clock::now();
        status_ = 1;
    }
    log(std::string("Resume -> ") + (*resumed ? "resumed" : "nothing"));
    wake_.notify_all();
    return S_OK;
}

HRESULT VideoPlayer::GetStatus(std::int32_t *status) {
    if (status == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *status = status_;
    return S_OK;
}

HRESULT VideoPlayer::GetVolume(std::int32_t *volume) {
    if (volume == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *volume = volume_;
    return S_OK;
}

HRESULT VideoPlayer::GetPosition(std::int32_t *position) {
    if (position == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *position = status_ == 0 ? 0 : elapsedMs(Clock::now());
    return S_OK;
}

HRESULT VideoPlayer::Resize(std::int32_t width, std::int32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    log("Resize " + std::to_string(width) + "x" + std::to_string(height));
    return S_OK;
}

HRESULT VideoPlayer::SetVolume(std::int32_t volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
    log("SetVolume " + std::to_string(volume));
    return S_OK;
}

} // namespace frontend
