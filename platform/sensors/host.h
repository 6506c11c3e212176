// The host's control surface over the device and sensor stand-ins (the front end and tests use it; the runtime
// never includes this). For device enumeration: the devices that exist, how their queries complete, and what the
// queries asked. Everything starts empty: with no device installed a query completes with an empty collection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sensors_host {

// ---- activation

// Every class name asked of sensorsGetActivationFactory, in order, served or not.
std::vector<std::u16string> activationRequests();

// ---- device enumeration (PnpObject)

// One device of type Device. A property left empty is one the device does not have.
struct PnpDevice {
    std::optional<std::u16string> container; // its container id, "{...}"; the computer's own is kPnpComputerContainer
    std::optional<std::u16string> provider;  // driver provider
    std::optional<std::u16string> version;   // driver version
};

// Adds a device after those installed before.
void pnpInstallDevice(const PnpDevice &device);
// A device of the computer's own container with the given driver provider and version.
void pnpInstallComputerDevice(const std::u16string &provider, const std::u16string &version);

enum class PnpCompletion {
    Immediate, // the operation has completed when FindAllAsync returns
    Held,      // it waits until pnpReleaseHeld
    Failed,    // it ends at once with an error (E_FAIL)
    Refused,   // FindAllAsync itself fails (E_FAIL) and returns no operation
};
void pnpSetCompletion(PnpCompletion completion);

// Completes every held operation on the calling thread (their handlers run on it); returns how many there were.
int pnpReleaseHeld();
int pnpHeldCount();

// What one FindAllAsync call asked.
struct PnpQuery {
    int32_t type = 0;
    std::vector<std::u16string> keys;
    bool filtered = false; // called with a filter (FindAllAsyncAqsFilter)
    std::u16string filter;
};
std::vector<PnpQuery> pnpQueries();

// Forgets the devices, the records and the held operations (held operations are cancelled), and completes
// immediately again.
void reset();

} // namespace sensors_host
