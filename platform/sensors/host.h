// The host's control surface over the device and sensor stand-ins (the front end and tests use it; the runtime
// never includes this). For device enumeration: the devices that exist, how their queries complete, and what the
// queries asked. For the sensors: which are installed, the readings they raise and what was asked of them.
// Everything starts empty: with no device installed a query completes with an empty collection, and no sensor
// exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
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

// Completes every held operation on the calling thread (their handlers then run on the pool); returns how many.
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

// ---- failure injection

// Makes the named call of a stand-in fail (E_FAIL) until cleared: "Accelerometer.GetDefault"; "Compass.GetDefault",
// "Compass.MinimumReportInterval", "Compass.ReportInterval", "Compass.AddReadingChanged",
// "Compass.RemoveReadingChanged"; "Geolocator.Activate", "Geolocator.ReportInterval",
// "Geolocator.MovementThreshold", "Geolocator.DesiredAccuracy", "Geolocator.GetDesiredAccuracy",
// "Geolocator.AddPositionChanged", "Geolocator.RemovePositionChanged", "Geolocator.Close" and
// "Geolocator.Coordinate" (a delivered position's coordinate).
void setFailing(const std::string &call, bool fails);

// ---- accelerometer

// Whether GetDefault answers a sensor.
void accelerometerInstall(bool installed);
int accelerometerDefaultCalls();

// ---- compass

// Installs a compass with the given minimum report interval (replacing one installed before).
void compassInstall(std::uint32_t minimumIntervalMs);
// Raises a reading on the sensor's thread; false when no compass is installed.
bool compassEmit(double magneticNorth, std::optional<double> trueNorth = std::nullopt);
// Waits until every reading raised before has been delivered to the handlers.
void compassAwaitDelivery();
int compassDelivered();
std::uint32_t compassReportInterval();
int compassHandlerCount();
// What was asked, in order: "default" (GetDefault), "interval N", "add", "remove".
std::vector<std::string> compassLog();
bool compassOnDeliveryThread();

// ---- geolocation

// Whether activating the service succeeds.
void geolocatorInstall(bool installed);

// One position. The optional fields left empty are ones the fix does not have.
struct GeoFix {
    double latitude = 0, longitude = 0;
    std::optional<double> altitude;
    double accuracy = 0;
    std::optional<double> altitudeAccuracy;
    std::optional<double> heading;
    std::optional<double> speed;
    std::int64_t timestamp = 0; // 100-nanosecond ticks
};
// Raises a position on the service's thread, to every object not closed; false when out of memory.
bool geolocatorEmit(const GeoFix &fix);
void geolocatorAwaitDelivery();
bool geolocatorOnDeliveryThread();

// One call made of a service object, or "activate", with the thread that made it. The calls: "activate",
// "ReportInterval=N", "MovementThreshold=D", "DesiredAccuracy=Default|High", "DesiredAccuracy?" (read),
// "PositionChanged+", "PositionChanged-", "Close".
struct GeolocatorCall {
    std::string call;
    std::thread::id thread;
};
std::vector<GeolocatorCall> geolocatorLog();
int geolocatorObjectsMade();
// Objects alive and not closed, and their handlers.
int geolocatorOpenObjects();
int geolocatorHandlerCount();

// Forgets the devices, the records and the held operations (held operations are cancelled), and completes
// immediately again; removes every sensor after delivering what was raised, and clears the failing calls.
void reset();

} // namespace sensors_host
