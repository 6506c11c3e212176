/*
 * Plays a camera for the runtime, driven by script commands. The commands queue answers, frames
 * and marks in a Camera; the runtime's calls take those answers, and a successful Start with
 * frames set runs a thread that pushes them to the native object at a steady pace. mutex_ guards
 * the state that script, runtime and frame thread share, and is released before the native object
 * is called; threadMutex_ guards only the thread's handle. Each successful start gets a new
 * generation number, by which an older thread knows that it is done. CameraService parses the
 * commands, registers the camera and takes it down again.
 */
#include "frontend/camera.h"
#include "platform/rt/thread_name.h"

#include <chrono>
#include <cstdlib>

#include "frontend/file_reader.h"

namespace frontend {

namespace {

std::string yesNo(bool value) { return value ? "true" : "false"; }

std::string sizeText(const CameraFrameLayout &l) {
    return cameraFormatName(l.format) + " " + std::to_string(l.width) + "x" + std::to_string(l.height) +
           " stride=" + std::to_string(cameraStride(l));
}

// The bytes the runtime's conversion reads: the frame without the padding after its last row.
int64_t rowsBytes(const CameraFrameLayout &l) {
    // For the remaining formats the last row counts only its packed bytes. With a stride of 16, a
    // height of 3 and a packed row of 10, that is 16 * 2 + 10 = 42 bytes, not 48. The stride may
    // be negative, so its absolute value is used.
    if (l.format == 4097 || l.format == 4098)
        return cameraFrameBytes(l);
    return int64_t(std::abs(cameraStride(l))) * (l.height - 1) + cameraPackedRow(l.format, l.width);
}

} // namespace

Camera::Camera(ServiceLog *log) : calls_("camera", log) {}

// The frame thread works on this object through a plain pointer, so it has to be joined before the
// members go.
Camera::~Camera() { shutdown(); }

void Camera::attach(rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native) {
    std::lock_guard lock(mutex_);
    native_ = std::move(native);
}

// Replaces the earlier list instead of adding to it; duplicates collapse in the set. An empty list
// makes IsPixelTypeSupported answer false for every type.
void Camera::setTypes(std::vector<int32_t> types) {
    std::lock_guard lock(mutex_);
    types_ = std::set<int32_t>(types.begin(), types.end());
}

void Camera::queueStatus(int32_t status) {
    std::lock_guard lock(mutex_);
    status_.push(status);
}

void Camera::queueStart(bool started) {
    std::lock_guard lock(mutex_);
    start_.push(started);
}

void Camera::queueStop(bool stopped) {
    std::lock_guard lock(mutex_);
    stop_.push(stopped);
}

// Each property has its own queue, so reading one does not use up the answers meant for another.
void Camera::queueProperty(int32_t property, int32_t value) {
    std::lock_guard lock(mutex_);
    properties_[property].push(value);
}

// Frames are never changed in place: a running thread holds the old set through its own shared
// pointer and keeps using it. The new set is picked up by the thread of the next successful Start;
// setting frames during a stream starts no thread.
void Camera::setFrames(Frames frames) {
    std::lock_guard lock(mutex_);
    frames_ = std::make_shared<const Frames>(std::move(frames));
}

void Camera::markNextFrame(Mark mark) {
    std::lock_guard lock(mutex_);
    marks_.push_back(mark);
}

// The reference is copied under the lock and used outside it. The native object can therefore call
// back into this camera without meeting a held mutex_, and an attach meanwhile cannot release the
// object in mid-call. With nothing attached the push is still logged, as E_FAIL. The other pushes
// work the same way.
HRESULT Camera::pushRotation(int32_t quarterTurns) {
    rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    HRESULT hr = native ? native->SetRotation(quarterTurns) : E_FAIL;
    calls_.logPush("SetRotation", std::to_string(quarterTurns), hr);
    return hr;
}

HRESULT Camera::pushError(int32_t code) {
    rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    HRESULT hr = native ? native->SetError(code) : E_FAIL;
    calls_.logPush("SetError", std::to_string(code), hr);
    return hr;
}

// Only tells the native object; streaming_ is left alone, so a running frame thread goes on until
// Stop, a new start or shutdown.
HRESULT Camera::pushStopped() {
    rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    HRESULT hr = native ? native->OnStopped() : E_FAIL;
    calls_.logPush("OnStopped", "", hr);
    return hr;
}

bool Camera::streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

// Counts attempts: pushFrame adds one before the call, whether or not a native object is attached
// or accepts the frame.
int32_t Camera::framesPushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

// Must be called without mutex_, which the frame thread needs in order to finish, and never on the
// frame thread itself, which would then wait for its own end.
void Camera::joinThread() {
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable())
        thread_.join();
}

