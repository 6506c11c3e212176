// The demuxer over our own I/O context: reads from a file or from bytes in memory, refuses every other file a
// container might try to open, gives up once the caller's time limit has passed, and accepts only the containers
// and codecs the readers are meant for.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/av/av_internal.h"

namespace av::detail {

namespace {

// Feeds FFmpeg from a Source through callbacks that read, seek and watch the time limit, and
// passes the demuxed packets on to a decoder. openStream builds the Demuxer and picks a stream,
// startDecoder then opens the codec for it, and feedDecoder afterwards moves one packet per call.
// These steps share a StreamState, which owns all they create and frees it even when a step fails
// halfway. FFmpeg keeps a pointer to the Source inside the Demuxer, so that object has to stay
// where it is while the container is open.
constexpr int kIoBufferSize = 32768;
// How much of a file the container probe and the stream-information pass may read.
constexpr int64_t kProbeBytes = 1 << 20;
// AV_TIME_BASE is 1,000,000 units a second, so this is five seconds of media, not of waiting.
constexpr int64_t kAnalyzeMicroseconds = 5 * AV_TIME_BASE;

// Returns the number of bytes read or a negative error. The end is reported as AVERROR_EOF, not as
// 0. With 100 bytes in memory, position 90 and a request for 32, it copies 10, and the next call
// reports the end.
int readPacket(void *opaque, uint8_t *buffer, int size) {
    auto *source = static_cast<Source *>(opaque);
    if (source->pastDeadline())
        return AVERROR_EXIT;
    if (source->file != nullptr) {
        const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), source->file);
        // A short read is passed on as it is; only an empty one has to be told apart as an error
        // or the end.
        if (got == 0)
            return std::ferror(source->file) ? AVERROR(EIO) : AVERROR_EOF;
        source->position += static_cast<int64_t>(got);
        return static_cast<int>(got);
    }
    // seekTo accepts targets beyond the end, so the position may exceed the size. Without this
    // test `left` would be negative and turn into a huge copy length.
    if (source->position >= source->size)
        return AVERROR_EOF;
    const int64_t left = source->size - source->position;
    // The comparison is made in 64 bits, before the cast, so a remainder too large for an int is
    // not cut.
    const int n = static_cast<int>(left < size ? left : size);
    std::memcpy(buffer, source->data + source->position, static_cast<size_t>(n));
    source->position += n;
    return n;
}

int64_t seekTo(void *opaque, int64_t offset, int whence) {
    auto *source = static_cast<Source *>(opaque);
    // AVSEEK_SIZE asks for the total size and must not move the position.
    if ((whence & AVSEEK_SIZE) != 0)
        return source->size;
    int64_t target = 0;
    // AVSEEK_FORCE is a flag that may be added to `whence`; left in, it would keep the cases from
    // matching.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = source->position + offset;
        break;
    case SEEK_END:
        // The offset is normally negative here: with a size of 1000, -128 gives 872, while -1001
        // gives -1 and is refused below.
        target = source->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    if (source->file != nullptr && fseeko(source->file, static_cast<off_t>(target), SEEK_SET) != 0)
        return AVERROR(errno);
    // Set only after the file has really moved, so the position and the file stay in step when the
    // seek fails.
    source->position = target;
    return target;
}

// FFmpeg polls this during its blocking operations and gives up on a nonzero answer; readPacket
// makes the same check for our own reads.
int interrupted(void *opaque) { return static_cast<Source *>(opaque)->pastDeadline() ? 1 : 0; }

// A container that names another file (a playlist, a reference movie) gets nothing.
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) { return AVERROR(EPERM); }

} // namespace

