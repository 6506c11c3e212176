// A platform call a service member makes on the application's behalf runs as the application's own call would:
// under the API lock (taken for the scope unless the thread holds it already), with the thread's stop request
// honoured on the way in. For the file system's work, whose entries rely on that lock.
#pragma once

#include "core/api/api_lock.h"

namespace service {

class LockedSection {
public:
    // `function`: the platform function the scope stands for, recorded as the thread's current one.
    explicit LockedSection(void *function) { qorDeviceApiEnter(1, function); }
    ~LockedSection() { qorDeviceApiLeave(1); }
    LockedSection(const LockedSection &) = delete;
    LockedSection &operator=(const LockedSection &) = delete;
};

} // namespace service
