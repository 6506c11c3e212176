// Compressed media: an AAC track played through the Media Engine stand-in on its manual clock (demux, decode,
// conversion to the sink's format, the volume and the sink's write) beside a bare libavformat + libavcodec decode
// loop of the same file; and a 720p H.264 movie played through the front end's video player in real time (decode,
// scaling into the panel's rectangle and a presented frame per picture, and its sound) beside a bare decode +
// sws_scale of the same pictures to the same size. Every time here is the process's CPU time (manual time), so each
// pair compares the work done, whatever thread does it and however long a woken thread waits for a core on a busy
// machine; the playback's "share" counter is its CPU time over the play's real time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/video_player.h"
#include "platform/audio_sink/audio_sink.h"
#include "platform/d3d11/host.h"
#include "platform/mf/com_object.h"
#include "platform/mf/host.h"
#include "platform/mf/mfapi.h"
#include "platform/mf/mfmediaengine.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"

namespace {

std::string fixture(const char *name) { return std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + name; }

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- AAC through the Media Engine

// Counts the engine's end events.
class EndNotify final : public mf::ComObject<IMFMediaEngineNotify> {
public:
    HRESULT EventNotify(DWORD event, DWORD_PTR, DWORD) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ += event == MF_MEDIA_ENGINE_EVENT_ENDED;
        errors_ += event == MF_MEDIA_ENGINE_EVENT_ERROR;
        return S_OK;
    }
    void counts(int *ended, int *errors) {
        std::lock_guard<std::mutex> lock(mutex_);
        *ended = ended_;
        *errors = errors_;
    }

private:
    std::mutex mutex_;
    int ended_ = 0, errors_ = 0;
};

void BM_EngineAacDecode(benchmark::State &state, const char *file) {
    mf_host::reset();
    mf_host::configure({mf_host::Clock::Manual});
    audio_sink::reset();
    audio_sink::configure({audio_sink::Clock::Manual, audio_sink::Output::Null, {}});
    if (MFStartup(MF_VERSION, MFSTARTUP_FULL) < 0) {
        state.SkipWithError("MFStartup failed");
        return;
    }
    auto notify = rt::ComPtr<EndNotify>::attach(new EndNotify());
    rt::ComPtr<IMFMediaEngine> engine;
    {
        rt::ComPtr<IMFAttributes> attributes;
        MFCreateAttributes(attributes.put(), 1);
        attributes->SetUnknown(MF_MEDIA_ENGINE_CALLBACK, notify.get());
        MULTI_QI query{&IMFMediaEngineClassFactory::kIid, nullptr, S_OK};
        CoCreateInstanceFromApp(CLSID_MFMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER, nullptr, 1, &query);
        auto factory =
            rt::ComPtr<IMFMediaEngineClassFactory>::attach(static_cast<IMFMediaEngineClassFactory *>(query.pItf));
        if (factory)
            factory->CreateInstance(MF_MEDIA_ENGINE_AUDIOONLY, attributes.get(), engine.put());
    }
    const std::string path = fixture(file);
    std::u16string url(path.begin(), path.end());
    int plays = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        if (!engine || engine->SetSource(url.data()) != S_OK) {
            state.SkipWithError("no engine or no source");
            break;
        }
        mf_host::waitIdle();
        engine->Play();
        // Past the track's length: the whole track is decoded and written to the sink.
        mf_host::advance(2500);
        ++plays;
        state.SetIterationTime(processCpuSeconds() - cpuStart);
    }
    int ended = 0, errors = 0;
    notify->counts(&ended, &errors);
    if (errors != 0 || ended != plays)
        state.SkipWithError("the track did not play to its end every time");
    if (engine)
        engine->Shutdown();
    engine = nullptr;
    MFShutdown();
    mf_host::reset();
    audio_sink::reset();
}
BENCHMARK_CAPTURE(BM_EngineAacDecode, adts, "tone1k.aac")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineAacDecode, m4a, "tone1k.m4a")->UseManualTime()->Unit(benchmark::kMillisecond);

// The floors' decode of one stream of `path` with plain libavformat and libavcodec: the file opened, its best stream
// of `type` found and every packet of it decoded, each frame handed to `take`. `threads` sets the decoder's threads
// (0 leaves FFmpeg's default). Null when done, else what failed.
template <class Take> const char *bareDecode(const std::string &path, AVMediaType type, int threads, Take take) {
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return "cannot open";
    }
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(format, type, -1, -1, &codec, 0);
    AVCodecContext *context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (context != nullptr && threads > 0)
        context->thread_count = threads;
    if (context == nullptr || avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return "cannot decode";
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0)
            take(frame);
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0)
            drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return nullptr;
}

