// What the host's reset (platform/sensors/host.cpp) clears in each stand-in of this folder; nothing else includes
// this.
#pragma once

namespace sensors {

void activationClearRequests();
// Cancels the held operations (their handlers run with the cancelled status) and forgets devices and records.
void pnpClearHostState();
void accelerometerClearHostState();
// Each stops its delivery thread first (what was raised is delivered).
void compassClearHostState();
void geolocatorClearHostState();
void failingClear();

} // namespace sensors
