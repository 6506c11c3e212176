// The reference front end's video player: each play opens the file with the FFmpeg wrapper on the caller's thread
// (a file it cannot open is refused) and hands the decoders to the player's thread, which moves the play on by the
// clock: it writes the sound up to the clock into the audio sink and shows each picture once its time has come, laid
// over the panel's frames, then ends or repeats the play when both streams are done, and reports the end with
// qorVideoNativeInterface::VideoStopped.
#include "frontend/video_player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "frontend/file_reader.h"
#include "platform/audio_sink/audio_sink.h"
#include "platform/av/av_decoder.h"
#include "platform/d3d11/host.h"
#include "platform/rt/thread_name.h"
#include "platform/text/utf8.h"

namespace frontend {

namespace {

// The sound goes into the sink at its own timeline's format.
constexpr av::AudioDecoder::Output kSoundFormat{audio_sink::kRate, audio_sink::kChannels};
constexpr size_t kSoundChunkFrames = 4096;
// How often a playing thread wakes at the longest, to write sound.
constexpr auto kTick = std::chrono::milliseconds(10);
// A picture is scaled only up to this many pixels (a larger rectangle shows black).
constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;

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

// What the overlay draws, shared with the host's overlay of the panel (which may run on a presenting thread while
// the player goes).
struct VideoPlayer::Screen {
    std::mutex mutex; // guards the rest
    Rect fitted;
    std::vector<std::uint8_t> picture; // fitted.width x fitted.height BGRA
    Rect rect;                         // the black round the picture
    bool showing = false;              // the overlay is on the panel

    void draw(d3d11host::Frame &frame) {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t w = frame.width, h = frame.height;
        if (frame.bgra.size() < static_cast<size_t>(w * h * 4))
            return;
        auto clip = [](int64_t from, int64_t size, int64_t limit, int64_t *lo, int64_t *hi) {
            *lo = std::clamp<int64_t>(from, 0, limit);
            *hi = std::clamp<int64_t>(from + size, 0, limit);
        };
        const auto black = [&](int64_t y, int64_t from, int64_t to) {
            uint8_t *p = frame.bgra.data() + (y * w + from) * 4;
            for (int64_t x = from; x < to; ++x, p += 4) {
                p[0] = p[1] = p[2] = 0;
                p[3] = 0xFF;
            }
        };
        int64_t x0, x1, y0, y1;
        clip(rect.x, rect.width, w, &x0, &x1);
        clip(rect.y, rect.height, h, &y0, &y1);
        // The picture's columns and rows on the frame (none when there is no picture); black round them.
        int64_t px0 = x0, px1 = x0, py0 = y0, py1 = y0;
        if (!picture.empty()) {
            clip(fitted.x, fitted.width, w, &px0, &px1);
            clip(fitted.y, fitted.height, h, &py0, &py1);
        }
        for (int64_t y = y0; y < y1; ++y) {
            if (y < py0 || y >= py1 || px1 <= px0) {
                black(y, x0, x1);
                continue;
            }
            black(y, x0, std::clamp(px0, x0, x1));
            const uint8_t *from = picture.data() + ((y - fitted.y) * fitted.width + (px0 - fitted.x)) * 4;
            std::copy(from, from + (px1 - px0) * 4, frame.bgra.data() + (y * w + px0) * 4);
            black(y, std::clamp(px1, x0, x1), x1);
        }
        // Rows of the picture outside the rectangle (a picture never reaches past it, but keep to what it has).
        for (int64_t y = py0; y < py1 && px1 > px0; ++y) {
            if (y >= y0 && y < y1)
                continue;
            const uint8_t *from = picture.data() + ((y - fitted.y) * fitted.width + (px0 - fitted.x)) * 4;
            std::copy(from, from + (px1 - px0) * 4, frame.bgra.data() + (y * w + px0) * 4);
        }
    }
};

struct VideoPlayer::Decoding {
    std::unique_ptr<av::VideoDecoder> video;
    std::unique_ptr<av::AudioDecoder> audio; // null: the file has no sound this plays
    av::PictureScaler scaler;
    int sink = 0;
    double length = -1;       // the container's, in seconds
    bool havePicture = false; // the video decoder holds the next picture, not shown yet
    bool videoDone = false, audioDone = false;
    double picturesEnd = 0;          // where the last picture shown ends, in seconds
    int64_t soundWritten = 0;        // frames
    std::vector<float> sound;        // decoded, written from soundAt on
    std::vector<std::uint8_t> spare; // the picture before last's pixels, scaled over again for the next
    size_t soundAt = 0;
    std::string error;

