// The module's count of live runtime-class objects.
#include "core/shims/shim_bridge_class.h"

namespace bridge {

std::atomic<long> &liveObjectCount() {
    static std::atomic<long> count{0};
    return count;
}

} // namespace bridge
