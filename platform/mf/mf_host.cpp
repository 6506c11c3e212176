// The Media Foundation stand-in's host surface: configuration, call log, failure injection and counters.
#include <mutex>

#include "platform/mf/host.h"
#include "platform/mf/mf_internal.h"
#include "platform/rt/host_calls.h"

namespace {

struct Host {
    std::mutex mutex; // guards config
    mf_host::Config config;
    rt::HostCalls<mf_host::Call> calls;
};

// Outlives every engine, including ones released at exit.
Host &host() { return rt::processSingleton<Host>(); }

} // namespace

namespace mf {

void logCall(const std::string &line) { host().calls.log(line); }

HRESULT injected(mf_host::Call call) { return host().calls.injected(call); }

} // namespace mf

namespace mf_host {

// Reaches only engines made afterwards, because Core copies clock and holdLoads in its
// constructor.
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

void failNext(Call call, HRESULT hr, int times) { host().calls.failNext(call, hr, times); }

std::vector<std::string> calls() { return host().calls.calls(); }

void clearCalls() { host().calls.clearCalls(); }

// The two sources are read one after the other under different locks, so the result is not a
// single snapshot.
Counters counters() {
    Counters c = mf::startupCounts();
    c.enginesAlive = mf::enginesAlive();
    return c;
}

// Engines already made are left running and keep the settings they were built with.
void reset() {
    {
        Host &h = host();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.config = Config{};
    }
    host().calls.reset();
    mf::resetStartupCounts();
}

} // namespace mf_host
