// The host's control surface over the launcher (the front end and tests use it; the runtime never includes this):
// every launch the runtime asks for, in order, and failures for the next ones.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/hresult.h"

namespace rt::system {

struct LaunchRecord {
    std::string uri; // the URI's absolute form, UTF-8
    std::thread::id thread;
    HRESULT result; // what LaunchUriAsync answered
};

// The launches asked for since the last reset, failed ones included.
std::vector<LaunchRecord> hostLaunches();
void hostResetLaunches();
// The next launch answers `hr` (a failure code) and launches nothing; several queue up.
void hostFailNextLaunch(HRESULT hr);
// Called on the launching thread after each launch is recorded; null: nobody.
void hostSetLaunchObserver(std::function<void(const LaunchRecord &)> observer);

} // namespace rt::system
