// For tests only: how much searching the configuration store does, so a test can see that storing and
// finding a setting costs the same in a small store and a large one.
#pragma once

#include <cstdint>

// Probes since the process started: one for each index slot, entry or pool string the store examines,
// while it looks a setting or a value up and while it indexes after a growth.
uint64_t configStoreProbeCount();
