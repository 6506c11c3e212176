// The Media Foundation stand-in's host surface: configuration, call log, failure injection and counters.
#include <map>
#include <mutex>

#include "platform/mf/host.h"
#include "platform/mf/mf_internal.h"

namespace {

constexpr size_t kMaxCallLog = 100000;

struct Host {
    std::mutex mutex;
    mf_host::Config config;
    std::map<mf_host::Call, std::pair<HRESULT, int>> failures;
    std::vector<std::string> calls;
};

Host &host() {
    static Host *h = new Host(); // outlives every engine, including ones released at exit
    return *h;
}

} // namespace

namespace mf {

void logCall(const std::string &line) {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.calls.size() < kMaxCallLog)
        h.calls.push_back(line);
}

HRESULT injected(mf_host::Call call) {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.failures.find(call);
    if (it == h.failures.end() || it->second.second <= 0)
        return S_OK;
    const HRESULT hr = it->second.first;
    if (--it->second.second == 0)
        h.failures.erase(it);
    return hr;
}

} // namespace mf

namespace mf_host {

void configure(const Config &config) {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.config = config;
}

Config configuration() {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.config;
}

void advance(int64_t ms) { mf::enginesAdvance(ms); }
void waitIdle() { mf::enginesWaitIdle(); }
void completeLoads() { mf::enginesCompleteLoads(); }
void raiseEvent(uint32_t event, uintptr_t param1, uint32_t param2) { mf::enginesRaise(event, param1, param2); }

void failNext(Call call, HRESULT hr, int times) {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.failures[call] = {hr, times};
}

std::vector<std::string> calls() {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.calls;
}

void clearCalls() {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.calls.clear();
}

Counters counters() {
    Counters c = mf::startupCounts();
    c.enginesAlive = mf::enginesAlive();
    return c;
}

void reset() {
    {
        Host &h = host();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.config = Config{};
        h.failures.clear();
        h.calls.clear();
    }
    mf::resetStartupCounts();
}

} // namespace mf_host
