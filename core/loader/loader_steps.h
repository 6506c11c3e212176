// Steps of the start-up and of the run loop that rooms above the loader bring: the splash screens (the media
// room) and the recording stop (the recording room). Each room hands its steps in when its module starts and takes
// them back when it stops; a step that nobody handed in does nothing and succeeds.
#pragma once

// The splash screens: the start-up's last step, the application's screen queued and updated once after its binary
// has loaded, and the queue run to its end before the binary runs.
struct LoaderSplashSteps {
    void (*begin)();                  // splashBegin
    void (*queueApplicationScreen)(); // splashQueueApplicationScreen
    void (*update)();                 // splashUpdate
    void (*runQueue)();               // splashRunQueue
};
void loaderSetSplashSteps(const LoaderSplashSteps *steps);

// After the application's main has ended, recording is stopped when the sound-recording extension is initialised.
using LoaderRecordingStop = void (*)();
void loaderSetRecordingStop(LoaderRecordingStop stop);

// The steps as the loader takes them.
void loaderSplashBegin();
void loaderSplashQueueApplicationScreen();
void loaderSplashUpdate();
void loaderSplashRunQueue();
void loaderRecordingStop();
