// The sound device brought up alone for a test: the configuration with the given settings, the sound module
// as the only row of the module table, the audio engine stand-in paced by hand with its output captured, and
// a clock the test moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/api/api_errors.h"
#include "core/config/config_store.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_loader_heap.h"
#include "platform/xaudio2/host.h"
#include "support/config_fakes.h"
#include "support/core_test_environment.h"
#include "win8/sound/sound_device.h"
#include "win8/sound/sound_device_testing.h"

struct SoundTestClock {
    static std::atomic<int64_t> &ms() {
        static std::atomic<int64_t> value{1000};
        return value;
    }
    // Every read moves the clock on by step milliseconds (0: frozen).
    static std::atomic<int64_t> &step() {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static int64_t read() { return ms().fetch_add(step().load()); }
};

class SoundDeviceEnvironment {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;

    explicit SoundDeviceEnvironment(const Settings &settings = {}) {
        configTestHeap();
        configModuleStart();
        for (const auto &s : settings)
            configSetValue("QOR", s.first.c_str(), s.second.c_str(), true);
        xaudio2_host::reset();
        xaudio2_host::Config config;
        config.pacing = xaudio2_host::Pacing::Manual;
        config.sink = xaudio2_host::Sink::Capture;
        xaudio2_host::configure(config);
        SoundTestClock::ms() = 1000;
        SoundTestClock::step() = 0;
        soundSetClock(SoundTestClock::read);
        soundSetFadeSteps(kSoundDefaultFadeSteps);
        env_ = std::make_unique<CoreTestEnvironment>();
        static const DeviceModule kRows[] = {{kModuleSound, "DisableSound", soundInit, soundTerminate, false}};
        deviceModulesInjectTable(kRows, 1);
        deviceModulesStart(static_cast<int32_t>(kModuleSound));
    }
    ~SoundDeviceEnvironment() {
        deviceModulesStop(static_cast<int32_t>(kModuleSound));
        configModuleStop();
        env_.reset();
        qor::loaderHeapDestroy();
        soundSetClock(nullptr);
        soundSetFadeSteps(kSoundDefaultFadeSteps);
        xaudio2_host::reset();
    }
    SoundDeviceEnvironment(const SoundDeviceEnvironment &) = delete;
    SoundDeviceEnvironment &operator=(const SoundDeviceEnvironment &) = delete;

    SoundMixer *mixer() const { return soundMixerForTesting(); }
    // The commands queued so far, executed as the mixing thread would before a pass (no mixing).
    void executeQueued() const { soundRender(mixer(), nullptr, 0); }
    static int32_t error() { return errorGetAndClear(kDeviceSound); }
    static DeviceErrorSlot slot() { return errorPeek(kDeviceSound); }

private:
    std::unique_ptr<CoreTestEnvironment> env_;
};
