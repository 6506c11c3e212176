// Media Foundation's counted start-up, the attribute store and the creation of objects by class identifier.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/mf/com_object.h"
#include "platform/mf/host.h"
#include "platform/mf/mf_internal.h"
#include "platform/mf/mfapi.h"

namespace {

// Keeps the start-up count that gates engine creation, stores the attributes that carry an
// engine's callback, and makes the class factory. A caller starts up, gets the factory by class
// identifier, fills an attribute store and passes it to the factory, which refuses while no
// start-up is live. The counters share one mutex, and each attribute store has its own.
std::mutex gCountMutex;
mf_host::Counters gCounts; // guarded by gCountMutex (engine counts are kept by the engine)

class Attributes final : public mf::ComObject<IMFAttributes> {
public:
    HRESULT SetUnknown(REFGUID key, IUnknown *value) override {
        if (HRESULT hr = mf::injected(mf_host::Call::SetUnknown); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &entry : entries_) {
            if (entry.first == key) {
                // The new value gains its reference before the old one loses its own, so storing
                // the same pointer again cannot destroy it: a count of 1 goes to 2 and back to 1.
                if (value != nullptr)
                    value->AddRef();
                if (entry.second != nullptr)
                    entry.second->Release();
                entry.second = value;
                return S_OK;
            }
        }
        // A null value still makes an entry: GetCount includes it, while GetUnknown answers
        // MF_E_ATTRIBUTENOTFOUND for its key.
        if (value != nullptr)
            value->AddRef();
        entries_.emplace_back(key, value);
        return S_OK;
    }
    HRESULT GetUnknown(REFGUID key, REFIID iid, void **value) override {
        if (value == nullptr)
            return E_POINTER;
        *value = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        // A successful QueryInterface gives the caller a reference separate from the store's, so
        // the object outlives this store if need be.
        for (auto &entry : entries_)
            if (entry.first == key)
                return entry.second != nullptr ? entry.second->QueryInterface(iid, value) : MF_E_ATTRIBUTENOTFOUND;
        return MF_E_ATTRIBUTENOTFOUND;
    }
    HRESULT GetCount(UINT32 *count) override {
        if (count == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *count = static_cast<UINT32>(entries_.size());
        return S_OK;
    }

private:
    ~Attributes() override {
        for (auto &entry : entries_)
            if (entry.second != nullptr)
                entry.second->Release();
    }
    std::mutex mutex_;
    std::vector<std::pair<GUID, IUnknown *>> entries_;
};

} // namespace

namespace mf {

bool started() {
    std::lock_guard<std::mutex> lock(gCountMutex);
    return gCounts.live > 0;
}

// Returns a copy taken under the lock; the host surface fills in enginesAlive afterwards.
mf_host::Counters startupCounts() {
    std::lock_guard<std::mutex> lock(gCountMutex);
    return gCounts;
}

void resetStartupCounts() {
    std::lock_guard<std::mutex> lock(gCountMutex);
    gCounts = mf_host::Counters{};
}

} // namespace mf

HRESULT MFStartup(ULONG version, DWORD flags) {
    mf::logCall("MFStartup");
    // Taken before the arguments are checked, so a call with a wrong version uses up an injected
    // failure too.
    if (HRESULT hr = mf::injected(mf_host::Call::Startup); FAILED(hr))
        return hr;
    if (version != MF_VERSION)
        return MF_E_BAD_STARTUP_VERSION;
    if (flags != MFSTARTUP_FULL && flags != MFSTARTUP_LITE)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(gCountMutex);
    // One lite and one full start-up leave each of those counters at 1 and live at 2.
    ++(flags == MFSTARTUP_LITE ? gCounts.liteStartups : gCounts.fullStartups);
    ++gCounts.live;
    return S_OK;
}

HRESULT MFShutdown() {
    mf::logCall("MFShutdown");
    std::lock_guard<std::mutex> lock(gCountMutex);
    // An unmatched shut-down is turned away before any counter changes, so live never drops below
    // zero here.
    if (gCounts.live <= 0)
        return MF_E_NOT_INITIALIZED;
    ++gCounts.shutdowns;
    --gCounts.live;
    return S_OK;
}

HRESULT MFCreateAttributes(IMFAttributes **attributes, UINT32) {
    if (attributes == nullptr)
        return E_POINTER;
    *attributes = nullptr;
    if (HRESULT hr = mf::injected(mf_host::Call::CreateAttributes); FAILED(hr))
        return hr;
    *attributes = new Attributes();
    return S_OK;
}

HRESULT CoCreateInstanceFromApp(REFCLSID clsid, IUnknown *outer, DWORD context, void *, DWORD count,
                                MULTI_QI *results) {
    mf::logCall("CoCreateInstanceFromApp");
    if (results == nullptr || count == 0)
        return E_INVALIDARG;
    // Filled in before the later checks, so a failure past this point leaves null pointers for the
    // caller to see.
    for (DWORD i = 0; i < count; ++i) {
        results[i].pItf = nullptr;
        results[i].hr = E_NOINTERFACE;
    }
    if (HRESULT hr = mf::injected(mf_host::Call::CoCreate); FAILED(hr))
        return hr;
    if (outer != nullptr)
        return E_NOINTERFACE; // no class here can be aggregated
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    IUnknown *object = mf::createObject(clsid);
    if (object == nullptr)
        return REGDB_E_CLASSNOTREG;
    DWORD got = 0;
    for (DWORD i = 0; i < count; ++i) {
        // An entry without an interface identifier keeps the E_NOINTERFACE set above and does not
        // add to got.
        if (results[i].pIID == nullptr)
            continue;
        results[i].hr = object->QueryInterface(*results[i].pIID, reinterpret_cast<void **>(&results[i].pItf));
        got += SUCCEEDED(results[i].hr) ? 1 : 0;
    }
    // Drops the creation reference. Interfaces handed out above keep the object alive; if there
    // were none, it goes away here.
    object->Release();
    return got == count ? S_OK : E_NOINTERFACE;
}
