// WASAPI capture as the runtime sees it: wave formats, the shared-mode audio client, its capture client, the
// session's control (with the session events a client registers) and the session's volume. The host's side of the
// stand-in (the device, its source and its pacing) is platform/wasapi/host.h.
#pragma once

#include <cstdint>

#include "platform/rt/unknown.h"
#include "platform/win32/types.h"

using REFERENCE_TIME = int64_t; // 100 ns units
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using LPCGUID = const GUID *;

// ---- wave formats (byte-packed, as the platform lays them out)
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes that follow this record
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format; // wFormatTag WAVE_FORMAT_EXTENSIBLE, cbSize at least 22
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr WORD kWaveFormatExtensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX); // 22
constexpr GUID KSDATAFORMAT_SUBTYPE_PCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD SPEAKER_FRONT_CENTER = 0x4;

// ---- result codes
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009u);
constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING = static_cast<HRESULT>(0x8889000Bu);
constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = static_cast<HRESULT>(0x8889000Eu);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = static_cast<HRESULT>(0x88890013u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = static_cast<HRESULT>(0x88890014u);
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = static_cast<HRESULT>(0x08890001u);

// ---- the audio client
enum AUDCLNT_SHAREMODE : int32_t { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };
// The client is told of captured data through the event given to SetEventHandle.
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;

struct IAudioClient : IUnknown {
    static constexpr GUID kIid{0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
    // Shared mode only; the format must be one IsFormatSupported answers S_OK for. Duration and period 0 let the
    // engine choose the buffer; the session identifier is accepted and has no effect.
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX *format, LPCGUID session) = 0;
    // The buffer's capacity in frames.
    virtual HRESULT GetBufferSize(UINT32 *frames) = 0;
    // S_OK, or S_FALSE with the closest format the engine has (freed with CoTaskMemFree), or
    // AUDCLNT_E_UNSUPPORTED_FORMAT; E_INVALIDARG for a format whose block align or byte rate contradicts it.
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX *format,
                                      WAVEFORMATEX **closest) = 0;
    // The engine's own format (a WAVEFORMATEXTENSIBLE when the device says so), freed with CoTaskMemFree.
    virtual HRESULT GetMixFormat(WAVEFORMATEX **format) = 0;
    virtual HRESULT Start() = 0;
    // S_FALSE when the stream was not running.
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetEventHandle(HANDLE event) = 0;
    // IAudioCaptureClient, IAudioSessionControl or ISimpleAudioVolume, after Initialize.
    virtual HRESULT GetService(REFIID iid, void **service) = 0;

protected:
    ~IAudioClient() = default;
};

// Asked for by the activation; what it adds to IAudioClient is not offered here.
struct IAudioClient2 : IAudioClient {
    static constexpr GUID kIid{0x726778CD, 0xF60A, 0x4EDA, {0x82, 0xDE, 0xE4, 0x76, 0x10, 0xCD, 0x78, 0xAA}};

protected:
    ~IAudioClient2() = default;
};

constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
constexpr DWORD AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;

struct IAudioCaptureClient : IUnknown {
    static constexpr GUID kIid{0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
    // The next packet, whole: its data stays valid until ReleaseBuffer. AUDCLNT_S_BUFFER_EMPTY (frames 0) when
    // nothing is captured. The positions may be null.
    virtual HRESULT GetBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition,
                              UINT64 *qpcPosition) = 0;
    // framesRead is 0 (the packet stays) or the packet's size (it goes).
    virtual HRESULT ReleaseBuffer(UINT32 framesRead) = 0;
    // Frames in the next packet; 0 when none.
    virtual HRESULT GetNextPacketSize(UINT32 *frames) = 0;

protected:
    ~IAudioCaptureClient() = default;
};

// ---- the session
enum AudioSessionState : int32_t {
    AudioSessionStateInactive = 0,
    AudioSessionStateActive = 1,
    AudioSessionStateExpired = 2
};
enum AudioSessionDisconnectReason : int32_t {
    DisconnectReasonDeviceRemoval = 0,
    DisconnectReasonServerShutdown = 1,
    DisconnectReasonFormatChanged = 2,
    DisconnectReasonSessionLogoff = 3,
    DisconnectReasonSessionDisconnected = 4,
    DisconnectReasonExclusiveModeOverride = 5
};

// What a registered client hears of its session. Called on the session's threads (here: the host's).
struct IAudioSessionEvents : IUnknown {
    static constexpr GUID kIid{0x24918ACC, 0x64B3, 0x37C1, {0x8C, 0xA9, 0x74, 0xA6, 0x6E, 0x99, 0x57, 0xA8}};
    virtual HRESULT OnDisplayNameChanged(LPCWSTR name, LPCGUID context) = 0;
    virtual HRESULT OnIconPathChanged(LPCWSTR path, LPCGUID context) = 0;
    virtual HRESULT OnSimpleVolumeChanged(float volume, BOOL mute, LPCGUID context) = 0;
    virtual HRESULT OnChannelVolumeChanged(DWORD channels, float *volumes, DWORD changed, LPCGUID context) = 0;
    virtual HRESULT OnGroupingParamChanged(LPCGUID grouping, LPCGUID context) = 0;
    virtual HRESULT OnStateChanged(AudioSessionState state) = 0;
    virtual HRESULT OnSessionDisconnected(AudioSessionDisconnectReason reason) = 0;

protected:
    ~IAudioSessionEvents() = default;
};

struct IAudioSessionControl : IUnknown {
    static constexpr GUID kIid{0xF4B1A599, 0x7266, 0x4319, {0xA8, 0xCA, 0xE7, 0x0A, 0xCB, 0x11, 0xE8, 0xCD}};
    virtual HRESULT GetState(AudioSessionState *state) = 0;
    // The session keeps a reference to the events object until it is unregistered.
    virtual HRESULT RegisterAudioSessionNotification(IAudioSessionEvents *events) = 0;
    // Returns once no notification to the object is under way.
    virtual HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents *events) = 0;

protected:
    ~IAudioSessionControl() = default;
};

struct ISimpleAudioVolume : IUnknown {
    static constexpr GUID kIid{0x87CE5498, 0x68D6, 0x44E5, {0x92, 0x15, 0x6D, 0xA4, 0x7E, 0xF8, 0x83, 0xD8}};
    // 0.0 to 1.0; E_INVALIDARG outside.
    virtual HRESULT SetMasterVolume(float level, LPCGUID context) = 0;
    virtual HRESULT GetMasterVolume(float *level) = 0;
    virtual HRESULT SetMute(BOOL mute, LPCGUID context) = 0;
    virtual HRESULT GetMute(BOOL *mute) = 0;

protected:
    ~ISimpleAudioVolume() = default;
};
