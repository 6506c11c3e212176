// The slot of the state holder's operations that the bridge hands in.
#include "win8/recording/record_state_events.h"

namespace {
std::atomic<const RecordStateEvents *> gEvents{nullptr}; // written at library load and unload, read by recorders
} // namespace

void recordSetStateEvents(const RecordStateEvents *events) { gEvents.store(events, std::memory_order_release); }

const RecordStateEvents *recordStateEvents() { return gEvents.load(std::memory_order_acquire); }
