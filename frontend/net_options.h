// qor-run's network options: the internet connection profile, a host table, the loopback guard and port
// redirects, read from the command line (the option table) and handed to the network stand-ins before the
// runtime starts.
#pragma once

#include <optional>
#include <vector>

#include "platform/net/host.h"

namespace frontend {

struct NetOptions {
    std::optional<net::HostProfile> profile; // nullopt: the machine's
    std::optional<net::HostTable> hosts;     // nullopt: the system resolver
    bool loopbackOnly = false;
    std::vector<net::HostRedirect> redirects;
};

// Hands the options to the network stand-ins; what was not given keeps its default.
void applyNetOptions(const NetOptions &options);

} // namespace frontend
