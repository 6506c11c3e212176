// The Media Engine as the runtime sees it: an engine made by its class factory with a notify object in its
// attributes, that loads a file by path, plays, pauses, seeks, reports its time, duration, volume and error, and
// tells the notify object of each event in the order a media element reports them.
#pragma once

#include <cstdint>

#include "platform/mf/mfapi.h"

using BSTR = char16_t *;
using DWORD_PTR = uintptr_t;
using USHORT = uint16_t;

// The attribute that carries the notify object to CreateInstance.
constexpr GUID MF_MEDIA_ENGINE_CALLBACK{0xC60381B8, 0x83A4, 0x41F8, {0xA3, 0xD0, 0xDE, 0x05, 0x07, 0x68, 0x49, 0xA9}};
// The class whose object is the engine's class factory.
constexpr CLSID CLSID_MFMediaEngineClassFactory{
    0xB44392DA, 0x499B, 0x446B, {0xA4, 0xCB, 0x00, 0x5F, 0xEA, 0xD0, 0xE6, 0xD5}};

constexpr DWORD MF_MEDIA_ENGINE_AUDIOONLY = 0x1;

enum MF_MEDIA_ENGINE_EVENT : DWORD {
    MF_MEDIA_ENGINE_EVENT_LOADSTART = 1,
    MF_MEDIA_ENGINE_EVENT_PROGRESS = 2,
    MF_MEDIA_ENGINE_EVENT_SUSPEND = 3,
    MF_MEDIA_ENGINE_EVENT_ABORT = 4,
    MF_MEDIA_ENGINE_EVENT_ERROR = 5,
    MF_MEDIA_ENGINE_EVENT_EMPTIED = 6,
    MF_MEDIA_ENGINE_EVENT_STALLED = 7,
    MF_MEDIA_ENGINE_EVENT_PLAY = 8,
    MF_MEDIA_ENGINE_EVENT_PAUSE = 9,
    MF_MEDIA_ENGINE_EVENT_LOADEDMETADATA = 10,
    MF_MEDIA_ENGINE_EVENT_LOADEDDATA = 11,
    MF_MEDIA_ENGINE_EVENT_WAITING = 12,
    MF_MEDIA_ENGINE_EVENT_PLAYING = 13,
    MF_MEDIA_ENGINE_EVENT_CANPLAY = 14,
    MF_MEDIA_ENGINE_EVENT_CANPLAYTHROUGH = 15,
    MF_MEDIA_ENGINE_EVENT_SEEKING = 16,
    MF_MEDIA_ENGINE_EVENT_SEEKED = 17,
    MF_MEDIA_ENGINE_EVENT_TIMEUPDATE = 18,
    MF_MEDIA_ENGINE_EVENT_ENDED = 19,
    MF_MEDIA_ENGINE_EVENT_RATECHANGE = 20,
    MF_MEDIA_ENGINE_EVENT_DURATIONCHANGE = 21,
    MF_MEDIA_ENGINE_EVENT_VOLUMECHANGE = 22,
    MF_MEDIA_ENGINE_EVENT_NOTIFYSTABLESTATE = 1008,
};

enum MF_MEDIA_ENGINE_ERR : USHORT {
    MF_MEDIA_ENGINE_ERR_NOERROR = 0,
    MF_MEDIA_ENGINE_ERR_ABORTED = 1,
    MF_MEDIA_ENGINE_ERR_NETWORK = 2,
    MF_MEDIA_ENGINE_ERR_DECODE = 3,
    MF_MEDIA_ENGINE_ERR_SRC_NOT_SUPPORTED = 4,
};

struct IMFMediaEngineNotify : IUnknown {
    static constexpr GUID kIid{0xFEE7C112, 0xE776, 0x42B5, {0x9B, 0xBF, 0x00, 0x48, 0x52, 0x4E, 0x2B, 0xD5}};
    // Called on the engine's thread, one event at a time.
    virtual HRESULT EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) = 0;

protected:
    ~IMFMediaEngineNotify() = default;
};

struct IMFMediaError : IUnknown {
    static constexpr GUID kIid{0xFC0E10D2, 0xAB2A, 0x4501, {0xA9, 0x51, 0x06, 0xBB, 0x10, 0x75, 0x18, 0x4C}};
    virtual USHORT GetErrorCode() = 0;
    virtual HRESULT GetExtendedErrorCode() = 0;

protected:
    ~IMFMediaError() = default;
};

struct IMFMediaEngine : IUnknown {
    static constexpr GUID kIid{0x98A1B0BB, 0x03EB, 0x4935, {0xAE, 0x7C, 0x93, 0xC1, 0xFA, 0x0E, 0x1C, 0x93}};
    // The last error, or S_OK with null when there is none.
    virtual HRESULT GetError(IMFMediaError **error) = 0;
    // A file path (the engine keeps its own copy); null empties the engine.
    virtual HRESULT SetSource(BSTR url) = 0;
    virtual double GetCurrentTime() = 0;
    virtual HRESULT SetCurrentTime(double seconds) = 0;
    // NaN until the source's metadata is loaded.
    virtual double GetDuration() = 0;
    virtual BOOL IsPaused() = 0;
    virtual BOOL IsEnded() = 0;
    virtual double GetVolume() = 0;
    // Clamped to 0..1.
    virtual HRESULT SetVolume(double volume) = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Pause() = 0;
    // Ends the engine: queued events are dropped, an event in delivery is waited for (unless called from it); every
    // later call fails with MF_E_SHUTDOWN.
    virtual HRESULT Shutdown() = 0;

protected:
    ~IMFMediaEngine() = default;
};

struct IMFMediaEngineClassFactory : IUnknown {
    static constexpr GUID kIid{0x4D645ACE, 0x26AA, 0x4688, {0x9B, 0xE1, 0xDF, 0x35, 0x16, 0x99, 0x0B, 0x93}};
    virtual HRESULT CreateInstance(DWORD flags, IMFAttributes *attributes, IMFMediaEngine **engine) = 0;
    virtual HRESULT CreateTimeRange(void **range) = 0;
    virtual HRESULT CreateError(IMFMediaError **error) = 0;

protected:
    ~IMFMediaEngineClassFactory() = default;
};
