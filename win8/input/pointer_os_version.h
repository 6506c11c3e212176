// The operating-system version the pointer's native interface reports to the front end: major.minor of the
// computer's own devices' driver versions from the driver provider "Microsoft", found by one device query per
// process (pointerQueryDriverVersions) and cached until the library unloads.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Starts the driver query if it never ran in this process, then returns a copy of the cached text: empty until a
// query has finished with a result.
std::u16string pointerGetOSVersion();

// The query: the computer's own devices with their driver version and provider, asked without waiting; its
// continuation (run on the task pool once the query ends) picks the version and replaces the cached text. Runs once per
// process, however many threads ask at once.
void pointerQueryDriverVersions();

// One device as the query read it; a property it lacks is empty.
struct PointerDriverInfo {
    std::optional<std::u16string> provider;
    std::optional<std::u16string> version;
};
// The text the query caches for the devices: of every device whose provider is "Microsoft" (compared code unit
// by code unit) and whose version holds at least two dots, the version up to its second dot; of those the
// greatest in code-unit order ("6.3" ranks above "10.0"); empty when no device qualifies.
std::u16string pointerPickDriverVersion(const std::vector<PointerDriverInfo> &devices);
