// The media devices brought up for a test: the configuration with the test's settings, the file module on a
// temporary package (rom://) and local folder (ram://), the surface on a fake renderer, a fake front-end video
// player, and the audio and video modules; the Media Engine and the audio sink run on manual clocks, the sink's
// output captured. The calling thread is a runtime thread with error recording on, its events run by pump().
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callback_entries.h"
#include "core/memory/memory_loader_heap.h"
#include "core/shims/shim_front_end.h"
#include "platform/audio_sink/audio_sink.h"
#include "platform/mf/host.h"
#include "platform/storage/host.h"
#include "support/events_fixture.h"
#include "support/fake_video_player.h"
#include "support/manual_media_host.h"
#include "win8/media/audio_device.h"
#include "win8/media/media_shared.h"
#include "win8/media/video_device.h"
#include "win8/surface/surface_device.h"

namespace media_test {

namespace fsys = std::filesystem;

// The surface's renderer: a panel of settable size whose present copies the device buffer.
class FakeSurfaceFrontEnd final : public qor::SurfaceFrontEnd {
public:
    int32_t width = 320, height = 240;
    int presents = 0;
    bool setMode(int32_t) override { return true; }
    bool isActive() override { return true; }
    bool isGLMode() override { return false; }
    void beginUpdate() override {}
    void endUpdate() override {}
    int32_t surfaceWidth() override { return width; }
    int32_t surfaceHeight() override { return height; }
    int32_t windowWidth() override { return width; }
    int32_t windowHeight() override { return height; }
    int32_t rotation() override { return 0; }
    bool setOrientationLockOnUIThread(int32_t) override { return true; }
    void present() override { ++presents; }
    void wakeApplication() override {}
};

inline int32_t frontEndStarted() { return 0; }

// The built-in row's place in the pause walk: a row with a record takes part in the walk only with a rank of its
// own, so the fixture's audio and video rows carry the ones the runtime gives them.
inline uint8_t builtInPauseRank(uint32_t bit) {
    const DeviceModule *table = deviceModuleTable();
    for (size_t i = 0; i < kDeviceModuleCount; ++i)
        if (table[i].bit == bit)
            return table[i].pauseRank;
    return 0;
}

class MediaFixture : public events_test::EventsFixture {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;

protected:
    // Settings read at the modules' start; a test that needs others sets them before calling start() itself.
    virtual Settings settings() const { return {}; }
    virtual bool registerPlayer() const { return true; }

    void SetUp() override {
        EventsFixture::SetUp();
        root_ = fsys::temp_directory_path() /
                ("qor_media_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fsys::remove_all(root_);
        fsys::create_directories(root_ / "package");
        fsys::create_directories(root_ / "local");
        ASSERT_TRUE(storage::hostSetPackageFolder((root_ / "package").string()));
        ASSERT_TRUE(storage::hostSetLocalFolder((root_ / "local").string()));
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        testsupport::resetManualMediaHost();
        previousFrontEnd_ = qor::surfaceGetFrontEnd();
        qor::surfaceSetFrontEnd(&surfaceFrontEnd);
        player = rt::ComPtr<testsupport::FakeVideoPlayer>::attach(new testsupport::FakeVideoPlayer());
        if (registerPlayer()) {
            ASSERT_TRUE(frontEndSlot<IFrontEndVideoPlayer>().registerObject(player.get()));
        }
        videoResetTempCounter();
        deviceCoreSetFrontEndStart(frontEndStarted);
        static const DeviceModule rows[] = {
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleFile, "DisableFile", nullptr, nullptr, true, deviceModuleOps(kModuleFile)},
            {kModuleSurface, "DisableSurface", qor::surfaceInit, qor::surfaceTerminate, true},
            {kModuleAudio, "DisableAudio", nullptr, nullptr, false, deviceModuleOps(kModuleAudio), 0,
             builtInPauseRank(kModuleAudio)},
            {kModuleVideo, "DisableVideo", nullptr, nullptr, false, deviceModuleOps(kModuleVideo), 0,
             builtInPauseRank(kModuleVideo)},
        };
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        ASSERT_EQ(deviceModulesStart(kModuleConfig), 0);
        for (const auto &s : settings())
            configSetValue("QOR", s.first.c_str(), s.second.c_str(), true);
        ASSERT_EQ(deviceModulesStart(kModuleFile | kModuleSurface | kModuleAudio | kModuleVideo), 0);
        ASSERT_TRUE(deviceModuleIsUp(kModuleAudio));
        ASSERT_EQ(deviceModuleIsUp(kModuleVideo), registerPlayer());
        errorRecordingResume();
    }

    void TearDown() override {
        errorRecordingSuspend();
        deviceModulesStop(
            static_cast<int32_t>(kModuleConfig | kModuleFile | kModuleSurface | kModuleAudio | kModuleVideo));
        callbackRemoveAll();
        deviceModulesInjectTable(nullptr, 0);
        events_test::setModulesRunning(kCallbacksModuleBit | kTimerModuleBit);
        frontEndSlot<IFrontEndVideoPlayer>().unregister();
        qor::surfaceSetFrontEnd(previousFrontEnd_);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
        storage::hostResetFolders();
        fsys::remove_all(root_);
        mf_host::reset();
        audio_sink::reset();
        mediaBusyFlag().store(0);
        EventsFixture::TearDown();
    }

    // The calling thread's queued events, as its yield runs them.
    static void pump() { callbackDispatchPending(); }

    std::string packageFile(const std::string &name, const std::vector<uint8_t> &bytes) const {
        const fsys::path p = root_ / "package" / name;
        fsys::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string localPath(const std::string &name) const { return (root_ / "local" / name).string(); }
    static std::vector<uint8_t> fixture(const std::string &name) {
        std::ifstream in(std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Copies a fixture into the package; its rom:// path.
    std::string packageFixture(const std::string &name) {
        packageFile(name, fixture(name));
        return "rom://" + name;
    }

    FakeSurfaceFrontEnd surfaceFrontEnd;
    rt::ComPtr<testsupport::FakeVideoPlayer> player;

private:
    fsys::path root_;
    qor::SurfaceFrontEnd *previousFrontEnd_ = nullptr;
};

// Counts the stopped callbacks of a device on the calling thread.
struct StoppedCounter {
    int audio = 0;
    int video = 0;
    int audioPayload = -1;
    static int32_t onAudio(void *payload, void *user) {
        auto *self = static_cast<StoppedCounter *>(user);
        ++self->audio;
        if (payload != nullptr)
            self->audioPayload = *static_cast<int32_t *>(payload);
        return 0;
    }
    static int32_t onVideo(void *, void *user) {
        ++static_cast<StoppedCounter *>(user)->video;
        return 0;
    }
    void listen() {
        ASSERT_EQ(qorAudioRegister(kMediaStoppedCallback, onAudio, this), 0);
        ASSERT_EQ(qorVideoRegister(kMediaStoppedCallback, onVideo, this), 0);
    }
};

} // namespace media_test
