// The video decoder (the first video stream of an MP4 or 3GPP file, picture by picture) and the picture scaler
// (libswscale, bilinear, into 32-bit BGRA).
extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <new>

#include "platform/av/av_internal.h"

namespace av {

// Pulls decoded pictures one at a time from a demuxer and codec pair, and crops and scales such a
// picture into a caller's 32-bit buffer. open() builds a complete decoder or returns null with a
// reason; after it, read() moves to the next picture and frame() lends it until the next read().
// The flags inherited from StreamState, broken and ended, make a failure or the end stick for
// later reads. The scaler does not depend on the decoder: it takes an AVFrame whose pixels lie in
// ordinary memory and keeps its conversion context between calls.
struct VideoDecoder::State : detail::StreamState {
    bool holding = false; // frame holds a picture
    int64_t pictures = 0; // given so far
};

VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::open(const Input &input, int threads, std::string *error,
                                                 const Limits &limits) noexcept {
    // Callers may pass no error string; pointing at a local one lets the failure paths below write
    // without testing for null.
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    try {
        std::unique_ptr<VideoDecoder> d(new VideoDecoder());
        d->s_ = std::make_unique<State>();
        State &s = *d->s_;
        AVStream *stream =
            detail::openStream(s, input, detail::kVideoContainers, limits, AVMEDIA_TYPE_VIDEO, "video", error);
        if (stream == nullptr)
            return nullptr;
        AVFormatContext *format = s.demuxer->context();
        const AVCodecParameters *par = stream->codecpar;
        // Refused before the decoder starts; the height is also a divisor in the aspect
        // computation below.
        if (par->width <= 0 || par->height <= 0) {
            *error = "the video stream has no picture size";
            return nullptr;
        }
        if (!detail::startDecoder(s, stream, std::max(threads, 0), error))
            return nullptr;
        d->width_ = par->width;
        d->height_ = par->height;
        const AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
        const double sampleAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        // The shape as displayed: 720x576 with 16:15 samples gives 1.0667 * 720 / 576 = 1.333. An
        // unknown sample aspect counts as square.
        d->aspect_ = sampleAspect * par->width / par->height;
        const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
        // Zero stands for an unknown rate; read() then adds no picture duration when it checks
        // where the stream ended.
        d->rate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        d->length_ = detail::containerLengthSeconds(format, stream);
        return d;
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return nullptr;
    }
}

std::string VideoDecoder::describe() const {
    return std::string(s_->codec->codec->name) + " " + std::to_string(width_) + "x" + std::to_string(height_);
}

void VideoDecoder::setLimits(const Limits &limits) noexcept { s_->demuxer->setLimits(limits); }

const AVFrame *VideoDecoder::frame() const noexcept { return s_->holding ? s_->frame : nullptr; }

// Asks the codec for output first and feeds it only when it has none, so pictures queued inside
// come out before more of the file is read. The deadline is tested on each turn, because much
// input can pass without yielding a picture.
Status VideoDecoder::read() noexcept {
    State &s = *s_;
    if (s.holding) {
        av_frame_unref(s.frame);
        s.holding = false;
    }
    if (s.broken)
        return Status::Error;
    if (s.ended)
        return Status::End;
    auto fail = [&](std::string why) {
        error_ = std::move(why);
        s.broken = true;
        return Status::Error;
    };
    for (;;) {
        if (s.demuxer->pastDeadline())
            return fail("time limit");
        int rc = avcodec_receive_frame(s.codec, s.frame);
        if (rc == 0) {
            s.refusedInARow = 0;
            if (s.frame->width <= 0 || s.frame->height <= 0) {
                av_frame_unref(s.frame);
                continue;
            }
            s.holding = true;
            ++s.pictures;
            const int64_t pts = s.frame->best_effort_timestamp;
            const AVRational tb = s.demuxer->context()->streams[s.stream]->time_base;
            // Time is counted from the stream's origin; a picture without a timestamp keeps the
            // time of the one before it.
            frameSeconds_ = pts != AV_NOPTS_VALUE ? static_cast<double>(pts - s.origin) * av_q2d(tb) : frameSeconds_;
            return Status::Ok;
        }
        if (rc == AVERROR_EOF) {
            // The pictures end well short of the container's length: the file was cut off.
            const double reached = s.pictures > 0 ? frameSeconds_ + (rate_ > 0 ? 1.0 / rate_ : 0.0) : 0.0;
            // At 25 pictures a second, a last picture at 9.96 s reaches 10.0 s. With no pictures
            // reached is 0, so a length above kShortfallSeconds fails here; a length of 0 skips
            // the test.
            if (length_ > 0 && reached < length_ - kShortfallSeconds)
                return fail("the stream stops at " + std::to_string(reached) + " s of its " + std::to_string(length_) +
                            " s");
            s.ended = true;
            return Status::End;
        }
        std::string failure = detail::feedDecoder(s, rc, "pictures");
        if (!failure.empty())
            return fail(std::move(failure));
    }
}

struct PictureScaler::State {
    SwsContext *context = nullptr;
    AVFrame *cut = nullptr;
    ~State() {
        sws_freeContext(context);
        av_frame_free(&cut);
    }
};

// A failed allocation leaves s_ null, which scale() answers with false.
PictureScaler::PictureScaler() : s_(new (std::nothrow) State()) {}
PictureScaler::~PictureScaler() = default;

bool PictureScaler::scale(const AVFrame *picture, int srcX, int srcY, int srcWidth, int srcHeight, uint8_t *dst,
                          int dstStride, int dstWidth, int dstHeight) noexcept {
    if (!s_ || picture == nullptr || dst == nullptr || dstWidth <= 0 || dstHeight <= 0)
        return false;
    const auto *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0)
        return false;
    // The part of the picture, cut where its chroma samples begin.
    const int alignX = 1 << desc->log2_chroma_w, alignY = 1 << desc->log2_chroma_h;
    // The far edge comes from the unclamped srcX, so srcX -10 with width 30 keeps columns 0 to 19.
    // Rounding down follows: with chroma halved across, srcX 5 and width 10 become columns 4 to
    // 14.
    int x0 = std::clamp(srcX, 0, picture->width), y0 = std::clamp(srcY, 0, picture->height);
    const int x1 = std::clamp(srcX + srcWidth, x0, picture->width);
    const int y1 = std::clamp(srcY + srcHeight, y0, picture->height);
    x0 -= x0 % alignX;
    y0 -= y0 % alignY;
    if (x1 <= x0 || y1 <= y0)
        return false;
    const AVFrame *source = picture;
    if (x0 != 0 || y0 != 0 || x1 != picture->width || y1 != picture->height) {
        if (s_->cut == nullptr && (s_->cut = av_frame_alloc()) == nullptr)
            return false;
        // A call that failed after taking its reference leaves it here, and av_frame_ref needs an
        // empty destination.
        av_frame_unref(s_->cut);
        if (av_frame_ref(s_->cut, picture) < 0)
            return false;
        // Crop fields count samples removed from each edge. They are set on a second reference to
        // the same buffers, so no pixels are copied and the caller's frame keeps its size.
        s_->cut->crop_left = static_cast<size_t>(x0);
        s_->cut->crop_top = static_cast<size_t>(y0);
        s_->cut->crop_right = static_cast<size_t>(picture->width - x1);
        s_->cut->crop_bottom = static_cast<size_t>(picture->height - y1);
        if (av_frame_apply_cropping(s_->cut, AV_FRAME_CROP_UNALIGNED) < 0)
            return false;
        source = s_->cut;
    }
    // Reuses the context while sizes and format stay the same, otherwise frees it and builds
    // another; the returned pointer must therefore replace the old one.
    s_->context =
        sws_getCachedContext(s_->context, source->width, source->height, static_cast<AVPixelFormat>(source->format),
                             dstWidth, dstHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s_->context == nullptr)
        return false;
    uint8_t *planes[4] = {dst, nullptr, nullptr, nullptr};
    const int strides[4] = {dstStride, 0, 0, 0};
    const int rows = sws_scale(s_->context, source->data, source->linesize, 0, source->height, planes, strides);
    // Drops the extra reference now, so the picture's buffers are not held until the next call.
    if (source == s_->cut)
        av_frame_unref(s_->cut);
    return rows == dstHeight;
}

} // namespace av
