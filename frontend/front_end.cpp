/*
 * Hosts one run of the runtime library: it prepares the folders, loads the library, registers the
 * objects the runtime calls, starts the loader and waits for the loader's thread to end. The
 * services go in before the loader starts, so the runtime finds them from its first call. A setup
 * step that fails hands back false and a message, which run turns into a log line and an exit
 * status. Member flags record which registrations succeeded, and unregisterServices reads them to
 * undo a full or a partial setup. The destructor calls it too, so an early return from run leaves
 * nothing registered.
 */
#include "frontend/front_end.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "frontend/text.h"
#include "platform/d3d11/host.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/thread_name.h"
#include "platform/sensors/host.h"
#include "platform/storage/host.h"
#include "qor/device.h"

#ifndef QOR_NATIVE_DEFAULT_PATH
// A build can define another path; this bare file name is what loadRuntime falls back on when the
// options name no library.
#define QOR_NATIVE_DEFAULT_PATH "libqor_native.so"
#endif

namespace frontend {

namespace {

// startLoader looks the loader thread up by this name, so it must match the one the runtime gives
// that thread.
constexpr const char *kLoaderThreadName = "qorLoader";
// The pause between two version queries in askOSVersion; within its 2000 ms wait that allows about
// 400 of them.
constexpr std::chrono::milliseconds kPollInterval{5};

// The longest result is ten characters and a terminator, such as 0x80004005 for E_FAIL, so 16
// bytes are enough. The cast makes a negative failure code print as its bit pattern.
std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

} // namespace

std::string defaultRuntimeLibraryPath() { return QOR_NATIVE_DEFAULT_PATH; }

// XDG_DATA_HOME wins over HOME, and a variable that is set but empty counts as unset. With
// HOME=/home/u and the package in games/demo the result is
// /home/u/.local/share/qor_native/demo/LocalState. Only the last component of the package path
// enters the name, so packages whose folders share that name share a local folder.
std::string defaultLocalFolder(const std::string &packageDir) {
    std::filesystem::path base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::temp_directory_path();
    // With an error code these calls return an empty path instead of throwing, and the name then
    // falls back to "package".
    std::error_code ec;
    std::filesystem::path pkg = std::filesystem::weakly_canonical(std::filesystem::absolute(packageDir, ec), ec);
    std::string name = pkg.filename().string();
    // A path such as "/" has no last component, and without a substitute the package level would
    // drop out of the folder path.
    if (name.empty())
        name = "package";
    return (base / "qor_native" / name / "LocalState").string();
}

namespace {

// A figure of /proc/meminfo in kilobytes, or -1 when it cannot be read.
std::int32_t meminfoKilobytes(const char *key) {
    std::FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return -1;
    char line[256];
    long long value = -1;
    std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        // The colon test keeps a key from matching a longer name that begins with it, as "Active"
        // would match "Active(anon)". The first n characters are known to match here, so line[n]
        // still lies within the string.
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            // atoll skips the padding and stops at the unit: "MemTotal:   16316412 kB" gives
            // 16316412.
            value = std::atoll(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    if (value < 0)
        return -1;
    // A device property holds 32 bits, so a figure of 2 TiB or more is held at INT32_MAX rather
    // than wrapping to a negative number.
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

} // namespace

// The device object answers what a device of this machine would: its system, language and memory.
void describeMachine(Device &device) {
    device.setStringProperty(QOR_DEVICE_STRING_OS, u"Windows");
    device.setStringProperty(QOR_DEVICE_STRING_ID, u"qor-run");
    device.setStringProperty(QOR_DEVICE_STRING_LANGUAGE, u"en");
    // Version 6.2 as major << 16 | minor, which is 393218. It stands unless askOSVersion gets an
    // answer from the driver query.
    device.setIntProperty(QOR_DEVICE_INT_OS_VERSION, (6 << 16) | 2);
    device.setIntProperty(QOR_DEVICE_INT_FRONT_END_28, -1);
    // Both memory figures are a snapshot taken at this call, and a figure that cannot be read goes
    // in as -1.
    device.setIntProperty(QOR_DEVICE_INT_MEMORY_KB, meminfoKilobytes("MemTotal"));
    device.setIntProperty(QOR_DEVICE_INT_FREE_MEMORY_KB, meminfoKilobytes("MemAvailable"));
}

// Members are initialised in the order the class declares them, not the order written here.
// config_ must stay declared before dialog_, which takes its log, and ui_ before dispatcher_,
// which shares it. attach takes over the reference each new object is born with, so no extra count
// is left behind.
FrontEnd::FrontEnd(RunOptions config)
    : config_(std::move(config)), ui_(std::make_shared<UIThread>()), device_(rt::ComPtr<Device>::attach(new Device())),
      dialog_(rt::ComPtr<DebugDialog>::attach(new DebugDialog(config_.log))),
      dispatcher_(rt::ComPtr<ThreadDispatcher>::attach(new ThreadDispatcher(ui_))),
      knownFolders_(rt::ComPtr<KnownFolders>::attach(new KnownFolders())),
      keyboard_(rt::ComPtr<Keyboard>::attach(new Keyboard())), pointer_(rt::ComPtr<Pointer>::attach(new Pointer())),
      accelerometer_(rt::ComPtr<Accelerometer>::attach(new Accelerometer())) {
    describeMachine(*device_);
    // Relative folders name what the user meant before the run moves into the package folder.
    for (auto &folder : config_.knownFolders) {
        // When the path cannot be made absolute, the folder stays as the user gave it and
        // construction goes on.
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(folder.second, ec);
        if (!ec)
            folder.second = absolute.string();
    }
}

// The registrations go first, while the UI thread still runs, since the dispatcher and the
// renderer's panel post work to that thread. After a complete run the shims are already gone and
// this pass skips them.
FrontEnd::~FrontEnd() {
    unregisterServices();
    ui_->stop();
}

// A null log turns logging off. The flush after each line keeps the log complete up to the last
// step when a run hangs or dies.
void FrontEnd::logLine(const std::string &line) {
    if (!config_.log)
        return;
    std::fprintf(config_.log, "qor-run: %s\n", line.c_str());
    std::fflush(config_.log);
}

// Changing the current directory comes last: a relative packageDir or localDir is still looked up
// from the directory the program was started in.
bool FrontEnd::prepareFolders(std::string *error) {
    if (!storage::hostSetPackageFolder(config_.packageDir, error))
        return false;
    std::string local = config_.localDir.empty() ? defaultLocalFolder(config_.packageDir) : config_.localDir;
    std::error_code ec;
    // Existing folders are no error here, so a second run finds the local data of the first.
    std::filesystem::create_directories(local, ec);
    if (ec) {
        *error = "cannot create local folder " + local + ": " + ec.message();
        return false;
    }
    if (!storage::hostSetLocalFolder(local, error))
        return false;
    // As on the platform, "." is the package.
    std::filesystem::current_path(storage::hostPackageFolder(), ec);
    if (ec) {
        *error = "cannot enter package folder: " + ec.message();
        return false;
    }
    logLine("package folder " + storage::hostPackageFolder());
    logLine("local folder " + storage::hostLocalFolder());
    return true;
}

bool FrontEnd::loadRuntime(std::string *error) {
    std::string path = config_.libraryPath.empty() ? defaultRuntimeLibraryPath() : config_.libraryPath;
    if (!runtime_.load(path, error))
        return false;
    logLine("runtime " + path);
    return true;
}

// Publishes the front end's objects through the runtime's shims. A shim's Register can succeed as
// a call and still leave its flag false, which means the slot is taken; that is made a failure
// here. Nothing is rolled back on failure: the flags set so far tell unregisterServices what to
// undo, and the destructor calls it.
bool FrontEnd::registerServices(std::string *error) {
    // Folder entries are added before the known-folders object is registered further down, so the
    // runtime does not see a half-filled list.
    for (const auto &[name, directory] : config_.knownFolders) {
        if (!knownFolders_->addFolder(name, directory, error))
            return false;
        logLine("known folder " + name + " is " + directory);
    }
    try {
        deviceShim_ = runtime_.activate<__IqorDeviceShimPublicNonVirtuals>(u"qor_native.qorDeviceShim");
        debugShim_ = runtime_.activate<__IqorDebugShimPublicNonVirtuals>(u"qor_native.qorDebugShim");
        threadShim_ = runtime_.activate<__IqorThreadShimPublicNonVirtuals>(u"qor_native.qorThreadShim");
        // Built here rather than in the constructor, so renderer_ is null until this step;
        // unregisterServices checks for that.
        renderer_ =
            rt::ComPtr<Renderer>::attach(new Renderer(config_.panelWidth, config_.panelHeight, config_.panelRotation));
        // The panel's dispatcher is the front end's UI thread: the presenter's attach must run there.
        auto ui = ui_;
        renderer_->setReport([this](const std::string &line) { logLine(line); }, [ui] { return ui->onThisThread(); });
        // The lambdas hold their own share of the UI thread object, so a panel that outlives this
        // front end still has a valid object to ask.
        renderer_->setPanel(
            d3d11host::createPanel({[ui](std::function<void()> work) { return ui->post(std::move(work)); },
                                    [ui] { return ui->onThisThread(); }}));
        // The renderer has its report, panel and native interface before Register publishes it, so
        // a call that follows at once finds it set up.
        renderer_->attach(
            runtime_.activate<__IRendererNativeInterfacePublicNonVirtuals>(u"qor_native.RendererNativeInterface"));
        rendererShim_ = runtime_.activate<__IRendererShimPublicNonVirtuals>(u"qor_native.RendererShim");
        rt::throwIfFailed(rendererShim_->Register(renderer_.get(), &rendererRegistered_));
        if (!rendererRegistered_)
            throw rt::COMException(E_FAIL, "RendererShim already holds a renderer");
        rt::throwIfFailed(deviceShim_->Register(device_.get(), &deviceRegistered_));
        if (!deviceRegistered_)
            throw rt::COMException(E_FAIL, "qorDeviceShim already holds a device object");
        rt::throwIfFailed(debugShim_->Register(dialog_.get(), &dialogRegistered_));
        if (!dialogRegistered_)
            throw rt::COMException(E_FAIL, "qorDebugShim already holds a debug dialog");
        rt::throwIfFailed(threadShim_->Register(dispatcher_.get(), &dispatcherRegistered_));
        if (!dispatcherRegistered_)
            throw rt::COMException(E_FAIL, "qorThreadShim already holds a dispatcher");
        knownFoldersShim_ =
            runtime_.activate<__IqorKnownFoldersFSShimPublicNonVirtuals>(u"qor_native.qorKnownFoldersFSShim");
        rt::throwIfFailed(knownFoldersShim_->Register(knownFolders_.get(), &knownFoldersRegistered_));
        if (!knownFoldersRegistered_)
            throw rt::COMException(E_FAIL, "qorKnownFoldersFSShim already holds a known-folders object");
        // Without a log path no capture log is opened and no event handler is added; stateEvents_
        // then stays null, which unregisterServices checks.
        if (!config_.capture.log.empty()) {
            captureLog_ = CaptureStateLog::open(config_.capture.log, error);
            if (!captureLog_)
                return false;
            stateEvents_ = runtime_.statics<__IDeviceStateChangedEventStatics>(u"qor_native.DeviceStateChangedEvent");
            // The token is the only handle for taking this handler off again, so it is kept until
            // unregisterServices.
            rt::throwIfFailed(stateEvents_->add_StateChanged(captureLog_.get(), &captureLogToken_));
        }
        if (config_.videoPlayer) {
            videoPlayer_ = rt::ComPtr<VideoPlayer>::attach(new VideoPlayer(config_.videoLength, config_.videoLog));
            // The pictures show over the renderer's panel, whose frames the presenter makes.
            IInspectable *panel = nullptr;
            // The surface is needed just long enough to read its panel id; the reference
            // GetNativeSurface hands out is released right after.
            rt::throwIfFailed(renderer_->GetNativeSurface(&panel));
            const std::uint64_t panelId = d3d11host::panelId(panel);
            if (panel != nullptr)
                panel->Release();
            // Screen, report and native interface are set before the player is registered, in the
            // same order as for the renderer.
            videoPlayer_->setScreen(panelId, config_.panelWidth, config_.panelHeight);
            videoPlayer_->setReport([this](const std::string &line) { logLine(line); });
            videoPlayer_->attach(
                runtime_.activate<__IqorVideoNativeInterfacePublicNonVirtuals>(u"qor_native.qorVideoNativeInterface"));
            videoShim_ = runtime_.activate<__IqorVideoShimPublicNonVirtuals>(u"qor_native.qorVideoShim");
            rt::throwIfFailed(videoShim_->Register(videoPlayer_.get(), &videoPlayerRegistered_));
            if (!videoPlayerRegistered_)
                throw rt::COMException(E_FAIL, "qorVideoShim already holds a video player");
        }
        keyboard_->setReport([this](const std::string &line) { logLine(line); });
        keyboardShim_ = runtime_.activate<__IqorKeyboardShimPublicNonVirtuals>(u"qor_native.qorKeyboardShim");
        rt::throwIfFailed(keyboardShim_->Register(keyboard_.get(), &keyboardRegistered_));
        if (!keyboardRegistered_)
            throw rt::COMException(E_FAIL, "qorKeyboardShim already holds a keyboard object");
        pointerShim_ = runtime_.activate<__IqorPointerShimPublicNonVirtuals>(u"qor_native.qorPointerShim");
        rt::throwIfFailed(pointerShim_->Register(pointer_.get(), &pointerRegistered_));
        if (!pointerRegistered_)
            throw rt::COMException(E_FAIL, "qorPointerShim already holds a pointer object");
        // Told whether the device has an accelerometer before the runtime can reach the object
        // through its shim.
        accelerometer_->setInstalled(config_.accelerometer);
        accelerometer_->setNative(runtime_.activate<__IqorAccelerometerNativeInterfacePublicNonVirtuals>(
            u"qor_native.qorAccelerometerNativeInterface"));
        accelerometerShim_ =
            runtime_.activate<__IqorAccelerometerShimPublicNonVirtuals>(u"qor_native.qorAccelerometerShim");
        rt::throwIfFailed(accelerometerShim_->Register(accelerometer_.get(), &accelerometerRegistered_));
        if (!accelerometerRegistered_)
            throw rt::COMException(E_FAIL, "qorAccelerometerShim already holds an accelerometer object");
    } catch (const rt::PlatformException &e) {
        *error = std::string("registering service objects failed: ") + e.what();
        return false;
    }
    logLine("registered device object, debug dialog, thread dispatcher and known folders");
    if (videoPlayer_)
        logLine("registered video player");
    logLine("registered keyboard and pointer");
    logLine("registered accelerometer");
    // From here on failures come back as false with a message, outside the try block above.
    installSensors();
    if (config_.captureDevice) {
        if (!wasapi_host::installDevice(*config_.captureDevice, error)) {
            *error = "installing the capture device failed: " + *error;
            return false;
        }
        // Set after a successful install, so unregisterServices does not remove a device this
        // front end did not put there.
        captureInstalled_ = true;
        logLine("installed the default capture device");
    }
    // Scripted services come last, with the runtime loaded and the built-in objects in place;
    // their own message is passed on unchanged.
    if (config_.services) {
        if (!config_.services->registerServices(runtime_, error))
            return false;
        for (const std::string &name : config_.services->serviceNames())
            logLine("registered scripted service " + name);
    }
    return true;
}

// The accelerometer and geolocator settings are handed over even when they are off, while the
// compass call is skipped unless an interval is configured. An interval of 0 still installs a
// compass, because the test is for presence and not for the value.
void FrontEnd::installSensors() {
    sensors_host::accelerometerInstall(config_.accelerometer);
    if (config_.compassMinimumMs)
        sensors_host::compassInstall(*config_.compassMinimumMs);
    sensors_host::geolocatorInstall(config_.geolocator);
    if (config_.accelerometer)
        logLine("installed an accelerometer");
    if (config_.compassMinimumMs)
        logLine("installed a compass (minimum report interval " + std::to_string(*config_.compassMinimumMs) + " ms)");
    if (config_.geolocator)
        logLine("installed a geolocation service");
}

// S_FALSE means the reading went nowhere, for example because no such sensor is installed. It is a
// success code, so a caller that tests with SUCCEEDED does not see the difference.
HRESULT FrontEnd::playSensor(const SensorCommand &command) {
    switch (command.kind) {
    case SensorCommand::Kind::Accel:
        return accelerometer_->reading(command.x, command.y, command.z);
    case SensorCommand::Kind::AccelRotation:
        return accelerometer_->setRotation(command.quarterTurns);
    case SensorCommand::Kind::Compass:
        // The reading is delivered on the sensor's thread; the script goes on once it has been.
        if (!sensors_host::compassEmit(command.magnetic, command.trueNorth))
            return S_FALSE;
        sensors_host::compassAwaitDelivery();
        return S_OK;
    case SensorCommand::Kind::Position: {
        if (!config_.geolocator)
            return S_FALSE;
        sensors_host::GeoFix fix = command.fix;
        // A script line without a time gets the moment it is played, not the moment the script was
        // read.
        if (!command.timeGiven)
            fix.timestamp = sensorTicksNow();
        // A missing geolocator has been ruled out above, so a refused emit is reported as a
        // failure and not as S_FALSE.
        if (!sensors_host::geolocatorEmit(fix))
            return E_OUTOFMEMORY;
        // As with the compass, the script waits here until the fix has been delivered, which keeps
        // its lines in order.
        sensors_host::geolocatorAwaitDelivery();
        return S_OK;
    }
    }
    return S_FALSE;
}

// "6.2" gives 6 << 16 | 2 = 393218 and "10.0" gives 655360. On false, *value is left untouched.
bool parseOSVersion(const std::u16string &text, int32_t *value) {
    const size_t dot = text.find(u'.');
    // Both sides of the dot need one to five digits, so "10", ".2" and "6." fail. Five digits
    // reach 99999 at most, which keeps the sums below within 32 bits.
    if (dot == std::u16string::npos || dot == 0 || dot + 1 >= text.size() || dot > 5 || text.size() - dot - 1 > 5)
        return false;
    int32_t parts[2] = {0, 0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == dot)
            continue;
        // A second dot fails here as well, so "6.2.1" is refused rather than cut short.
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        int32_t &part = parts[i < dot ? 0 : 1];
        part = part * 10 + (text[i] - u'0');
    }
    // The major part is limited to 15 bits so that the shift leaves the sign bit clear; the minor
    // part may fill its 16 bits.
    if (parts[0] > 0x7FFF || parts[1] > 0xFFFF)
        return false;
    *value = parts[0] << 16 | parts[1];
    return true;
}

// Asks again until the runtime has an answer. Without configured devices it leaves at once, and
// the version set by describeMachine stays.
bool FrontEnd::askOSVersion() {
    if (config_.pnpDevices.empty())
        return false;
    // The devices must be in place before the first query, since they are what the driver query is
    // to find.
    for (const auto &[provider, version] : config_.pnpDevices)
        sensors_host::pnpInstallComputerDevice(toUtf16(provider), toUtf16(version));
    try {
        auto pointer =
            runtime_.activate<__IqorPointerNativeInterfacePublicNonVirtuals>(u"qor_native.qorPointerNativeInterface");
        const auto deadline = std::chrono::steady_clock::now() + kOSVersionWaitMs;
        // The body runs before the deadline is tested, so the runtime is asked at least once.
        do {
            rt::HString version;
            rt::throwIfFailed(pointer->GetOSVersion(version.put()));
            int32_t value = 0;
            // An empty text, or one that is not major.minor, counts as no answer yet and leads to
            // another try.
            if (!version.empty() && parseOSVersion(std::u16string(version.view()), &value)) {
                device_->setIntProperty(QOR_DEVICE_INT_OS_VERSION, value);
                logLine("operating-system version " + toUtf8(version.view()));
                return true;
            }
            std::this_thread::sleep_for(kPollInterval);
        } while (std::chrono::steady_clock::now() < deadline);
    } catch (const rt::PlatformException &e) {
        logLine(std::string("asking the operating-system version failed: ") + e.what());
        return false;
    }
    logLine("no operating-system version from the driver query");
    return false;
}

// The instance stays in loader_ after Start because noApplicationRan asks the same object for its
// outcome.
bool FrontEnd::startLoader(std::string *error) {
    try {
        loader_ = runtime_.activate<__IqorLoaderPublicNonVirtuals>(u"qor_native.qorLoader");
        rt::throwIfFailed(loader_->Start());
    } catch (const rt::PlatformException &e) {
        *error = std::string("starting the loader failed: ") + e.what() + " (" + hex(e.hresult()) + ")";
        return false;
    }
    // The runtime names its loader thread before Start returns. Threads started from it carry the same name until
    // they name themselves, so the thread is told apart now, by its id, and the wait follows that one thread.
    loaderThreadId_ = platformThreadNamedId(kLoaderThreadName);
    logLine("loader started");
    return true;
}

// Follows the one thread whose id startLoader took, so other threads that still carry its name do
// not prolong the wait.
bool FrontEnd::waitForLoaderEnd() {
    // The runtime reports nothing when it ends; the front end watches its loader thread end.
    auto start = std::chrono::steady_clock::now();
    // A time-out of zero or less is passed on as -1 ms, so zero does not mean giving up at once.
    const auto limit = config_.timeout.count() > 0 ? config_.timeout : std::chrono::milliseconds(-1);
    if (!platformThreadAwaitEnd(loaderThreadId_, limit)) {
        logLine("loader thread still running after " + std::to_string(config_.timeout.count()) + " ms");
        return false;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    logLine("loader thread ended after " + std::to_string(ms.count()) + " ms");
    return true;
}

// Answers true only when the runtime clearly says so: a missing loader, a missing outcome
// interface and a failed query all give false, and the run then counts as an ordinary one.
bool FrontEnd::noApplicationRan(std::string *reason) {
    reason->clear();
    rt::ComPtr<__IqorLoaderOutcome> outcome;
    // outcome holds a second reference to the loader object. Once loader_ is cleared below, this
    // one keeps the object alive until the function returns.
    if (!loader_ || FAILED(loader_->QueryInterface(outcome.put())) || !outcome)
        return false;
    loader_ = nullptr; // the instance is not kept beyond the run: the runtime counts it as alive
    bool ran = false;
    rt::HString why;
    if (FAILED(outcome->GetOutcome(&ran, why.put())) || ran)
        return false;
    *reason = why.empty() ? std::string("the runtime gave no reason") : toUtf8(why.view());
    return true;
}

// The runtime is asked before the clock is looked at, so a patience of zero still gets one answer.
bool FrontEnd::runtimeCanUnload(std::chrono::milliseconds patience) {
    // A helper thread the runtime started from its loader thread may still be on its way out (the splash screen's
    // progress poll sees the surface gone within its interval); the runtime says when it has gone.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (runtime_.canUnloadNow() != S_OK) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Works on a partial setup and on a second call, since shims and flags are tested first and
// cleared afterwards. What Unregister reports in ok is not looked at: teardown goes on through the
// remaining objects either way.
void FrontEnd::unregisterServices() {
    bool ok = false;
    // Normally released by noApplicationRan already; after a time-out the instance is still held
    // here.
    loader_ = nullptr;
    if (rendererShim_ && rendererRegistered_)
        rendererShim_->Unregister(&ok);
    rendererRegistered_ = false;
    rendererShim_ = nullptr;
    // The renderer gives up its native interface but stays alive itself, because renderer()
    // dereferences this pointer.
    if (renderer_)
        renderer_->attach(nullptr);
    if (deviceShim_ && deviceRegistered_)
        deviceShim_->Unregister(&ok);
    if (debugShim_ && dialogRegistered_)
        debugShim_->Unregister(&ok);
    if (threadShim_ && dispatcherRegistered_)
        threadShim_->Unregister(&ok);
    if (knownFoldersShim_ && knownFoldersRegistered_)
        knownFoldersShim_->Unregister(&ok);
    if (config_.services)
        config_.services->unregisterServices();
    // The shim lets go of the player before the player is shut down, so the runtime is not left
    // with a player that has stopped.
    if (videoShim_ && videoPlayerRegistered_)
        videoShim_->Unregister(&ok);
    videoPlayerRegistered_ = false;
    videoShim_ = nullptr;
    if (videoPlayer_) {
        videoPlayer_->shutdown(); // its thread calls into the runtime no more
        videoPlayer_ = nullptr;
    }
    if (keyboardShim_ && keyboardRegistered_)
        keyboardShim_->Unregister(&ok);
    if (pointerShim_ && pointerRegistered_)
        pointerShim_->Unregister(&ok);
    if (accelerometerShim_ && accelerometerRegistered_)
        accelerometerShim_->Unregister(&ok);
    accelerometerRegistered_ = false;
    accelerometerShim_ = nullptr;
    if (accelerometer_)
        accelerometer_->setNative(nullptr);
    if (captureInstalled_)
        wasapi_host::removeDevice();
    captureInstalled_ = false;
    // The handler comes off the event before the log is closed, so that no state change is sent to
    // a closed log.
    if (stateEvents_ && captureLog_)
        stateEvents_->remove_StateChanged(captureLogToken_);
    stateEvents_ = nullptr;
    if (captureLog_)
        captureLog_->close();
    captureLog_ = nullptr;
    // With these flags cleared, the destructor's call does not unregister a second time.
    deviceRegistered_ = dialogRegistered_ = dispatcherRegistered_ = knownFoldersRegistered_ = false;
    keyboardRegistered_ = pointerRegistered_ = false;
    keyboardShim_ = nullptr;
    pointerShim_ = nullptr;
    deviceShim_ = nullptr;
    debugShim_ = nullptr;
    threadShim_ = nullptr;
    knownFoldersShim_ = nullptr;
}

// Carries out the whole run and picks the exit status. A failed setup comes first, then a
// time-out, then a message shown, then no application; kExitOk is what remains.
int FrontEnd::run() {
    std::string error;
    // The || chain stops at the first failing step, so error holds the message of that step.
    if (!prepareFolders(&error) || !loadRuntime(&error) || !registerServices(&error)) {
        logLine("error: " + error);
        return kExitSetupFailed;
    }
    // Done before the loader starts, so the application sees the final version. The result is
    // ignored: without an answer the run continues with the default.
    askOSVersion();
    std::unique_ptr<InputPlayer> player;
    if (config_.playInput) {
        InputTargets targets;
        try {
            targets.keyboard = runtime_.activate<__IqorKeyboardNativeInterfacePublicNonVirtuals>(
                u"qor_native.qorKeyboardNativeInterface");
            targets.pointer = runtime_.activate<__IqorPointerNativeInterfacePublicNonVirtuals>(
                u"qor_native.qorPointerNativeInterface");
        } catch (const rt::PlatformException &e) {
            logLine(std::string("error: activating the input classes failed: ") + e.what());
            return kExitSetupFailed;
        }
        // These callbacks use this front end's members, so the player must be stopped before they
        // go; run does so below.
        targets.rotate = [this](int32_t degrees) { return renderer_->rotate(degrees); };
        targets.sensor = [this](const SensorCommand &command) { return playSensor(command); };
        auto ui = ui_;
        targets.postToUI = [ui](std::function<void()> work) { return ui->post(std::move(work)); };
        targets.localFolder = storage::hostLocalFolder();
        targets.log = [this](const std::string &line) { logLine(line); };
        player = std::make_unique<InputPlayer>(config_.input, std::move(targets));
    }
    // The services learn the local folder before they start, and they start before the loader
    // does.
    if (config_.services) {
        config_.services->setLocalFolder(storage::hostLocalFolder());
        config_.services->start();
    }
    // The scripted services are already running at this point and have to be stopped on the way
    // out. The player has not been started yet.
    if (!startLoader(&error)) {
        logLine("error: " + error);
        if (config_.services)
            config_.services->stop();
        return kExitSetupFailed;
    }
    if (player)
        player->start();
    std::thread pauser;
    // With a suspendAfter of 0 no thread is made. With 3000 ms and a suspendFor of 1000 ms,
    // suspend goes out after about 3 s and resume about 1 s later.
    if (config_.suspendAfter.count() > 0) {
        // A suspend and resume on a front-end thread, as a phone does when the user leaves the app and returns.
        pauser = platformStartNamedThread("qorRunSuspender", [this] {
            std::this_thread::sleep_for(config_.suspendAfter);
            logLine(std::string("suspend ") + (SUCCEEDED(renderer_->suspend()) ? "sent" : "failed"));
            std::this_thread::sleep_for(config_.suspendFor);
            logLine(std::string("resume ") + (SUCCEEDED(renderer_->resume()) ? "sent" : "failed"));
        });
    }
    const bool ended = waitForLoaderEnd();
    // The thread uses this object and the renderer, so it is joined even when the loader ended
    // first; the run then lasts until resume has been sent.
    if (pauser.joinable())
        pauser.join();
    if (config_.services)
        config_.services->stop();
    if (player) {
        player->stop();
        logLine(std::string("input script ") + (player->completed() ? "played to the end" : "stopped early"));
        player.reset(); // lets go of the runtime's input classes
    }
    // The loader thread may still be running here, so its outcome is not asked for. The
    // registrations are left to the destructor.
    if (!ended)
        return kExitTimedOut;
    std::string why;
    const bool noApplication = noApplicationRan(&why);
    if (noApplication)
        logLine("no application ran: " + why);
    logLine("device object started " + std::to_string(device_->startCount()) + " time(s); " +
            std::to_string(dialog_->messages().size()) + " message(s) shown");
    // Comes before the unload question, because the shim instances held here are objects of the
    // runtime and would keep it in use.
    unregisterServices();
    logLine(std::string("runtime can unload: ") + (runtimeCanUnload(kUnloadPatience) ? "yes" : "no"));
    // A shown message outranks the missing application. The unload answer is logged but does not
    // affect the status.
    if (!dialog_->messages().empty())
        return kExitMessageShown;
    return noApplication ? kExitNoApplication : kExitOk;
}

} // namespace frontend