// The floor: open the file, find its audio stream, decode every packet.
void BM_BareAacDecode(benchmark::State &state, const char *file) {
    const std::string path = fixture(file);
    int64_t samples = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        samples = 0;
        const char *failed = bareDecode(path, AVMEDIA_TYPE_AUDIO, 0, [&](const AVFrame *frame) {
            samples += frame->nb_samples;
            benchmark::DoNotOptimize(frame->data[0]);
        });
        if (failed != nullptr) {
            state.SkipWithError(failed);
            break;
        }
        state.SetIterationTime(processCpuSeconds() - cpuStart);
    }
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK_CAPTURE(BM_BareAacDecode, adts, "tone1k.aac")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareAacDecode, m4a, "tone1k.m4a")->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- 720p H.264 through the video player

// qor-run's panel: the 1280 x 720 pictures are scaled to 800 x 450 with bars above and below.
constexpr int kPanelWidth = 800, kPanelHeight = 480;
constexpr int kPictureWidth = 800, kPictureHeight = 450;

// Where the player reports the end of a playback.
class StopNative final : public rt::RuntimeClass<StopNative, __IqorVideoNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.StopVideoNative"; }
    HRESULT VideoStopped() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stops_;
        changed_.notify_all();
        return S_OK;
    }
    HRESULT Sleep(std::int32_t) override { return S_OK; }
    // Waits (30 s at most) until `count` playbacks have ended.
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return stops_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int stops_ = 0;
};

void BM_PlayerPlayback720p(benchmark::State &state) {
    audio_sink::reset();
    audio_sink::configure({audio_sink::Clock::RealTime, audio_sink::Output::Null, {}});
    d3d11host::reset();
    d3d11host::setFrameLogCapacity(2);
    d3d11host::ManualUIQueue ui;
    const rt::ComPtr<IInspectable> panel = d3d11host::createPanel(ui.thread());
    // The application's frame the pictures are laid over.
    const std::vector<uint8_t> grey(static_cast<size_t>(kPanelWidth) * kPanelHeight * 4, 0x80);
    d3d11host::presentImage(panel.get(), grey.data(), kPanelWidth, kPanelHeight, kPanelWidth, kPanelHeight, 0);
    uint64_t presented = 0;
    d3d11host::setFrameSink([&presented](const d3d11host::Frame &) { ++presented; });
    auto player = rt::ComPtr<frontend::VideoPlayer>::attach(new frontend::VideoPlayer(std::chrono::seconds(10), {}));
    auto native = rt::ComPtr<StopNative>::attach(new StopNative());
    player->attach(rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals>(native.get()));
    player->setScreen(d3d11host::panelId(panel.get()), kPanelWidth, kPanelHeight);
    const std::string path = fixture("hd720.mp4");
    const std::u16string wide(path.begin(), path.end());
    int plays = 0;
    double cpu = 0, real = 0;
    presented = 0;
    for (auto _ : state) {
        rt::HString name(wide);
        const double cpuStart = processCpuSeconds();
        const auto realStart = std::chrono::steady_clock::now();
        bool accepted = false;
        player->Play(name.get(), 1, 0, 0, 0, 0, 256, &accepted);
        if (!accepted || !native->waitFor(++plays)) {
            state.SkipWithError("the movie did not play to its end");
            break;
        }
        const double used = processCpuSeconds() - cpuStart;
        cpu += used;
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
        state.SetIterationTime(used);
    }
    player->shutdown();
    d3d11host::setFrameSink(nullptr);
    if (plays > 0) {
        // The share of one core the playback takes, and the frames it presented per play.
        state.counters["share"] = real > 0 ? cpu / real : 0;
        state.counters["frames"] = static_cast<double>(presented) / plays;
    }
    d3d11host::reset();
    audio_sink::reset();
}
BENCHMARK(BM_PlayerPlayback720p)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: one decoder thread, as the player's, decoding every picture and sws_scale scaling it to the same size
// and format; CPU time the same way.
void BM_BareDecodeScale720p(benchmark::State &state) {
    const std::string path = fixture("hd720.mp4");
    std::vector<uint8_t> out(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    int pictures = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        SwsContext *scaler = nullptr;
        pictures = 0;
        const char *failed = bareDecode(path, AVMEDIA_TYPE_VIDEO, 1, [&](const AVFrame *frame) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), kPictureWidth, kPictureHeight,
                                          AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t *planes[1] = {out.data()};
            const int strides[1] = {kPictureWidth * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            benchmark::DoNotOptimize(out.data());
            ++pictures;
        });
        sws_freeContext(scaler);
        if (failed != nullptr) {
            state.SkipWithError(failed);
            break;
        }
        state.SetIterationTime(processCpuSeconds() - cpuStart);
    }
    state.counters["frames"] = pictures;
}
BENCHMARK(BM_BareDecodeScale720p)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
