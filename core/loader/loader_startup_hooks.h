// Steps of the start-up and of running an application that devices of later stages bring: the surface
// settings and set-up, the splash screens, the extension libraries, the sound output and recording stops.
// Each is a hook that does nothing and succeeds until its device installs it.
#pragma once

#include <cstdint>

struct StartupHooks {
    void (*surfaceApplySettings)();
    void (*surfaceClear)();
    void (*surfaceSetupDefault)();
    int32_t (*loadExtensionLibraries)();
    void (*splashBegin)();
    void (*splashQueueApplicationScreen)();
    void (*splashUpdate)();
    void (*splashRunQueue)();
    void (*soundOutputStop)();
    void (*recordingStop)();
};

// The hooks in use; null members do nothing and succeed.
StartupHooks &startupHooks();
