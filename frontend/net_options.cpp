// qor-run's network options handed to the network stand-ins.
#include "frontend/net_options.h"

namespace frontend {

void applyNetOptions(const NetOptions &options) {
    if (options.profile)
        net::hostSetProfile(*options.profile);
    if (options.hosts)
        net::hostSetHostTable(*options.hosts);
    net::hostSetLoopbackOnly(options.loopbackOnly);
    for (const net::HostRedirect &r : options.redirects)
        net::hostAddRedirect(r);
}

} // namespace frontend