// Ends the stream and waits for its thread. The state has to change before the wake-up, or the
// thread would find its condition unmet and sleep on. A frame held back as late is still pushed
// during the join. Calling this again is harmless.
void Camera::shutdown() {
    {
        std::lock_guard lock(mutex_);
        streaming_ = false;
        ++generation_;
    }
    wake_.notify_all();
    joinThread();
}

// A queued answer comes first, then the value last set through SetProperty, then 0. The status
// property differs: without a queued answer it tells whether the camera is streaming, and neither
// stored values nor the general property queues are consulted for it.
HRESULT Camera::GetProperty(std::int32_t property, std::int32_t *value) {
    if (!value)
        return E_POINTER;
    return calls_.call("GetProperty", std::to_string(property), [&] {
        std::lock_guard lock(mutex_);
        int32_t answer;
        if (property == kStatusProperty && !status_.empty())
            answer = status_.next(0);
        else if (property == kStatusProperty)
            answer = streaming_ ? 1 : 0;
        else if (auto it = properties_.find(property); it != properties_.end() && !it->second.empty())
            answer = it->second.next(0);
        else if (auto s = stored_.find(property); s != stored_.end())
            answer = s->second;
        else
            answer = 0;
        *value = answer;
        return std::to_string(answer);
    });
}

// Accepts any property and value. The value shows up again in GetProperty once no queued answer
// stands before it.
HRESULT Camera::SetProperty(std::int32_t property, std::int32_t value, bool *accepted) {
    if (!accepted)
        return E_POINTER;
    return calls_.call("SetProperty", std::to_string(property) + " " + std::to_string(value), [&] {
        std::lock_guard lock(mutex_);
        stored_[property] = value;
        *accepted = true;
        return yesNo(true);
    });
}

// The three numbers only go to the log; the frames pushed keep the format and size of their own
// layout.
HRESULT Camera::Start(std::int32_t first, std::int32_t pixelType, std::int32_t third, bool *started) {
    if (!started)
        return E_POINTER;
    const std::string args = std::to_string(first) + " " + std::to_string(pixelType) + " " + std::to_string(third);
    return calls_.call("Start", args, [&] {
        bool answer;
        uint64_t generation = 0;
        bool withFrames = false;
        {
            std::lock_guard lock(mutex_);
            answer = start_.next(true);
            // A refused start changes neither the streaming state nor the generation, so a stream
            // already running carries on.
            if (answer) {
                streaming_ = true;
                // The new number ends an older thread even though streaming_ is true again. If
                // that thread runs with 4 and this start makes it 5, its next check sees the
                // difference and leaves its loop.
                generation = ++generation_;
                withFrames = frames_ != nullptr && !frames_->frames.empty();
            }
        }
        // Wakes an older thread at once, so the join below need not wait out its frame interval.
        wake_.notify_all();
        if (withFrames) {
            // The older thread has to be gone before its handle is replaced, and mutex_ is free by
            // now so that it can finish.
            std::lock_guard lock(threadMutex_);
            if (thread_.joinable())
                thread_.join();
            thread_ = platformStartNamedThread("qorCameraFrames", [this, generation] { run(generation); });
        }
        *started = answer;
        return yesNo(answer);
    });
}

// Wakes the frame thread but does not wait for it: a frame may still be on its way, and a held one
// follows, after this returns. The join is left to the next start with frames or to shutdown. A
// false answer leaves the stream running.
HRESULT Camera::Stop(bool *stopped) {
    if (!stopped)
        return E_POINTER;
    return calls_.call("Stop", "", [&] {
        bool answer;
        {
            std::lock_guard lock(mutex_);
            answer = stop_.next(true);
            if (answer)
                streaming_ = false;
        }
        wake_.notify_all();
        *stopped = answer;
        return yesNo(answer);
    });
}

HRESULT Camera::Prepare() {
    return calls_.call("Prepare", "", [] { return std::string("ok"); });
}

