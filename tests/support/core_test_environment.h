// Brings the device core up for a test without the front end or any real module: an empty module table, a
// front-end device start that succeeds, and (optionally) a ThreadApiState for the calling thread with
// error recording on. Everything is undone on destruction.
#pragma once

#include <cstdint>

#include "core/api/api_thread_state.h"
#include "core/device/device_modules.h"

class CoreTestEnvironment {
public:
    struct Options {
        bool attachCallingThread = true;
        int32_t errorRecordingDepth = 1;
    };

    CoreTestEnvironment();
    explicit CoreTestEnvironment(Options options);
    ~CoreTestEnvironment();
    CoreTestEnvironment(const CoreTestEnvironment &) = delete;
    CoreTestEnvironment &operator=(const CoreTestEnvironment &) = delete;

    bool started() const { return started_; }
    ThreadApiState *state() const { return state_; }

    // Gives another thread its record with the given depth (call on that thread; detach there too).
    static ThreadApiState *attachCurrentThread(int32_t errorRecordingDepth);

private:
    bool started_ = false;
    ThreadApiState *state_ = nullptr;
};
