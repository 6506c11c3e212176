// Media Foundation as the runtime sees it: the counted start-up and shut-down, attribute stores, the work queues
// (asynchronous callbacks and results, queued and waiting work items, shared named queues) and the creation of
// in-process objects by class identifier. The Media Engine itself is in platform/mf/mfmediaengine.h.
#pragma once

#include <cstdint>

#include "platform/rt/unknown.h"
#include "platform/win32/types.h"

using UINT32 = uint32_t;
using REFGUID = const GUID &;
using CLSID = GUID;
using REFCLSID = const CLSID &;

constexpr ULONG MF_VERSION = 0x00020070;
constexpr DWORD MFSTARTUP_FULL = 0;
constexpr DWORD MFSTARTUP_LITE = 1;

constexpr HRESULT MF_E_SHUTDOWN = static_cast<HRESULT>(0xC00D3E85u);
constexpr HRESULT MF_E_NOT_INITIALIZED = static_cast<HRESULT>(0xC00D36B6u);
constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
constexpr HRESULT MF_E_NOT_FOUND = static_cast<HRESULT>(0xC00D36D5u);
// A source whose bytes no demuxer or decoder takes, and a stream whose data stops decoding part-way.
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
constexpr HRESULT MF_E_INVALID_STREAM_DATA = static_cast<HRESULT>(0xC00D36CBu);

// Counts start-ups (full and lite apart); each is matched by one MFShutdown. A version other than MF_VERSION is
// refused.
constexpr HRESULT MF_E_BAD_STARTUP_VERSION = static_cast<HRESULT>(0xC00D36E3u);
HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();

// ---- attribute stores (only unknown-valued attributes are kept)
struct IMFAttributes : IUnknown {
    static constexpr GUID kIid{0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};
    virtual HRESULT SetUnknown(REFGUID key, IUnknown *value) = 0;
    // The stored object queried for iid; MF_E_ATTRIBUTENOTFOUND when the key holds none.
    virtual HRESULT GetUnknown(REFGUID key, REFIID iid, void **value) = 0;
    virtual HRESULT GetCount(UINT32 *count) = 0;

protected:
    ~IMFAttributes() = default;
};
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
HRESULT MFCreateAttributes(IMFAttributes **attributes, UINT32 initialSize);

// ---- objects by class identifier
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
struct MULTI_QI {
    const IID *pIID;
    IUnknown *pItf;
    HRESULT hr;
};
// Creates the class's object (only the classes platform/mf offers are known) and asks it for each interface.
HRESULT CoCreateInstanceFromApp(REFCLSID clsid, IUnknown *outer, DWORD context, void *reserved, DWORD count,
                                MULTI_QI *results);

// ---- work queues
// Work on a queue runs on that queue's threads: queue 5, the multithreaded callback queue, runs items on a pool;
// a queue locked by name (MFLockSharedWorkQueue) runs its items one at a time on a thread of its own.
constexpr DWORD MFASYNC_CALLBACK_QUEUE_STANDARD = 1;
constexpr DWORD MFASYNC_CALLBACK_QUEUE_MULTITHREADED = 5;
using MFWORKITEM_KEY = uint64_t;

struct IMFAsyncResult;

struct IMFAsyncCallback : IUnknown {
    static constexpr GUID kIid{0xA27003CF, 0x2354, 0x4F2A, {0x8D, 0x6A, 0xAB, 0x7C, 0xFF, 0x15, 0x43, 0x7E}};
    // The flags and the queue Invoke runs on.
    virtual HRESULT GetParameters(DWORD *flags, DWORD *queue) = 0;
    virtual HRESULT Invoke(IMFAsyncResult *result) = 0;

protected:
    ~IMFAsyncCallback() = default;
};

struct IMFAsyncResult : IUnknown {
    static constexpr GUID kIid{0xAC6B7889, 0x0740, 0x4D51, {0x86, 0x19, 0x90, 0x59, 0x94, 0xA5, 0x5C, 0xC6}};
    virtual HRESULT GetState(IUnknown **state) = 0;
    virtual HRESULT GetStatus() = 0;
    virtual HRESULT SetStatus(HRESULT status) = 0;
    virtual HRESULT GetObject(IUnknown **object) = 0;
    virtual IUnknown *GetStateNoAddRef() = 0;

protected:
    ~IMFAsyncResult() = default;
};

HRESULT MFCreateAsyncResult(IUnknown *object, IMFAsyncCallback *callback, IUnknown *state, IMFAsyncResult **result);
// Queues the callback's Invoke with a fresh result holding the state; priority is accepted and has no effect.
HRESULT MFPutWorkItem2(DWORD queue, LONG priority, IMFAsyncCallback *callback, IUnknown *state);
// Waits for the event, then queues the result's callback on its queue (its status S_OK). The key cancels the wait.
HRESULT MFPutWaitingWorkItem(HANDLE event, LONG priority, IMFAsyncResult *result, MFWORKITEM_KEY *key);
// Cancels a wait that has not fired: its callback never runs. MF_E_NOT_FOUND when the key fired or is unknown.
HRESULT MFCancelWorkItem(MFWORKITEM_KEY key);
// A serial queue shared under the name: the first lock creates it, each lock counts; basePriority has no effect.
HRESULT MFLockSharedWorkQueue(const char16_t *className, LONG basePriority, DWORD *taskId, DWORD *queue);
// Drops one lock; the last ends the queue after the items already queued on it have run.
HRESULT MFUnlockWorkQueue(DWORD queue);
