// The host's reset of every stand-in of this folder.
#include "platform/sensors/host.h"

#include "platform/sensors/host_state.h"

namespace sensors_host {

void reset() {
    sensors::activationClearRequests();
    sensors::pnpClearHostState();
    sensors::accelerometerClearHostState();
    sensors::compassClearHostState();
    sensors::geolocatorClearHostState();
    sensors::failingClear();
}

} // namespace sensors_host
