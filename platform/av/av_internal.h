// What the FFmpeg decoders share: the demuxer over our own I/O context, the time limit, and FFmpeg's error text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <memory>
#include <string>

#include "platform/av/av_decoder.h"

namespace av::detail {

std::string errorText(int code);

// The containers each reader accepts (FFmpeg's demuxer names).
constexpr const char *kAudioContainers = "mov,aac,mp3,wav";
constexpr const char *kVideoContainers = "mov";

// Where the I/O context reads from, and until when it may.
struct Source {
    std::FILE *file = nullptr;
    const uint8_t *data = nullptr;
    int64_t size = 0;
    int64_t position = 0;
    Limits limits;

    bool pastDeadline() const;
};

// An opened container: the format context over a Source, with its stream information read.
class Demuxer {
public:
    ~Demuxer();
    Demuxer(const Demuxer &) = delete;
    Demuxer &operator=(const Demuxer &) = delete;

    static std::unique_ptr<Demuxer> open(const Input &input, const char *containers, const Limits &limits,
                                         std::string *error);

    AVFormatContext *context() const { return format_; }
    const char *containerName() const { return format_->iformat != nullptr ? format_->iformat->name : ""; }
    void setLimits(const Limits &limits) { source_.limits = limits; }
    bool pastDeadline() const { return source_.pastDeadline(); }

private:
    Demuxer() = default;
    Source source_;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
};

// A decoder for one stream of a demuxer; null with a message when there is none for its codec or it fails to open.
AVCodecContext *openDecoder(const AVStream *stream, int threads, std::string *error);

// What every stream decoder keeps: the demuxer, the one stream it decodes and its decoder, and where the decode
// loop stands.
struct StreamState {
    std::unique_ptr<Demuxer> demuxer;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    int64_t origin = 0;    // the stream's first time stamp, in its time base
    bool draining = false; // the demuxer is done; the decoder gives back what it holds
    bool ended = false;
    bool broken = false;
    int refusedInARow = 0;

    StreamState() = default;
    StreamState(const StreamState &) = delete;
    StreamState &operator=(const StreamState &) = delete;
    ~StreamState();
};

// Opens the container and picks its best stream of `type`, the others discarded so the demuxer does not hand
// them out; the stream, or null with a message (`kind` names the stream in it: "audio", "video").
AVStream *openStream(StreamState &s, const Input &input, const char *containers, const Limits &limits, AVMediaType type,
                     const char *kind, std::string *error);

// Opens the decoder of the stream openStream picked, with the packet and frame it works with, and notes where the
// stream's time starts; false with a message.
bool startDecoder(StreamState &s, const AVStream *stream, int threads, std::string *error);

// What a decode loop does when receiving a frame gave `received`, neither a frame nor the decoder's end (the loop
// then asks the decoder again): a decoder that asks for input gets the demuxer's next packet of the stream, or, at
// the demuxer's end, starts draining; any other answer is a failure. A damaged packet is skipped unless more than
// kMaxRefusedPackets come in a row. Empty when the loop goes on, else the failure's text (`units` names what the
// stream holds: "frames", "pictures").
std::string feedDecoder(StreamState &s, int received, const char *units);

// The stream's length in seconds from the container (the stream's own, else the file's); negative when unknown.
double containerLengthSeconds(const AVFormatContext *format, const AVStream *stream);

} // namespace av::detail
