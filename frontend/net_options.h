// qor-run's network options: the internet connection profile, a host table, the loopback guard and port
// redirects, parsed from the command line and handed to the network stand-ins before the runtime starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/net/host.h"

namespace frontend {

struct NetOptions {
    std::optional<net::HostProfile> profile; // nullopt: the machine's
    std::optional<net::HostTable> hosts;     // nullopt: the system resolver
    bool loopbackOnly = false;
    std::vector<net::HostRedirect> redirects;
};

// "--net-profile", "--hosts", "--loopback-only", "--net-redirect".
bool isNetOption(const std::string &option);
// Whether the option takes a value (all but --loopback-only).
bool netOptionTakesValue(const std::string &option);
// Adds one option to `options`; false with the reason in `error` for a missing or malformed value.
bool parseNetOption(const std::string &option, const char *value, NetOptions *options, std::string *error);
// Hands the options to the network stand-ins; what was not given keeps its default.
void applyNetOptions(const NetOptions &options);

} // namespace frontend