HRESULT Camera::IsPixelTypeSupported(std::int32_t pixelType, bool *supported) {
    if (!supported)
        return E_POINTER;
    return calls_.call("IsPixelTypeSupported", std::to_string(pixelType), [&] {
        std::lock_guard lock(mutex_);
        *supported = types_.count(pixelType) != 0;
        return yesNo(*supported);
    });
}

// The body of the frame thread. It takes one frame set for its whole life and pushes a frame per
// interval until the count is reached or its generation ends. At most one frame is held back, to
// be sent after the end of the stream.
void Camera::run(uint64_t generation) {
    std::shared_ptr<const Frames> source;
    {
        std::lock_guard lock(mutex_);
        source = frames_;
    }
    if (!source)
        return;
    // Whole milliseconds, rounded down: 30 frames a second give 33 ms. The script's limit of 1000
    // keeps the interval from becoming 0.
    const auto interval = std::chrono::milliseconds(1000 / (source->fps > 0 ? source->fps : kDefaultFps));
    int32_t held = -1; // a frame kept back until the stop
    bool heldShort = false;
    bool heldAddress0 = false;
    // A negative count means no end. An index beyond the frames held wraps around in pushFrame, so
    // a single picture can feed a whole stream.
    for (int32_t index = 0; source->count < 0 || index < source->count; ++index) {
        bool shortFrame = false, address0 = false, late = false;
        {
            std::unique_lock lock(mutex_);
            // The wait doubles as the pacing: running out of time is the normal case and means
            // that a frame is due, while true means that the stream has ended. The first frame
            // therefore comes one interval after the start.
            const bool ended = wake_.wait_for(lock, interval, [&] { return !streaming_ || generation_ != generation; });
            if (ended)
                break;
            // The marks apply to this frame, in the order given until a frame takes each kind.
            while (!marks_.empty()) {
                // A kind that this frame already has stops the loop and stays queued with
                // everything behind it. Short, Address0, Short makes this frame short with a zero
                // address, and the next one short.
                Mark mark = marks_.front();
                if ((mark == Mark::Short && shortFrame) || (mark == Mark::Address0 && address0) ||
                    (mark == Mark::Late && late))
                    break;
                marks_.erase(marks_.begin());
                shortFrame = shortFrame || mark == Mark::Short;
                address0 = address0 || mark == Mark::Address0;
                late = late || mark == Mark::Late;
            }
        }
        // A late frame uses up its turn and its place in the count, but nothing is pushed for it
        // now. While one is held, a further late mark has no effect and its frame goes out on
        // time.
        if (late && held < 0) {
            held = index;
            heldShort = shortFrame;
            heldAddress0 = address0;
            continue;
        }
        pushFrame(*source, index, shortFrame, address0);
    }
    if (held >= 0) {
        // Held until the stream has ended.
        std::unique_lock lock(mutex_);
        // When the count ran out before the stream ended, the thread sleeps here until a stop, a
        // new start or shutdown. If the loop was left because of the end, the condition already
        // holds.
        wake_.wait(lock, [&] { return !streaming_ || generation_ != generation; });
        // pushFrame locks mutex_ itself, so it has to be free here.
        lock.unlock();
        pushFrame(*source, held, heldShort, heldAddress0);
    }
}

void Camera::pushFrame(const Frames &source, int32_t index, bool shortFrame, bool address0) {
    const CameraFrameLayout &l = source.layout;
    const std::vector<uint8_t> &bytes = source.frames[static_cast<size_t>(index) % source.frames.size()];
    // A short frame is one byte less than the conversion reads, not merely one less than the
    // buffer: where rowsBytes gives 42, the length is 41. Leaving out only the padding after the
    // last row would not make it short.
    int64_t length = shortFrame ? rowsBytes(l) - 1 : static_cast<int64_t>(bytes.size());
    rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
        ++pushed_;
    }
    // The address points straight into the frame set, which run keeps alive for the length of the
    // call. A zero address still goes with the usual length.
    const auto address = address0 ? std::intptr_t{0} : reinterpret_cast<std::intptr_t>(bytes.data());
    HRESULT hr =
        native ? native->OnFrame(address, static_cast<int32_t>(length), l.width, l.height, cameraStride(l), 0, 0, 0)
               : E_FAIL;
    calls_.logPush("OnFrame", sizeText(l) + " length=" + std::to_string(length) + (address0 ? " address=0" : ""), hr);
}

