// The audio decoder: the first audio stream of a container decoded with libavcodec and converted by libswresample
// to interleaved float frames at the caller's rate and channel count; exact lengths for streams of bare frames; and
// seeking to a frame (the demuxer's nearest, then the samples before the target dropped).
extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/av/av_internal.h"

namespace av {

using detail::Demuxer;
using detail::errorText;

struct AudioDecoder::State : detail::StreamState {
    SwrContext *resampler = nullptr;
    // The resampler's input as it was set up; a decoder that changes its output sets it up again.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout{};
    bool flushed = false;       // the resampler is drained too
    bool countedLength = false; // the length was counted from the frames there are
    // After a seek: the output frame the next read must start at, found from the first decoded picture's time.
    bool seeking = false;
    int64_t target = 0;
    int64_t dropLeft = 0; // output frames still to drop before the target
    int64_t produced = 0; // the output frame the next read starts at
    // Converted frames not yet taken: the samples from convertedAt on.
    std::vector<float> converted;
    size_t convertedAt = 0;
    std::vector<float> block; // the resampler's output, kept from frame to frame

    ~State() {
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
    }
};

namespace {

// Frames the resampler gives for `in` input frames, with what it holds, at most.
int outputRoom(SwrContext *swr, int inRate, int outRate, int in) {
    return static_cast<int>(av_rescale_rnd(swr_get_delay(swr, inRate) + in, outRate, inRate, AV_ROUND_UP)) + 32;
}

// The stream's length from its frames: each packet's duration, less the samples the demuxer tells the decoder to
// drop at the start (the encoder's delay) and at the end (its padding). Reads the stream through once on the
// decoder's own demuxer, then seeks back to the first frame; `rewound` says whether that worked.
double countedLengthSeconds(AVFormatContext *format, int index, bool *rewound) {
    *rewound = false;
    const AVStream *stream = format->streams[index];
    AVPacket *packet = av_packet_alloc();
    if (packet == nullptr)
        return -1;
    int64_t units = 0, dropped = 0;
    int rc = 0;
    while ((rc = av_read_frame(format, packet)) >= 0) {
        if (packet->stream_index == index) {
            units += packet->duration;
            size_t sideSize = 0;
            const uint8_t *side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            if (side != nullptr && sideSize >= 8) {
                uint32_t skip = 0, discard = 0;
                std::memcpy(&skip, side, 4);
                std::memcpy(&discard, side + 4, 4);
                dropped += static_cast<int64_t>(skip) + discard;
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    *rewound = av_seek_frame(format, index, start, AVSEEK_FLAG_BACKWARD) >= 0;
    const int rate = stream->codecpar->sample_rate;
    if (rc != AVERROR_EOF || rate <= 0)
        return -1;
    const double seconds = static_cast<double>(units) * av_q2d(stream->time_base) - static_cast<double>(dropped) / rate;
    return seconds > 0 ? seconds : 0;
}

} // namespace

AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const Input &input, Output output, std::string *error,
                                                 const Limits &limits) noexcept {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    try {
        if (output.rate == 0 || output.channels < 1 || output.channels > 2) {
            *error = "unsupported output format";
            return nullptr;
        }
        std::unique_ptr<AudioDecoder> d(new AudioDecoder());
        d->output_ = output;
        d->s_ = std::make_unique<State>();
        State &s = *d->s_;
        const AVStream *stream =
            detail::openStream(s, input, detail::kAudioContainers, limits, AVMEDIA_TYPE_AUDIO, "audio", error);
        if (stream == nullptr)
            return nullptr;
        AVFormatContext *format = s.demuxer->context();
        if (stream->codecpar->sample_rate > kMaxSourceRate) {
            *error = "a sample rate of " + std::to_string(stream->codecpar->sample_rate) + " Hz";
            return nullptr;
        }
        if (!detail::startDecoder(s, stream, 1, error))
            return nullptr;
        const std::string container = s.demuxer->containerName();
        // Streams of bare frames: ADTS has no length of its own (the demuxer guesses one from the bit rate), and an
        // MP3's frame count includes the encoder's delay and padding.
        s.countedLength = container == "aac" || container == "mp3";
        if (s.countedLength) {
            bool rewound = false;
            d->length_ = countedLengthSeconds(format, s.stream, &rewound);
            if (!rewound) {
                // The demuxer cannot go back to the start: the decoding reads through a demuxer of its own.
                s.demuxer = Demuxer::open(input, detail::kAudioContainers, limits, error);
                if (!s.demuxer || s.stream >= static_cast<int>(s.demuxer->context()->nb_streams))
                    return nullptr;
            }
        } else
            d->length_ = detail::containerLengthSeconds(format, stream);
        return d;
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return nullptr;
    }
}

std::string AudioDecoder::describe() const {
    const AVCodecContext *c = s_->codec;
    return std::string(c->codec->name) + " " + std::to_string(c->sample_rate) + " Hz, " +
           std::to_string(c->ch_layout.nb_channels) + " channel(s)";
}

void AudioDecoder::setLimits(const Limits &limits) noexcept { s_->demuxer->setLimits(limits); }

namespace {

// Sets the resampler up for the decoded frame's format, when it is not set up for it already.
bool prepareResampler(AudioDecoder::State &s, const AVFrame *frame, AudioDecoder::Output output, std::string *error) {
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
        av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
        *error = "out of memory";
        return false;
    }
    if (s.resampler != nullptr && s.inRate == frame->sample_rate && s.inFormat == frame->format &&
        av_channel_layout_compare(&s.inLayout, &in) == 0) {
        av_channel_layout_uninit(&in);
        return true;
    }
    swr_free(&s.resampler);
    av_channel_layout_uninit(&s.inLayout);
    s.inLayout = in;
    s.inRate = frame->sample_rate;
    s.inFormat = frame->format;
    if (s.inRate <= 0 || in.nb_channels <= 0) {
        *error = "a decoded frame without a rate or channels";
        return false;
    }
    if (s.inRate > kMaxSourceRate) {
        *error = "a decoded frame at " + std::to_string(s.inRate) + " Hz";
        return false;
    }
    AVChannelLayout out{};
    av_channel_layout_default(&out, output.channels);
    int rc = swr_alloc_set_opts2(&s.resampler, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(output.rate), &s.inLayout,
                                 static_cast<AVSampleFormat>(s.inFormat), s.inRate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (rc >= 0 && in.nb_channels == 1 && output.channels == 2) {
        // A mono source sounds on both sides at its own level (a plain up-mix would lower it by 3 dB).
        const double both[2] = {1.0, 1.0};
        rc = swr_set_matrix(s.resampler, both, 1);
    }
    if (rc >= 0)
        rc = swr_init(s.resampler);
    if (rc < 0) {
        *error = "cannot convert the decoded audio (" + errorText(rc) + ")";
        swr_free(&s.resampler);
        return false;
    }
    return true;
}

} // namespace

Status AudioDecoder::read(std::vector<float> *out, size_t maxFrames) noexcept {
    State &s = *s_;
    if (s.broken)
        return Status::Error;
    if (s.ended)
        return Status::End;
    if (out == nullptr || maxFrames == 0)
        return Status::Ok;
    const size_t channels = output_.channels;
    auto fail = [&](std::string why) {
        error_ = std::move(why);
        s.broken = true;
        return Status::Error;
    };
    try {
        // Frames converted earlier and not yet taken go first.
        auto takeConverted = [&]() -> bool {
            if (s.convertedAt >= s.converted.size())
                return false;
            const size_t frames = std::min(maxFrames, (s.converted.size() - s.convertedAt) / channels);
            s.produced += static_cast<int64_t>(frames);
            const auto from = s.converted.begin() + static_cast<long>(s.convertedAt);
            out->insert(out->end(), from, from + static_cast<long>(frames * channels));
            s.convertedAt += frames * channels;
            if (s.convertedAt >= s.converted.size()) {
                s.converted.clear();
                s.convertedAt = 0;
            }
            return true;
        };
        // Room for `frames` frames of the resampler's output.
        auto blockFor = [&](int frames) {
            const size_t size = static_cast<size_t>(frames) * channels;
            if (s.block.size() < size)
                s.block.resize(size);
            return reinterpret_cast<uint8_t *>(s.block.data());
        };
        // Appends the resampler's `got` frames, less those still to drop before a seek's target.
        auto keep = [&](int got) {
            const int64_t dropped = std::min<int64_t>(s.dropLeft, got);
            s.dropLeft -= dropped;
            s.converted.insert(s.converted.end(), s.block.begin() + static_cast<long>(dropped * channels),
                               s.block.begin() + static_cast<long>(static_cast<size_t>(got) * channels));
        };
        if (takeConverted())
            return Status::Ok;
        for (;;) {
            if (s.demuxer->pastDeadline())
                return fail("time limit");
            int rc = avcodec_receive_frame(s.codec, s.frame);
            if (rc == 0) {
                s.refusedInARow = 0;
                if (!prepareResampler(s, s.frame, output_, &error_)) {
                    s.broken = true;
                    av_frame_unref(s.frame);
                    return Status::Error;
                }
                // The first frame after a seek tells where the output stands: what lies before the target goes.
                if (s.seeking) {
                    s.seeking = false;
                    const int64_t pts = s.frame->best_effort_timestamp;
                    if (pts != AV_NOPTS_VALUE) {
                        const AVRational tb = s.demuxer->context()->streams[s.stream]->time_base;
                        const int64_t at =
                            av_rescale_q(pts - s.origin, tb, AVRational{1, static_cast<int>(output_.rate)});
                        s.dropLeft = std::max<int64_t>(s.target - at, 0);
                    }
                }
                const int room = outputRoom(s.resampler, s.inRate, static_cast<int>(output_.rate), s.frame->nb_samples);
                uint8_t *dst = blockFor(room);
                const int got = swr_convert(s.resampler, &dst, room,
                                            const_cast<const uint8_t **>(s.frame->extended_data), s.frame->nb_samples);
                av_frame_unref(s.frame);
                if (got < 0)
                    return fail("cannot convert the decoded audio (" + errorText(got) + ")");
                keep(got);
                if (takeConverted())
                    return Status::Ok;
                continue;
            }
            if (rc == AVERROR_EOF) {
                if (!s.flushed && s.resampler != nullptr) {
                    s.flushed = true;
                    const int room = outputRoom(s.resampler, s.inRate, static_cast<int>(output_.rate), 0);
                    uint8_t *dst = blockFor(room);
                    const int got = swr_convert(s.resampler, &dst, room, nullptr, 0);
                    if (got > 0)
                        keep(got);
                    if (takeConverted())
                        return Status::Ok;
                }
                // A container that gave the length and whose data stops well short of it was cut off.
                if (!s.countedLength && length_ > 0 &&
                    static_cast<double>(s.produced) < (length_ - kShortfallSeconds) * output_.rate)
                    return fail("the stream stops at " +
                                std::to_string(static_cast<double>(s.produced) / output_.rate) + " s of its " +
                                std::to_string(length_) + " s");
                s.ended = true;
                return Status::End;
            }
            std::string failure = detail::feedDecoder(s, rc, "frames");
            if (!failure.empty())
                return fail(std::move(failure));
        }
    } catch (const std::bad_alloc &) {
        return fail("out of memory");
    }
}

bool AudioDecoder::seek(int64_t frame) noexcept {
    State &s = *s_;
    if (s.broken)
        return false;
    frame = std::max<int64_t>(frame, 0);
    AVFormatContext *format = s.demuxer->context();
    const AVStream *stream = format->streams[s.stream];
    // The demuxer lands a little before the target: a coder whose frames overlap (AAC, MP3) decodes the first frame
    // after a jump only partly, and that part is dropped with the rest before the target.
    const int64_t preroll = static_cast<int64_t>(output_.rate) / 10;
    const int64_t ts = s.origin + av_rescale_q(std::max<int64_t>(frame - preroll, 0),
                                               AVRational{1, static_cast<int>(output_.rate)}, stream->time_base);
    int rc = av_seek_frame(format, s.stream, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        rc = av_seek_frame(format, s.stream, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (rc < 0) {
        error_ = "cannot seek (" + errorText(rc) + ")";
        s.broken = true;
        return false;
    }
    avcodec_flush_buffers(s.codec);
    // The resampler's history belongs to the old position.
    swr_free(&s.resampler);
    s.converted.clear();
    s.convertedAt = 0;
    s.draining = s.flushed = s.ended = false;
    s.refusedInARow = 0;
    s.seeking = frame > 0;
    s.target = frame;
    s.dropLeft = 0;
    s.produced = frame;
    return true;
}

} // namespace av
