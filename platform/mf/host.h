// The host's side of the Media Foundation stand-in: how the Media Engine's clock runs, what tests read back (the
// call log, the start-up counts), failure injection and events raised by hand. The runtime never includes this
// header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rt/hresult.h"

namespace mf_host {

enum class Clock {
    RealTime, // playing engines move on with real time, on their own threads
    Manual,   // playing engines move only by advance()
};

struct Config {
    Clock clock = Clock::RealTime;
    bool holdLoads = false; // a source is loaded only at completeLoads()
};
// Applies to engines created afterwards.
void configure(const Config &config);
Config configuration();

// Manual clock: every live engine that plays moves on by `ms` (decoded frames to the audio sink, a time update every
// 250 ms of play, the end of the track); returns once every event this raised has been delivered.
void advance(int64_t ms);
// Waits until no live engine has an event or a load queued or in delivery.
void waitIdle();
// With holdLoads: lets every live engine load the source it was given (then waits until they rest).
void completeLoads();

// Raises an event on the newest live engine, as its own thread would: an error (event 5, param1 the error code, the
// engine's GetError then reports it), a stable-state notification (event 1008, param1 an event handle), or any other.
void raiseEvent(uint32_t event, uintptr_t param1, uint32_t param2);

enum class Call {
    Startup,
    CreateAttributes,
    SetUnknown,
    CoCreate,
    CreateInstance,
    SetSource,
    Play,
    Pause,
    SetCurrentTime,
    SetVolume,
    PutWorkItem,
};
// The next `times` calls of that kind fail with hr and change nothing.
void failNext(Call call, HRESULT hr, int times = 1);

// Every call the runtime made, in order: "MFStartup", "SetSource /path/a.wav", "SetSource null", "Play", "Pause",
// "SetCurrentTime 2.5", "SetVolume 0.5", "Shutdown", ...
std::vector<std::string> calls();
void clearCalls();

struct Counters {
    int fullStartups = 0;
    int liteStartups = 0;
    int shutdowns = 0;
    int live = 0; // start-ups not yet shut down
    int enginesAlive = 0;
};
Counters counters();

// Forgets the configuration, injected failures, the call log and the start-up counts (engines must be gone).
void reset();

} // namespace mf_host
