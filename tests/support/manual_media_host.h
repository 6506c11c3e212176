// The media host and the sound sink as the media tests start them: both on manual clocks, and the sink capturing
// what it is given so that a test can read it back.
#pragma once

#include "platform/audio_sink/audio_sink.h"
#include "platform/mf/host.h"

namespace testsupport {

inline void resetManualMediaHost() {
    mf_host::reset();
    mf_host::configure({mf_host::Clock::Manual});
    audio_sink::reset();
    audio_sink::Config sink;
    sink.clock = audio_sink::Clock::Manual;
    sink.output = audio_sink::Output::Capture;
    audio_sink::configure(sink);
}

} // namespace testsupport