    ~Decoding() {
        if (sink != 0)
            audio_sink::closeSource(sink);
    }

    static std::unique_ptr<Decoding> open(const std::string &path, std::string *error) {
        auto d = std::make_unique<Decoding>();
        d->video = av::VideoDecoder::open(av::Input::file(path), 1, error);
        if (!d->video)
            return nullptr;
        std::string noSound;
        d->audio = av::AudioDecoder::open(av::Input::file(path), kSoundFormat, &noSound);
        d->audioDone = !d->audio;
        // The play's clock says how much sound is due, so its frames run on from each other however late this
        // thread writes them; the sound breaks off where the play pauses.
        if (d->audio)
            d->sink =
                audio_sink::openSource(kSoundFormat.rate, kSoundFormat.channels, audio_sink::Placement::Continuous);
        d->length = d->video->lengthSeconds();
        return d;
    }

    // A repeat of the same file: its sound runs on in the play before's source, straight after that play's.
    void followOn(Decoding &before) {
        if (sink == 0 || before.sink == 0)
            return;
        audio_sink::closeSource(sink);
        sink = before.sink;
        before.sink = 0;
    }

    // The sound is written up to `seconds` of the play and breaks off there (for a pause).
    bool breakSound(double seconds, double volume) {
        const bool ok = writeSound(seconds, volume);
        if (sink != 0)
            audio_sink::endSpan(sink);
        return ok;
    }

    // Where the next picture is due, in seconds of the play (infinite when none is waiting).
    double nextPictureAt() const {
        return havePicture ? video->frameSeconds() : std::numeric_limits<double>::infinity();
    }

    // Writes the sound up to `seconds` of the play at `volume` (0 .. 1); false when the stream broke.
    bool writeSound(double seconds, double volume) {
        if (audioDone)
            return true;
        const int64_t target = static_cast<int64_t>(seconds * kSoundFormat.rate);
        std::vector<int16_t> out;
        while (soundWritten < target) {
            const size_t channels = kSoundFormat.channels;
            if (soundAt * channels >= sound.size()) {
                sound.clear();
                soundAt = 0;
                const av::Status status = audio->read(&sound, kSoundChunkFrames);
                if (status == av::Status::End) {
                    audioDone = true;
                    return true;
                }
                if (status == av::Status::Error) {
                    error = audio->error();
                    return false;
                }
            }
            const size_t ready = sound.size() / channels - soundAt;
            const size_t take = static_cast<size_t>(std::min<int64_t>(target - soundWritten, ready));
            out.resize(take * channels);
            av::toPcm16(sound.data() + soundAt * channels, out.size(), static_cast<float>(volume * 32768.0),
                        out.data());
            audio_sink::write(sink, out.data(), take);
            soundAt += take;
            soundWritten += static_cast<int64_t>(take);
        }
        return true;
    }

    // Reads ahead to the next picture when none waits; false when the stream broke.
    bool nextPicture() {
        if (havePicture || videoDone)
            return true;
        const av::Status status = video->read();
        if (status == av::Status::Ok) {
            havePicture = true;
        } else if (status == av::Status::End) {
            videoDone = true;
        } else {
            error = video->error();
            return false;
        }
        return true;
    }

