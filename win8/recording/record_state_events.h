// How the recorder's states reach the front end: the runtime classes DeviceStateChangedEvent (the state holder the
// front end sees as the sender) and its static StateChanged event live in the bridge, which hands this room their
// two operations when the library loads and takes them back when it unloads.
#pragma once

#include <atomic>
#include <cstdint>

#include "qor_native/runtime_classes.h"

struct RecordStateEvents {
    // A new state holder with one reference, its state 0; *state receives the holder's state word, which lives as
    // long as the holder. Throws when the holder cannot be made.
    __IDeviceStateChangedEventPublicNonVirtuals *(*createHolder)(std::atomic<int32_t> **state);
    // Calls every StateChanged delegate with the holder as sender and new arguments carrying state and result.
    void (*raise)(__IDeviceStateChangedEventPublicNonVirtuals *holder, int32_t state, HRESULT result);
};

void recordSetStateEvents(const RecordStateEvents *events);
// The operations handed in, or null.
const RecordStateEvents *recordStateEvents();
