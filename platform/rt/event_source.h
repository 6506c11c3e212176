// Delegates and event sources. A delegate is an IUnknown with an Invoke method; registrations are identified by
// 64-bit tokens. A source calls its delegates outside its own lock, on a snapshot of the list, and drops a delegate
// whose Invoke reports that its receiver is gone.
//
// A static event (one that lives from library load to unload) is a source created once and never destroyed:
//   static auto& source = *new rt::EventSource<IHandler>();
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/unknown.h"

struct EventRegistrationToken {
    std::int64_t value;
};

namespace rt {

template <class Delegate> class EventSource {
public:
    HRESULT add(Delegate *handler, EventRegistrationToken *token) {
        if (!handler || !token)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        token->value = next_++;
        entries_.push_back({token->value, ComPtr<Delegate>(handler)});
        return S_OK;
    }

    HRESULT remove(EventRegistrationToken token) {
        ComPtr<Delegate> dropped; // released outside the lock
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->token == token.value) {
                dropped = std::move(it->handler);
                entries_.erase(it);
                break;
            }
        }
        return S_OK;
    }

    // Calls every registered delegate with the arguments; returns the number called.
    template <class... Args> std::size_t invoke(Args &&...args) {
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
        }
        for (auto &e : snapshot) {
            HRESULT hr = e.handler->Invoke(args...);
            if (hr == RPC_E_DISCONNECTED)
                remove(EventRegistrationToken{e.token});
        }
        return snapshot.size();
    }

    // Drops every registration (the delegates are released outside the lock).
    void clear() {
        std::vector<Entry> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::int64_t token;
        ComPtr<Delegate> handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::int64_t next_ = 1;
};

} // namespace rt