    // Both streams are done and the clock has passed them.
    bool finished(double seconds) const {
        const double soundEnd = static_cast<double>(soundWritten) / kSoundFormat.rate;
        return videoDone && audioDone && seconds >= std::max(picturesEnd, soundEnd);
    }
};

VideoPlayer::VideoPlayer(std::chrono::milliseconds length, const std::string &logPath)
    : defaultLength_(length), screen_(std::make_shared<Screen>()) {
    if (!logPath.empty())
        log_ = std::fopen(logPath.c_str(), "w");
    thread_ = platformStartNamedThread("qorVideoPlayer", [this] { run(); });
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

void VideoPlayer::setScreen(std::uint64_t panel, std::int32_t width, std::int32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    panel_ = panel;
    panelWidth_ = width;
    panelHeight_ = height;
}

void VideoPlayer::setReport(std::function<void(const std::string &)> report) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = std::move(report);
}

void VideoPlayer::log(const std::string &line) {
    if (log_ == nullptr)
        return;
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
}

std::int64_t VideoPlayer::playedMs(Clock::time_point now) const {
    std::int64_t played = playedBeforeMs_;
    if (status_ == 1)
        played += std::chrono::duration_cast<std::chrono::milliseconds>(now - resumedAt_).count();
    return played;
}

void VideoPlayer::showPicture(Decoding &decoding, const Target &target) {
    const std::uint64_t panel = target.panel;
    const AVFrame *picture = decoding.video->frame();
    decoding.picturesEnd =
        decoding.video->frameSeconds() + (decoding.video->frameRate() > 0 ? 1.0 / decoding.video->frameRate() : 0.0);
    decoding.havePicture = false;
    if (panel == 0 || picture == nullptr)
        return;
    Rect rect;
    {
        std::lock_guard<std::mutex> lock(screen_->mutex);
        rect = screen_->rect;
    }
    // The picture's shape inside the rectangle, centred, as a media element that stretches uniformly shows it.
    Rect fitted;
    const double aspect = decoding.video->displayAspect();
    if (rect.width > 0 && rect.height > 0 && aspect > 0) {
        if (static_cast<double>(rect.width) / rect.height > aspect) {
            fitted.height = rect.height;
            fitted.width = std::max(1, static_cast<std::int32_t>(std::lround(rect.height * aspect)));
        } else {
            fitted.width = rect.width;
            fitted.height = std::max(1, static_cast<std::int32_t>(std::lround(rect.width / aspect)));
        }
        fitted.x = rect.x + (rect.width - fitted.width) / 2;
        fitted.y = rect.y + (rect.height - fitted.height) / 2;
    }
    // Every pixel is scaled over, so the buffer before last serves as it is.
    std::vector<std::uint8_t> pixels = std::move(decoding.spare);
    if (fitted.width > 0 && static_cast<int64_t>(fitted.width) * fitted.height <= kMaxPicturePixels) {
        pixels.resize(static_cast<size_t>(fitted.width) * static_cast<size_t>(fitted.height) * 4);
        if (!decoding.scaler.scale(picture, 0, 0, decoding.video->width(), decoding.video->height(), pixels.data(),
                                   fitted.width * 4, fitted.width, fitted.height))
            pixels.clear();
    } else {
        pixels.clear();
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(screen_->mutex);
        screen_->fitted = fitted;
        std::swap(screen_->picture, pixels);
        first = !screen_->showing;
        screen_->showing = true;
    }
    decoding.spare = std::move(pixels);
    if (first) {
        std::shared_ptr<Screen> screen = screen_;
        d3d11host::setOverlay(panel, [screen](d3d11host::Frame &frame) { screen->draw(frame); });
    }
    d3d11host::presentAgain(panel, static_cast<UINT>(std::max(target.width, 0)),
                            static_cast<UINT>(std::max(target.height, 0)));
}

void VideoPlayer::endShowing(const Target &target) {
    const std::uint64_t panel = target.panel;
    bool was = false;
    {
        std::lock_guard<std::mutex> lock(screen_->mutex);
        was = screen_->showing;
        screen_->showing = false;
        screen_->picture.clear();
    }
    if (!was || panel == 0)
        return;
    // The picture goes, and the application's frame shows as it drew it.
    d3d11host::setOverlay(panel, nullptr);
    d3d11host::presentAgain(panel, static_cast<UINT>(std::max(target.width, 0)),
                            static_cast<UINT>(std::max(target.height, 0)));
}

void VideoPlayer::run() {
    std::unique_ptr<Decoding> current;
    std::uint64_t generation = 0;
    std::int64_t passStartMs = 0; // the played time at which this play of the file began
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ended = [&](const std::string &why) {
        // Under the lock: the playback is over; the report goes out unlocked.
        status_ = 0;
        playedBeforeMs_ = 0;
        if (!why.empty()) {
            log("VideoError " + why);
            if (report_)
                report_("video " + path_ + " broke: " + why);
        }
        log("VideoStopped");
        rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals> native = native_;
        const Target panel{panel_, panelWidth_, panelHeight_};
        std::unique_ptr<Decoding> done = std::move(current);
        lock.unlock();
        done.reset();
        endShowing(panel);
        if (native)
            native->VideoStopped();
        lock.lock();
    };
    while (!quit_) {
        if (generation != generation_) {
            // A play or a stop came: the play before it goes.
            generation = generation_;
            std::unique_ptr<Decoding> old = std::move(current);
            current = std::move(handedOver_);
            // The play before sounded up to where it was cut off, however late this thread comes to it.
            const double cutAt = static_cast<double>(cutAtMs_ - passStartMs) / 1000.0;
            const bool cut = cutAtMs_ >= 0;
            cutAtMs_ = -1;
            breakAtMs_ = -1;
            const double volume = std::clamp(volume_, 0, 256) / 256.0;
            passStartMs = 0;
            const Target panel{panel_, panelWidth_, panelHeight_};
            const bool stopped = !current;
            lock.unlock();
            if (old && cut)
                old->writeSound(cutAt, volume);
            old.reset();
            if (stopped)
                endShowing(panel);
            lock.lock();
            continue;
        }
        if (current && breakAtMs_ >= 0) {
            // A pause: the sound up to it is heard, then it breaks off until the play resumes (also when it
            // resumed before this thread came to it).
            const double seconds = static_cast<double>(breakAtMs_ - passStartMs) / 1000.0;
            breakAtMs_ = -1;
            const double volume = std::clamp(volume_, 0, 256) / 256.0;
            lock.unlock();
            const bool ok = current->breakSound(seconds, volume);
            lock.lock();
            if (!ok && generation == generation_ && !quit_)
                ended(current->error.empty() ? std::string("the stream broke") : current->error);
            continue;
        }
        if (!current || status_ != 1) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        const std::int64_t played = playedMs(now);
        const double seconds = static_cast<double>(played - passStartMs) / 1000.0;
        const double volume = std::clamp(volume_, 0, 256) / 256.0;
        const Target panel{panel_, panelWidth_, panelHeight_};
        lock.unlock();
        Decoding &d = *current;
        bool ok = d.writeSound(seconds, volume) && d.nextPicture();
        while (ok && d.nextPictureAt() <= seconds) {
            showPicture(d, panel);
            ok = d.nextPicture();
        }
        // A file whose container gives no length plays for the set length at most.
        const bool capped = d.length < 0 && seconds * 1000.0 >= static_cast<double>(defaultLength_.count());
        const bool finished = d.finished(seconds) || capped;
        const double nextAt = d.nextPictureAt();
        lock.lock();
        if (generation != generation_ || quit_)
            continue;
        if (!ok) {
            ended(d.error.empty() ? std::string("the stream broke") : d.error);
            continue;
        }
        if (finished) {
            if (repeatCount_ == 1) {
                ended({});
                continue;
            }
            if (repeatCount_ > 1)
                --repeatCount_;
            // The next play of the file, from its start.
            const std::string path = path_;
            lock.unlock();
            std::string error;
            std::unique_ptr<Decoding> next = Decoding::open(path, &error);
            lock.lock();
            if (generation != generation_ || quit_)
                continue;
            if (!next) {
                ended(error);
                continue;
            }
            std::unique_ptr<Decoding> old = std::move(current);
            current = std::move(next);
            current->followOn(*old);
            passStartMs = played;
            lock.unlock();
            old.reset();
            lock.lock();
            continue;
        }
        auto wait = kTick;
        if (std::isfinite(nextAt) && nextAt > seconds)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::duration<double>(nextAt - seconds)) +
                                      std::chrono::milliseconds(1));
        wake_.wait_until(lock, now + wait);
    }
    std::unique_ptr<Decoding> done = std::move(current);
    std::unique_ptr<Decoding> waiting = std::move(handedOver_);
    const Target panel{panel_, panelWidth_, panelHeight_};
    lock.unlock();
    done.reset();
    waiting.reset();
    endShowing(panel);
}

