// The steps other rooms hand the loader, and the loader's calls of them.
#include "core/loader/loader_steps.h"

#include <atomic>

namespace {
// Set and cleared on the loader thread by module starts and stops; read on the loader thread.
std::atomic<const LoaderSplashSteps *> gSplash{nullptr};
std::atomic<LoaderRecordingStop> gRecordingStop{nullptr};

template <typename Member> void runSplashStep(Member member) {
    const LoaderSplashSteps *steps = gSplash.load();
    if (steps != nullptr && steps->*member != nullptr)
        (steps->*member)();
}
} // namespace

void loaderSetSplashSteps(const LoaderSplashSteps *steps) { gSplash.store(steps); }
void loaderSetRecordingStop(LoaderRecordingStop stop) { gRecordingStop.store(stop); }

void loaderSplashBegin() { runSplashStep(&LoaderSplashSteps::begin); }
void loaderSplashQueueApplicationScreen() { runSplashStep(&LoaderSplashSteps::queueApplicationScreen); }
void loaderSplashUpdate() { runSplashStep(&LoaderSplashSteps::update); }
void loaderSplashRunQueue() { runSplashStep(&LoaderSplashSteps::runQueue); }

void loaderRecordingStop() {
    if (LoaderRecordingStop stop = gRecordingStop.load())
        stop();
}
