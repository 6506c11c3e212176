// What the stand-ins' host surfaces share: the one process-wide instance of a host's state, and a bounded log of the
// calls a stand-in was made with, beside failures the host injects per kind of call.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt/hresult.h"

namespace rt {

// The process's one T, made on first use and never destroyed: objects released at exit and threads that run late
// (delivery threads, pool completions) may still reach it. Stand-ins that each keep a T of a shared type tell theirs
// apart by a Tag of their own.
template <class T, class Tag = T> T &processSingleton() {
    static T *instance = new T();
    return *instance;
}

// The call log and the injected failures of one stand-in. `Call` names the kinds of call that can be made to fail.
// Its lock is taken last: nothing else is locked or called while it is held.
template <class Call> class HostCalls {
public:
    static constexpr std::size_t kMaxCalls = 100000; // later calls are no longer logged

    void log(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.size() < kMaxCalls)
            calls_.push_back(std::move(line));
    }

    // The next `times` calls of that kind fail with hr (replacing what was injected for it before).
    void failNext(Call call, HRESULT hr, int times) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_[call] = {hr, times};
    }

    // The injected result for this call, consuming one use; S_OK when none.
    HRESULT injected(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = failures_.find(call);
        if (it == failures_.end() || it->second.second <= 0)
            return S_OK;
        const HRESULT hr = it->second.first;
        if (--it->second.second == 0)
            failures_.erase(it);
        return hr;
    }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    // Forgets the log and every injected failure.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.clear();
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::map<Call, std::pair<HRESULT, int>> failures_;
    std::vector<std::string> calls_;
};

} // namespace rt
