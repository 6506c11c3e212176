// qor-run's network options.
#include "frontend/net_options.h"

#include "frontend/file_reader.h"

namespace frontend {

bool isNetOption(const std::string &option) {
    return option == "--net-profile" || option == "--hosts" || option == "--loopback-only" ||
           option == "--net-redirect";
}

bool netOptionTakesValue(const std::string &option) { return isNetOption(option) && option != "--loopback-only"; }

bool parseNetOption(const std::string &option, const char *value, NetOptions *options, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (option == "--loopback-only") {
        options->loopbackOnly = true;
        return true;
    }
    if (!value)
        return fail(option + " needs a value");
    if (option == "--net-profile") {
        net::HostProfile profile;
        if (!net::hostParseProfile(value, &profile))
            return fail("--net-profile needs an interface type (6, 23, 71, ...) or none");
        options->profile = profile;
        return true;
    }
    if (option == "--hosts") {
        net::HostTable table;
        std::string text, why;
        if (!readFrontEndFile(value, FileKind::Script, &text, &why))
            return fail("--hosts: " + why);
        if (!net::hostParseHostTable(text, &table, &why))
            return fail(std::string("--hosts: ") + value + ": " + why);
        options->hosts = std::move(table);
        return true;
    }
    if (option == "--net-redirect") {
        net::HostRedirect redirect;
        std::string why;
        if (!net::hostParseRedirect(value, &redirect, &why))
            return fail("--net-redirect: " + why);
        options->redirects.push_back(std::move(redirect));
        return true;
    }
    return fail("unknown option " + option);
}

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