HRESULT VideoPlayer::Play(HSTRING path, std::int32_t repeatCount, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, std::int32_t volume, bool *accepted) {
    if (accepted == nullptr)
        return E_POINTER;
    const std::string file = narrow(path);
    // Only a regular file is opened (a pipe or a device could keep the demuxer waiting); its first bytes say so.
    std::vector<uint8_t> start;
    std::string why = "no file named";
    std::unique_ptr<Decoding> decoding;
    if (!file.empty() && readFileStart(file, 16, &start, &why)) {
        try {
            decoding = Decoding::open(file, &why);
        } catch (const std::bad_alloc &) {
            why = "out of memory";
        }
    }
    *accepted = decoding != nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    log("Play " + file + " " + std::to_string(repeatCount) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(width) + "x" + std::to_string(height) + " volume " + std::to_string(volume) + " -> " +
        (*accepted ? "accepted" : "refused (" + why + ")"));
    if (!*accepted) {
        if (report_ && !file.empty())
            report_("video " + file + ": " + why);
        return S_OK;
    }
    {
        std::lock_guard<std::mutex> screen(screen_->mutex);
        // Width and height 0: the whole panel.
        screen_->rect = {x, y, width > 0 ? width : panelWidth_, height > 0 ? height : panelHeight_};
    }
    cutAtMs_ = status_ == 1 || status_ == 2 ? playedMs(Clock::now()) : -1;
    volume_ = volume;
    path_ = file;
    repeatCount_ = std::max(repeatCount, 0);
    handedOver_ = std::move(decoding);
    ++generation_;
    playedBeforeMs_ = 0;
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
    std::unique_ptr<Decoding> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    *stopped = status_ == 1 || status_ == 2;
    if (*stopped) {
        cutAtMs_ = playedMs(Clock::now());
        status_ = 0;
        playedBeforeMs_ = 0;
        dropped = std::move(handedOver_);
        ++generation_;
    }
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
        playedBeforeMs_ = playedMs(Clock::now());
        breakAtMs_ = playedBeforeMs_;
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
    *position = status_ == 0 ? 0
                             : static_cast<std::int32_t>(
                                   std::min<std::int64_t>(playedMs(Clock::now()), std::numeric_limits<int32_t>::max()));
    return S_OK;
}

HRESULT VideoPlayer::Resize(std::int32_t width, std::int32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    log("Resize " + std::to_string(width) + "x" + std::to_string(height));
    // The rectangle takes the new size from the next picture on.
    std::lock_guard<std::mutex> screen(screen_->mutex);
    screen_->rect.width = width;
    screen_->rect.height = height;
    return S_OK;
}

HRESULT VideoPlayer::SetVolume(std::int32_t volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
    log("SetVolume " + std::to_string(volume));
    return S_OK;
}

} // namespace frontend
