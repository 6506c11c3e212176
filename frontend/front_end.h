// The reference front end: loads the runtime library, registers its service objects with the runtime's shims,
// starts the loader and waits until the loader thread has ended.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/capture_device.h"
#include "frontend/debug_dialog.h"
#include "frontend/device.h"
#include "frontend/input.h"
#include "frontend/input_script.h"
#include "frontend/known_folders.h"
#include "frontend/renderer.h"
#include "frontend/run_options.h"
#include "frontend/runtime_library.h"
#include "frontend/services_script.h"
#include "frontend/thread_dispatcher.h"
#include "frontend/video_player.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/loader_outcome.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

// Exit statuses of a run.
enum ExitStatus : int {
    kExitOk = 0,
    kExitMessageShown = 1, // the runtime showed a message as an error
    kExitUsage = 2,
    kExitSetupFailed = 3,
    kExitTimedOut = 4,
    kExitNoApplication = 5, // the loader ended without running an application; the log says why
};

class Device;
// Fills a device object with the answers of this machine (system name, language, memory figures).
void describeMachine(Device &device);

// The default library path and local folder.
std::string defaultRuntimeLibraryPath();
std::string defaultLocalFolder(const std::string &packageDir);

class FrontEnd {
public:
    explicit FrontEnd(RunOptions config);
    ~FrontEnd();
    FrontEnd(const FrontEnd &) = delete;
    FrontEnd &operator=(const FrontEnd &) = delete;

    // The steps of a run, in order; each returns false with a reason in `error`.
    bool prepareFolders(std::string *error);
    bool loadRuntime(std::string *error);
    bool registerServices(std::string *error);
    // With devices for the driver query: asks the runtime for the operating-system version until it answers
    // (at most kOSVersionWaitMs) and makes it the device object's property 13. True when it answered.
    bool askOSVersion();
    bool startLoader(std::string *error);
    // True when the loader thread that startLoader started ended within the time-out.
    bool waitForLoaderEnd();
    // Once the loader thread has ended: true when it ran no application, with the runtime's reason in words.
    bool noApplicationRan(std::string *reason);
    // Drops the registrations and the front end's shim instances.
    void unregisterServices();
    // After the registrations have gone: whether the runtime says it can be unloaded within `patience`.
    bool runtimeCanUnload(std::chrono::milliseconds patience);

    // All of the above; returns an ExitStatus.
    int run();

    Device &device() { return *device_.get(); }
    Renderer &renderer() { return *renderer_.get(); }
    DebugDialog &debugDialog() { return *dialog_.get(); }
    KnownFolders &knownFolders() { return *knownFolders_.get(); }
    Keyboard &keyboard() { return *keyboard_.get(); }
    Pointer &pointer() { return *pointer_.get(); }
    Accelerometer &accelerometer() { return *accelerometer_.get(); }
    UIThread &uiThread() { return *ui_; }
    const RuntimeLibrary &runtime() const { return runtime_; }

private:
    void logLine(const std::string &line);
    // Installs the simulated sensors the configuration names.
    void installSensors();
    // Plays one sensor line of the input script.
    HRESULT playSensor(const SensorCommand &command);

    RunOptions config_;
    RuntimeLibrary runtime_;
    rt::ComPtr<__IqorLoaderPublicNonVirtuals> loader_; // the instance that started the loader, until asked
    long loaderThreadId_ = 0;                          // the system's id of the loader thread, taken when it starts
    std::shared_ptr<UIThread> ui_;
    rt::ComPtr<Device> device_;
    rt::ComPtr<DebugDialog> dialog_;
    rt::ComPtr<ThreadDispatcher> dispatcher_;
    rt::ComPtr<KnownFolders> knownFolders_;
    // Shim instances are kept for the whole run: the last release of a shim's instances empties its slot.
    rt::ComPtr<Renderer> renderer_;
    rt::ComPtr<__IRendererShimPublicNonVirtuals> rendererShim_;
    bool rendererRegistered_ = false;
    rt::ComPtr<__IqorDeviceShimPublicNonVirtuals> deviceShim_;
    rt::ComPtr<__IqorDebugShimPublicNonVirtuals> debugShim_;
    rt::ComPtr<__IqorThreadShimPublicNonVirtuals> threadShim_;
    rt::ComPtr<__IqorKnownFoldersFSShimPublicNonVirtuals> knownFoldersShim_;
    rt::ComPtr<VideoPlayer> videoPlayer_;
    rt::ComPtr<__IqorVideoShimPublicNonVirtuals> videoShim_;
    bool videoPlayerRegistered_ = false;
    rt::ComPtr<Keyboard> keyboard_;
    rt::ComPtr<Pointer> pointer_;
    rt::ComPtr<__IqorKeyboardShimPublicNonVirtuals> keyboardShim_;
    rt::ComPtr<__IqorPointerShimPublicNonVirtuals> pointerShim_;
    rt::ComPtr<Accelerometer> accelerometer_;
    rt::ComPtr<__IqorAccelerometerShimPublicNonVirtuals> accelerometerShim_;
    bool accelerometerRegistered_ = false;
    bool captureInstalled_ = false;
    rt::ComPtr<__IDeviceStateChangedEventStatics> stateEvents_;
    rt::ComPtr<CaptureStateLog> captureLog_;
    EventRegistrationToken captureLogToken_{};
    // Only what this front end registered is unregistered: another object in a slot is not ours to drop.
    bool deviceRegistered_ = false;
    bool dialogRegistered_ = false;
    bool dispatcherRegistered_ = false;
    bool knownFoldersRegistered_ = false;
    bool keyboardRegistered_ = false;
    bool pointerRegistered_ = false;
};

// How long the front end lets the runtime's last helper threads take to end after the loader thread.
constexpr std::chrono::milliseconds kUnloadPatience{2000};
// How long askOSVersion waits for the runtime's driver query.
constexpr std::chrono::milliseconds kOSVersionWaitMs{2000};
// "major.minor" as device property 13 holds it (major << 16 | minor); false for any other text.
bool parseOSVersion(const std::u16string &text, int32_t *value);

} // namespace frontend
