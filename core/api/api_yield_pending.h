// The yield's summary word: one bit per kind of work a yield may find (queued events, armed timers, something
// for a module's yield poll). The room that owns the work sets its bit when the work appears and clears it
// when none is left; a yield reads the word and skips the rooms whose bit is clear.
#pragma once

#include <atomic>
#include <cstdint>

enum YieldPendingBit : uint32_t {
    kYieldPendingEvents = 1u << 0, // the event queue holds an event (for some thread)
    kYieldPendingTimers = 1u << 1, // some thread has a timer set
    kYieldPendingPoll = 1u << 2,   // a module's yield poll has something to look at (open sockets, a lookup)
};

namespace yield_pending_detail {
extern std::atomic<uint32_t> gWord;
} // namespace yield_pending_detail

inline uint32_t yieldPending() { return yield_pending_detail::gWord.load(std::memory_order_acquire); }
inline bool yieldPendingHas(uint32_t bit) { return (yieldPending() & bit) != 0; }
inline void yieldPendingSet(uint32_t bit) { yield_pending_detail::gWord.fetch_or(bit, std::memory_order_seq_cst); }
inline void yieldPendingClear(uint32_t bit) { yield_pending_detail::gWord.fetch_and(~bit, std::memory_order_seq_cst); }

// A bit that stands for "count is above zero", for counts changed by several threads without a common lock:
// the bit is set after each rise from zero, and a fall to zero clears it and then looks at the count again,
// so a rise racing the fall always leaves the bit set.
inline void yieldPendingCountUp(std::atomic<int32_t> &count, uint32_t bit, int32_t by = 1) {
    if (count.fetch_add(by, std::memory_order_seq_cst) == 0)
        yieldPendingSet(bit);
}
inline void yieldPendingCountDown(std::atomic<int32_t> &count, uint32_t bit, int32_t by = 1) {
    if (count.fetch_sub(by, std::memory_order_seq_cst) == by) {
        yieldPendingClear(bit);
        if (count.load(std::memory_order_seq_cst) != 0)
            yieldPendingSet(bit);
    }
}
