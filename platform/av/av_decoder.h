// Demuxing and decoding of compressed media with FFmpeg, for the Media Engine stand-in and the host's video player:
// bytes in memory or a file in; interleaved float PCM at the rate and channel count the caller asks for, and video
// pictures scaled into 32-bit BGRA, out. Every reader goes through an I/O context of our own over the bytes or the
// file: a container can open nothing else (no nested files, no network), only the containers and codecs listed
// here are accepted, and a deadline bounds the work of one call. Failures are values (a status and a message); no
// exception leaves these classes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace av {

// Where the bytes come from. Bytes in memory are not copied: they must outlive the decoder reading them.
struct Input {
    std::string path;
    const uint8_t *data = nullptr;
    size_t size = 0;

    static Input file(std::string path) { return Input{std::move(path), nullptr, 0}; }
    static Input bytes(const uint8_t *data, size_t size) { return Input{{}, data, size}; }
};

struct Limits {
    // Work past this point fails the call with Status::Error ("time limit"); the default is no limit.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

enum class Status {
    Ok,    // something was produced
    End,   // the stream has ended; nothing more comes
    Error, // the stream broke (unreadable, undecodable, or the time limit): nothing more comes
};

// Packets a decoder may refuse in a row before the stream counts as broken (a single damaged frame is skipped).
constexpr int kMaxRefusedPackets = 8;
// A stream whose data ends more than this before the length its container gives was cut off: it breaks there.
constexpr double kShortfallSeconds = 0.1;
// The highest source sample rate a decoder converts: a header that claims more (a damaged or hostile one) would
// make the resampler spend seconds and gigabytes on its filter, so such a stream is refused.
constexpr int kMaxSourceRate = 768000;

// The first audio stream of a file, decoded and converted to interleaved float frames at the output rate and
// channel count (one mono source channel goes to every output channel at full level).
class AudioDecoder {
public:
    struct Output {
        uint32_t rate = 48000;
        uint16_t channels = 2; // 1 or 2
    };

    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // Null with a message when the input is no media this accepts (no audio stream, or one it cannot decode).
    static std::unique_ptr<AudioDecoder> open(const Input &input, Output output, std::string *error,
                                              const Limits &limits = {}) noexcept;

    // The stream's length in seconds: the sample table's for MP4 and 3GPP, the header's for WAV, and for streams of
    // bare frames (ADTS, MP3) their frames counted, less the encoder's delay and padding that the decoder drops.
    // Negative when it is not known.
    double lengthSeconds() const noexcept { return length_; }
    Output output() const noexcept { return output_; }
    // The decoder's name and the source's own rate and channel count, for messages.
    std::string describe() const;

    // Appends up to maxFrames frames (Ok with at least one), or says that the stream has ended or broke (a file cut
    // off short of its container's length breaks where its data stops).
    Status read(std::vector<float> *out, size_t maxFrames) noexcept;
    // The next read starts at output frame `frame`: the demuxer seeks to the frame at or before it, and the samples
    // decoded before it are dropped. False (Error on the next read) when the source cannot seek.
    bool seek(int64_t frame) noexcept;
    // Why the last failure happened.
    const std::string &error() const noexcept { return error_; }
    void setLimits(const Limits &limits) noexcept;

    struct State;

private:
    AudioDecoder() = default;
    std::unique_ptr<State> s_;
    Output output_;
    double length_ = -1;
    std::string error_;
};

// The first video stream of a file, decoded picture by picture in presentation order.
class VideoDecoder {
public:
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // `threads`: the decoder's threads (0: as many as the machine has).
    static std::unique_ptr<VideoDecoder> open(const Input &input, int threads, std::string *error,
                                              const Limits &limits = {}) noexcept;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // The picture's shape on screen: its size stretched by the sample aspect ratio.
    double displayAspect() const noexcept { return aspect_; }
    // Pictures per second (from the stream's rate, else its timing), 0 when not known.
    double frameRate() const noexcept { return rate_; }
    // The file's length in seconds; negative when the container does not say.
    double lengthSeconds() const noexcept { return length_; }
    std::string describe() const;

    // The next picture (Ok), the end, or a broken stream (also a file cut off short of its container's length, where
    // its pictures stop). The picture stays valid until the next read.
    Status read() noexcept;
    const AVFrame *frame() const noexcept;
    // The picture's time in seconds from the stream's start.
    double frameSeconds() const noexcept { return frameSeconds_; }
    const std::string &error() const noexcept { return error_; }
    void setLimits(const Limits &limits) noexcept;

    struct State;

private:
    VideoDecoder() = default;
    std::unique_ptr<State> s_;
    int width_ = 0, height_ = 0;
    double aspect_ = 1, rate_ = 0, length_ = -1, frameSeconds_ = 0;
    std::string error_;
};

// Decoded float samples times `gain` as 16-bit PCM: rounded to the nearest value (ties to even, as lrint rounds) and
// saturated; a NaN gives -32768.
void toPcm16(const float *in, size_t count, float gain, int16_t *out) noexcept;

// Scales a decoded picture, or a part of it, into 32-bit BGRA pixels (opaque) with a bilinear filter.
class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler &) = delete;
    PictureScaler &operator=(const PictureScaler &) = delete;

    // The source columns [srcX, srcX + srcWidth) and rows [srcY, srcY + srcHeight) of the picture (clamped to it; a
    // chroma-subsampled picture is cut at an even column and row) into a dstWidth x dstHeight block whose first row
    // starts at `dst`, rows `dstStride` bytes apart. False when a size is 0 or the picture's format is unknown.
    bool scale(const AVFrame *picture, int srcX, int srcY, int srcWidth, int srcHeight, uint8_t *dst, int dstStride,
               int dstWidth, int dstHeight) noexcept;

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace av
