// The audio engine as the runtime sees it: an engine object, one mastering voice, source voices that play
// submitted PCM buffers and report buffer ends through a voice callback on the engine's own voice thread.
// Only what the sound output calls is here.
#pragma once

#include <cstdint>

#include "platform/rt/hresult.h"

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t XAUDIO2_DEFAULT_PROCESSOR = 1;
constexpr uint32_t XAUDIO2_DEFAULT_CHANNELS = 0;
constexpr uint32_t XAUDIO2_DEFAULT_SAMPLERATE = 0;
constexpr float XAUDIO2_DEFAULT_FREQ_RATIO = 2.0f;
constexpr uint32_t XAUDIO2_COMMIT_NOW = 0;
// Too many buffers queued, or a call the voice cannot take in its state.
constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001u);
constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88960004u);

enum AUDIO_STREAM_CATEGORY : int32_t {
    AudioCategory_Other = 0,
    AudioCategory_GameEffects = 6,
};

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct XAUDIO2_BUFFER {
    uint32_t Flags;
    uint32_t AudioBytes;
    const uint8_t *pAudioData;
    uint32_t PlayBegin;
    uint32_t PlayLength;
    uint32_t LoopBegin;
    uint32_t LoopLength;
    uint32_t LoopCount;
    void *pContext;
};

struct XAUDIO2_BUFFER_WMA;
struct XAUDIO2_VOICE_SENDS;
struct XAUDIO2_EFFECT_CHAIN;

// Called on the engine's voice thread, never concurrently with itself.
class IXAudio2VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void *bufferContext) = 0;
    virtual void OnBufferEnd(void *bufferContext) = 0;
    virtual void OnLoopEnd(void *bufferContext) = 0;
    virtual void OnVoiceError(void *bufferContext, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

class IXAudio2Voice {
public:
    // Waits for a callback in flight; no callback of the voice runs after it returns.
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
protected:
    ~IXAudio2MasteringVoice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    virtual HRESULT Start(uint32_t flags, uint32_t operationSet) = 0;
    virtual HRESULT Stop(uint32_t flags, uint32_t operationSet) = 0;
    // The bytes are copied at the call; the caller may reuse its buffer at once.
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER *buffer, const XAUDIO2_BUFFER_WMA *wma) = 0;
    // Drops the queued buffers; each is reported through OnBufferEnd on the voice thread.
    virtual HRESULT FlushSourceBuffers() = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

class IXAudio2 {
public:
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice **voice, const WAVEFORMATEX *format, uint32_t flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback *callback,
                                      const XAUDIO2_VOICE_SENDS *sends, const XAUDIO2_EFFECT_CHAIN *effects) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice **voice, uint32_t inputChannels,
                                         uint32_t inputSampleRate, uint32_t flags, const char16_t *deviceId,
                                         const XAUDIO2_EFFECT_CHAIN *effects, AUDIO_STREAM_CATEGORY category) = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IXAudio2() = default;
};

// The library's engine-creation export.
extern "C" HRESULT XAudio2Create(IXAudio2 **engine, uint32_t flags, uint32_t processor);
