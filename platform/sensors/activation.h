// The activation factories of the device and sensor classes (device enumeration, accelerometer, compass,
// geolocation), got by their full runtime class name as the platform hands them out. Each class this folder
// stands in for answers here; any other name is not registered. Every name asked is recorded for the host
// (platform/sensors/host.h).
#pragma once

#include "platform/rt/guid.h"
#include "platform/rt/hresult.h"
#include "platform/rt/string.h"

// The factory of the class, as the interface asked for: S_OK, REGDB_E_CLASSNOTREG for a name that is not served
// here, E_NOINTERFACE when the factory has no such interface, E_POINTER for a null out pointer.
HRESULT sensorsGetActivationFactory(HSTRING className, REFIID iid, void **factory);

namespace sensors {

// Class names served.
inline constexpr char16_t kPnpObjectClassName[] = u"Windows.Devices.Enumeration.Pnp.PnpObject";

} // namespace sensors