namespace {

bool parseBool(const std::string &word, bool *value) { return parseScriptBool(word, value); }

bool parseInt32(const std::string &word, int32_t *value) { return parseScriptInt32(word, value); }

// Splits at the first x: "640x480" gives 640 and 480. The width may already be written when the
// height turns out to be wrong, so the outputs count only on true.
bool parseSize(const std::string &word, int32_t *width, int32_t *height) {
    const size_t x = word.find('x');
    return x != std::string::npos && parseInt32(word.substr(0, x), width) && parseInt32(word.substr(x + 1), height);
}

class CameraService final : public ScriptedService {
public:
    // Takes over the reference that the new object starts with, without adding another.
    explicit CameraService(ServiceLog *log) : camera_(rt::ComPtr<Camera>::attach(new Camera(log))) {}
    ~CameraService() override { unregister(); }

    const char *name() const override { return "camera"; }
    bool hasMethod(const std::string &m) const override {
        return m == "GetProperty" || m == "SetProperty" || m == "Start" || m == "Stop" || m == "Prepare" ||
               m == "IsPixelTypeSupported";
    }
    ScriptedCalls &calls() override { return camera_->calls(); }

    // Checks a command at once and puts its effect into an action to be run later, so a bad script
    // line fails here with an error and no action. Each action holds its own reference to the
    // camera and does not depend on this service staying alive.
    bool parse(const std::vector<std::string> &w, const ScriptPaths &paths, std::function<void()> *action,
               std::string *error) override {
        rt::ComPtr<Camera> camera = camera_;
        // The conditional gives a temporary string, which the reference keeps alive. An empty line
        // becomes an empty command and ends in the unknown-command error.
        const std::string &command = w.empty() ? std::string() : w[0];
        const size_t args = w.size() - (w.empty() ? 0 : 1);
        auto wrongArgs = [&](const char *usage) {
            *error = std::string("usage: camera ") + usage;
            return false;
        };
        int32_t a = 0, b = 0;
        bool flag = false;
        if (command == "types") {
            std::vector<int32_t> types;
            for (size_t i = 1; i < w.size(); ++i) {
                int32_t t = 0;
                if (!parseCameraFormat(w[i], &t) && !parseInt32(w[i], &t))
                    return wrongArgs("types T... (numbers or NV12, NV21, BGR24, BGRA, 565)");
                types.push_back(t);
            }
            *action = [camera, types] { camera->setTypes(types); };
        } else if (command == "status") {
            if (args != 1 || !parseInt32(w[1], &a))
                return wrongArgs("status N");
            *action = [camera, a] { camera->queueStatus(a); };
        } else if (command == "start" || command == "stop") {
            if (args != 1 || !parseBool(w[1], &flag))
                return wrongArgs("start|stop true|false");
            if (command == "start")
                *action = [camera, flag] { camera->queueStart(flag); };
            else
                *action = [camera, flag] { camera->queueStop(flag); };
        } else if (command == "property") {
            if (args != 2 || !parseInt32(w[1], &a) || !parseInt32(w[2], &b))
                return wrongArgs("property P V");
            *action = [camera, a, b] { camera->queueProperty(a, b); };
        } else if (command == "bars" || command == "frames") {
            const bool file = command == "frames";
            // The number of words before the options, counting the command: options start at word
            // 3 for bars and at word 4 for frames, after the file.
            const size_t fixed = file ? 4 : 3;
            Camera::Frames frames;
            if (w.size() < fixed || !parseCameraFormat(w[1], &frames.layout.format) ||
                !parseSize(w[2], &frames.layout.width, &frames.layout.height))
                return wrongArgs(file ? "frames FORMAT WxH FILE [stride=S] [count=N] [fps=F]"
                                      : "bars FORMAT WxH [stride=S] [count=N] [fps=F]");
            for (size_t i = fixed; i < w.size(); ++i) {
                const std::string &o = w[i];
                const size_t eq = o.find('=');
                const std::string key = eq == std::string::npos ? o : o.substr(0, eq);
                int32_t v = 0;
                // An option needs a known key and a number. A count of 0 is allowed and pushes
                // nothing; a negative one is refused, as run would take it for an endless stream.
                if (eq == std::string::npos || !parseInt32(o.substr(eq + 1), &v) ||
                    (key != "stride" && key != "count" && key != "fps") || (key == "count" && v < 0) ||
                    (key == "fps" && (v < 1 || v > 1000))) {
                    *error = "camera " + command + ": bad option " + o + " (stride=S, count=N >= 0, fps=1..1000)";
                    return false;
                }
                (key == "stride" ? frames.layout.stride : key == "count" ? frames.count : frames.fps) = v;
            }
            // The layout is checked before frame sizes are computed from it or bars are drawn with
            // it.
            if (!cameraLayoutValid(frames.layout, error))
                return false;
            if (file) {
                std::vector<uint8_t> bytes;
                const std::string path = paths.fromScript(w[3]);
                if (!readFrontEndFile(path, FileKind::Media, &bytes, error))
                    return false;
                const auto size = static_cast<size_t>(cameraFrameBytes(frames.layout));
                // With frames of 100 bytes, a file of 300 gives three frames and one of 250 is
                // refused. The empty file needs its own test, because 0 is a multiple of any size.
                if (bytes.empty() || bytes.size() % size != 0) {
                    *error = path + " does not hold whole frames of " + std::to_string(size) + " bytes";
                    return false;
                }
                for (size_t at = 0; at < bytes.size(); at += size)
                    frames.frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                                               bytes.begin() + static_cast<ptrdiff_t>(at + size));
            } else {
                frames.frames.push_back(cameraBars(frames.layout));
            }
            // The action shares one set of frames, so copying the action does not copy the pixels.
            // setFrames gets a copy each time, which leaves the set intact if the action runs
            // again.
            auto shared = std::make_shared<Camera::Frames>(std::move(frames));
            *action = [camera, shared] { camera->setFrames(*shared); };
        } else if (command == "short" || command == "late" || command == "address0") {
            if (args != 0)
                return wrongArgs("short|late|address0");
            const Camera::Mark mark = command == "short"  ? Camera::Mark::Short
                                      : command == "late" ? Camera::Mark::Late
                                                          : Camera::Mark::Address0;
            *action = [camera, mark] { camera->markNextFrame(mark); };
        } else if (command == "rotation" || command == "error") {
            if (args != 1 || !parseInt32(w[1], &a))
                return wrongArgs("rotation N | error CODE");
            if (command == "rotation")
                *action = [camera, a] { camera->pushRotation(a); };
            else
                *action = [camera, a] { camera->pushError(a); };
        } else if (command == "stopped") {
            if (args != 0)
                return wrongArgs("stopped");
            *action = [camera] { camera->pushStopped(); };
        } else {
            *error = "unknown camera command \"" + command + "\"";
            return false;
        }
        return true;
    }

    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        try {
            shim_ = runtime.activate<__IqorCameraShimPublicNonVirtuals>(u"qor_native.qorCameraShim");
            // The native object is attached before the camera is registered, so that a stream
            // started right after the registration has somewhere to push its frames.
            camera_->attach(runtime.activate<__IqorCameraNativePublicNonVirtuals>(u"qor_native.qorCameraNative"));
            rt::throwIfFailed(shim_->Register(camera_.get(), &registered_));
        } catch (const rt::PlatformException &e) {
            *error = std::string("registering the camera failed: ") + e.what();
            return false;
        }
        // The call can succeed and still refuse the camera. registered_ then stays false, which
        // keeps unregister from calling Unregister for a camera the shim did not take.
        if (!registered_) {
            *error = "qorCameraShim already holds a camera";
            return false;
        }
        return true;
    }

    // Ends only the stream; the registration and the native object stay until unregister.
    void stop() override { camera_->shutdown(); }

    // The order matters: shutdown comes first, while the native object is still attached, so that
    // a held frame can reach it and no frame thread is left when the references go. The destructor
    // calls this too; a second run finds nothing registered and no shim.
    void unregister() override {
        camera_->shutdown();
        bool ok = false;
        if (shim_ && registered_)
            shim_->Unregister(&ok);
        registered_ = false;
        shim_ = nullptr;
        camera_->attach(nullptr);
    }

private:
    rt::ComPtr<Camera> camera_;
    rt::ComPtr<__IqorCameraShimPublicNonVirtuals> shim_;
    bool registered_ = false;
};

} // namespace

std::unique_ptr<ScriptedService> makeCameraService(ServiceLog *log) { return std::make_unique<CameraService>(log); }

} // namespace frontend