bool Source::pastDeadline() const {
    // The largest time point stands for no limit, and the clock is then not read at all.
    return limits.deadline != std::chrono::steady_clock::time_point::max() &&
           std::chrono::steady_clock::now() >= limits.deadline;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// An empty result does not mean that the decoder got input: the packet may have belonged to
// another stream or been skipped. The count of refused packets only rises here, so a loop has to
// zero it when a frame arrives for "in a row" to hold.
std::string feedDecoder(StreamState &s, int received, const char *units) {
    if (received != AVERROR(EAGAIN))
        return "the decoder failed (" + errorText(received) + ")";
    // After the end was signalled there is no more input to give, so a decoder that still asks for
    // some would keep the loop running forever.
    if (s.draining)
        return "the decoder did not finish";
    int rc = av_read_frame(s.demuxer->context(), s.packet);
    if (rc == AVERROR_EOF) {
        s.draining = true;
        // A null packet tells the decoder that the input is over, which makes it hand out the
        // frames it still holds.
        avcodec_send_packet(s.codec, nullptr);
        return {};
    }
    if (rc < 0)
        return "the stream cannot be read on (" + errorText(rc) + ")";
    if (s.packet->stream_index != s.stream) {
        av_packet_unref(s.packet);
        return {};
    }
    rc = avcodec_send_packet(s.codec, s.packet);
    // The decoder takes its own reference to the data, so ours is dropped at once, whatever the
    // result; the packet is then free for the next read.
    av_packet_unref(s.packet);
    if (rc == AVERROR_INVALIDDATA || rc == AVERROR(EINVAL)) {
        // One damaged packet is skipped; a run of them is a broken stream.
        if (++s.refusedInARow > kMaxRefusedPackets)
            return std::string("the stream's ") + units + " cannot be decoded (" + errorText(rc) + ")";
        return {};
    }
    if (rc < 0 && rc != AVERROR(EAGAIN))
        return "the decoder failed (" + errorText(rc) + ")";
    return {};
}

Demuxer::~Demuxer() {
    // The format context goes first because it still uses the I/O context, and the file goes last
    // because the I/O callbacks read from it.
    if (format_ != nullptr)
        avformat_close_input(&format_);
    if (io_ != nullptr) {
        // Freeing the I/O context does not free its buffer. FFmpeg may have replaced the one it
        // was given, so the current pointer is the one to free.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (source_.file != nullptr)
        std::fclose(source_.file);
}

std::unique_ptr<Demuxer> Demuxer::open(const Input &input, const char *containers, const Limits &limits,
                                       std::string *error) {
    // FFmpeg's own messages would go to the program's standard error; ours are the error values.
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once even when several threads open
    // containers together.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<Demuxer> d(new (std::nothrow) Demuxer());
    if (!d) {
        *error = "out of memory";
        return nullptr;
    }
    // Set before anything is read, so the time limit covers the probing too. From here on an early
    // return leaves the cleanup to the destructor.
    d->source_.limits = limits;
    // Bytes in memory win over a path. With neither, the source is empty and its first read
    // reports the end.
    if (input.data != nullptr || input.path.empty()) {
        d->source_.data = input.data;
        d->source_.size = input.data != nullptr ? static_cast<int64_t>(input.size) : 0;
    } else {
        d->source_.file = std::fopen(input.path.c_str(), "rb");
        if (d->source_.file == nullptr) {
            *error = "cannot open " + input.path + ": " + std::strerror(errno);
            return nullptr;
        }
        // The size is found by going to the end and back, which leaves the file at 0, where
        // source_.position starts. A file that cannot seek is refused here.
        if (fseeko(d->source_.file, 0, SEEK_END) != 0 || (d->source_.size = ftello(d->source_.file)) < 0 ||
            fseeko(d->source_.file, 0, SEEK_SET) != 0) {
            *error = "cannot read " + input.path;
            return nullptr;
        }
    }
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    if (buffer != nullptr)
        d->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &d->source_, readPacket, nullptr, seekTo);
    if (d->io_ == nullptr) {
        // Without an I/O context nothing else owns the buffer; freeing null does nothing.
        av_free(buffer);
        *error = "out of memory";
        return nullptr;
    }
    AVFormatContext *format = avformat_alloc_context();
    if (format == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    format->pb = d->io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseOpen;
    format->interrupt_callback = {interrupted, &d->source_};
    format->probesize = kProbeBytes;
    format->max_analyze_duration = kAnalyzeMicroseconds;
    // The format context frees its option strings itself, so it needs a copy made by FFmpeg's
    // allocator, not the caller's constant.
    format->format_whitelist = av_strdup(containers);
    // Nothing may be opened by name: every byte comes through our context.
    format->protocol_whitelist = av_strdup("none");
    int rc = avformat_open_input(&format, nullptr, nullptr, nullptr);
    if (rc < 0) {
        // The failed open has freed the format context (not our I/O context).
        *error = "not a media file this plays (" + errorText(rc) + ")";
        return nullptr;
    }
    // Handed over only after the open succeeded; earlier, the destructor would close a context
    // already freed.
    d->format_ = format;
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
        *error = "cannot read the streams (" + errorText(rc) + ")";
        return nullptr;
    }
    return d;
}

namespace {

// The range in the default case stops before the first ADPCM number, so an ADPCM coding passes
// only with a case of its own.
bool codecAccepted(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
        return true;
    default:
        // Every plain PCM coding (the first range of FFmpeg's audio codec numbers).
        return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
    }
}

} // namespace

// The caller owns the returned context. A codec that is not accepted and one that this FFmpeg
// lacks give the same message.
AVCodecContext *openDecoder(const AVStream *stream, int threads, std::string *error) {
    const AVCodecParameters *par = stream->codecpar;
    const AVCodec *codec = codecAccepted(par->codec_id) ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (codec == nullptr) {
        *error = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
        return nullptr;
    }
    AVCodecContext *context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    int rc = avcodec_parameters_to_context(context, par);
    if (rc >= 0) {
        // The thread count must be set before avcodec_open2, which sets up the threads.
        context->thread_count = threads;
        context->pkt_timebase = stream->time_base;
        rc = avcodec_open2(context, codec, nullptr);
    }
    if (rc < 0) {
        *error = std::string("cannot open the ") + codec->name + " decoder (" + errorText(rc) + ")";
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// The free functions accept null, so a state that was only partly started is released the same
// way.
StreamState::~StreamState() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
}

AVStream *openStream(StreamState &s, const Input &input, const char *containers, const Limits &limits, AVMediaType type,
                     const char *kind, std::string *error) {
    s.demuxer = Demuxer::open(input, containers, limits, error);
    if (!s.demuxer)
        return nullptr;
    AVFormatContext *format = s.demuxer->context();
    // The two -1 values ask for no particular stream and no related one. A negative result means
    // that none was found.
    s.stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (s.stream < 0) {
        *error = std::string("no ") + kind + " stream";
        return nullptr;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != s.stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    return format->streams[s.stream];
}

bool startDecoder(StreamState &s, const AVStream *stream, int threads, std::string *error) {
    s.codec = openDecoder(stream, threads, error);
    if (s.codec == nullptr)
        return false;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) {
        *error = "out of memory";
        return false;
    }
    // Unknown start times count as 0. With a time base of 1/90000, a start time of 9000 puts the
    // origin at 0.1 seconds.
    s.origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return true;
}

// The two lengths have different units: 450000 in a stream with time base 1/90000 is 5 seconds, as
// is 5,000,000 for the file. Zero counts as unknown.
double containerLengthSeconds(const AVFormatContext *format, const AVStream *stream) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    return -1;
}

} // namespace av::detail
