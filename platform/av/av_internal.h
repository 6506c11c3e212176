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

// What a decode loop does when the decoder asks for input (the loop then asks the decoder again): the demuxer's
// next packet of `stream` goes to the decoder, or, at the demuxer's end, the decoder starts draining. A damaged
// packet is skipped unless more than kMaxRefusedPackets come in a row. Empty on success, else the failure's text
// (`units` names what the stream holds: "frames", "pictures").
std::string feedDecoder(Demuxer &demuxer, AVCodecContext *codec, AVPacket *packet, int stream, bool *draining,
                        int *refusedInARow, const char *units);

// The stream's length in seconds from the container (the stream's own, else the file's); negative when unknown.
double containerLengthSeconds(const AVFormatContext *format, const AVStream *stream);

} // namespace av::detail
