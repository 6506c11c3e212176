#include "win8/sound/xaudio2/xaudio2_output.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/api/api_lock.h"
#include "platform/xaudio2/xaudio2.h"
#include "win8/sound/sound_device.h"

namespace {

class SoundCallbackHander final : public IXAudio2VoiceCallback {
public:
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void *) override {}
    void OnBufferEnd(void *) override;
    void OnLoopEnd(void *) override {}
    void OnVoiceError(void *, HRESULT) override {}
};

struct SoundOutput {
    IXAudio2 *engine = nullptr;
    IXAudio2MasteringVoice *masteringVoice = nullptr;
    IXAudio2SourceVoice *sourceVoice = nullptr;
    SoundCallbackHander callback;
};

// Program-wide output state: one output at a time. The source and the format are set by application threads
// while no output exists; the buffer and its descriptor belong to whichever thread refills (the starting
// thread once, then only the voice thread), and `submitted` is read by the voice thread while the
// destroying thread clears it, so it is atomic.
SoundRenderFunction gRender = nullptr;
void *gRenderArgument = nullptr;
bool gStereo = false;
std::atomic<SoundOutput *> gOutput{nullptr};
std::atomic<bool> gSubmitted{false};
XAUDIO2_BUFFER gBufferDescriptor{};
alignas(16) int16_t gSampleBuffer[kSoundOutputBufferBytes / 2];
WAVEFORMATEX gFormat{};
std::atomic<int32_t> gOutputRate{44100};
std::atomic<int32_t> gOutputChannels{1};
int32_t gSourceRate = 44100;
thread_local bool tInCallback = false;

void SoundCallbackHander::OnBufferEnd(void *) {
    tInCallback = true;
    const bool wasMarked = apiIsSoundCallbackThread();
    apiMarkSoundCallbackThread(true);
    if (gSubmitted.load(std::memory_order_acquire))
        soundOutputRefill();
    apiMarkSoundCallbackThread(wasMarked);
    tInCallback = false;
}

void releaseOutput(SoundOutput *output) {
    if (output->sourceVoice != nullptr)
        output->sourceVoice->DestroyVoice();
    if (output->masteringVoice != nullptr)
        output->masteringVoice->DestroyVoice();
    if (output->engine != nullptr)
        output->engine->Release();
    delete output;
}

} // namespace

bool soundOutputSetSource(SoundRenderFunction render, void *argument, bool stereo, int32_t sampleRate) {
    gRender = render;
    gRenderArgument = argument;
    gStereo = stereo;
    gSourceRate = sampleRate > 0 ? sampleRate : 44100;
    gOutputRate.store(gSourceRate, std::memory_order_relaxed);
    gOutputChannels.store(stereo ? 2 : 1, std::memory_order_relaxed);
    gOutput.store(nullptr);
    return true;
}

void soundOutputStart() {
    auto *output = new (std::nothrow) SoundOutput();
    if (output == nullptr)
        return;
    // The mastering voice is created at the mixer's default channel rate, as the output always has been:
    // the engine then converts the stream to that rate.
    const int32_t masteringRate = soundGetDefaultChannelRate();
    if (FAILED(XAudio2Create(&output->engine, 0, XAUDIO2_DEFAULT_PROCESSOR)) || output->engine == nullptr ||
        FAILED(output->engine->CreateMasteringVoice(&output->masteringVoice, XAUDIO2_DEFAULT_CHANNELS,
                                                    static_cast<uint32_t>(masteringRate), 0, nullptr, nullptr,
                                                    AudioCategory_GameEffects)) ||
        output->masteringVoice == nullptr) {
        releaseOutput(output);
        return;
    }
    const uint16_t channels = gStereo ? 2 : 1;
    gFormat = WAVEFORMATEX{};
    gFormat.wFormatTag = WAVE_FORMAT_PCM;
    gFormat.nChannels = channels;
    gFormat.nSamplesPerSec = static_cast<uint32_t>(gSourceRate);
    gFormat.wBitsPerSample = 16;
    gFormat.nBlockAlign = static_cast<uint16_t>(channels * 16 / 8);
    gFormat.nAvgBytesPerSec = gFormat.nBlockAlign * gFormat.nSamplesPerSec;
    gFormat.cbSize = 0;
    gOutputRate.store(gSourceRate, std::memory_order_relaxed);
    gOutputChannels.store(channels, std::memory_order_relaxed);
    if (FAILED(output->engine->CreateSourceVoice(&output->sourceVoice, &gFormat, 0, XAUDIO2_DEFAULT_FREQ_RATIO,
                                                 &output->callback, nullptr, nullptr)) ||
        output->sourceVoice == nullptr) {
        releaseOutput(output);
        return;
    }
    gOutput.store(output);
    // Not on the callback thread: this first buffer is silence.
    soundOutputRefill();
}

bool soundOutputRefill() {
    SoundOutput *output = gOutput.load();
    if (output == nullptr || output->sourceVoice == nullptr)
        return false;
    std::memset(gSampleBuffer, 0, sizeof(gSampleBuffer));
    gBufferDescriptor = XAUDIO2_BUFFER{};
    if (tInCallback && gRender != nullptr) {
        gRender(gRenderArgument, gSampleBuffer, gStereo ? kSoundOutputBufferBytes / 4 : kSoundOutputBufferBytes / 2);
    }
    gBufferDescriptor.AudioBytes = kSoundOutputBufferBytes;
    gBufferDescriptor.pAudioData = reinterpret_cast<const uint8_t *>(gSampleBuffer);
    if (FAILED(output->sourceVoice->SubmitSourceBuffer(&gBufferDescriptor, nullptr)))
        return false;
    if (FAILED(output->sourceVoice->Start(0, XAUDIO2_COMMIT_NOW)))
        return false;
    gSubmitted.store(true, std::memory_order_release);
    return true;
}

void soundOutputDestroy() {
    SoundOutput *output = gOutput.load();
    if (output == nullptr)
        return;
    if (SUCCEEDED(output->sourceVoice->Stop(0, XAUDIO2_COMMIT_NOW))) {
        // Cleared first: the flushed buffer's end notification must not render and resubmit.
        gSubmitted.store(false, std::memory_order_release);
        output->sourceVoice->FlushSourceBuffers();
    }
    gSubmitted.store(false, std::memory_order_release);
    gOutput.store(nullptr);
    releaseOutput(output);
}

bool soundOutputExists() { return gOutput.load() != nullptr; }
int32_t soundGetOutputRate() { return gOutputRate.load(std::memory_order_relaxed); }
int32_t soundGetOutputChannels() { return gOutputChannels.load(std::memory_order_relaxed); }
bool soundInCallbackThread() { return tInCallback; }
