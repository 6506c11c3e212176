// The closed flag of an object that can be closed. Calls through a closed object's wrappers fail with
// RO_E_CLOSED and do not reach the method body.
#pragma once

#include <atomic>

namespace rt {

class ClosedFlag {
public:
    bool isClosed() const { return closed_.load(std::memory_order_acquire); }
    // True for the call that closed it.
    bool close() { return !closed_.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> closed_{false};
};

} // namespace rt
