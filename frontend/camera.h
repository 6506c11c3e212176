// The front end's camera: a scripted IFrontEndCamera. It answers the runtime's questions from queued answers
// (status, start, stop, properties, the pixel types it has) and, while streaming, pushes frames from its own
// thread into the runtime's qorCameraNative: colour bars or raw frames of a file, at a frame rate. It also
// pushes rotations, errors and stop notices when told to. Scripts drive it through "camera ..." lines
// (ScriptedService); tests drive it through the same controls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "frontend/camera_frames.h"
#include "frontend/scripted_service.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

class Camera final : public rt::RuntimeClass<Camera, IFrontEndCamera> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Camera"; }
    static constexpr int32_t kStatusProperty = 1;
    static constexpr int32_t kDefaultFps = 30;

    // What the camera streams: frames of one layout, taken in turn (one frame or a file's worth), `count` of
    // them (-1: until stopped) at `fps` a second.
    struct Frames {
        CameraFrameLayout layout;
        std::vector<std::vector<uint8_t>> frames;
        int32_t count = -1;
        int32_t fps = kDefaultFps;
    };
    // What happens to the next frame: its length one byte short of its rows, held back until after the stop,
    // or pushed with address 0.
    enum class Mark { Short, Late, Address0 };

    explicit Camera(ServiceLog *log = nullptr);
    ~Camera();

    // Where frames and notices go; null: nowhere (pushes answer E_FAIL).
    void attach(rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native);

    void setTypes(std::vector<int32_t> types);
    // Answers of GetProperty(1); without any, the status follows the stream (1 streaming, 0 idle).
    void queueStatus(int32_t status);
    void queueStart(bool started); // default true
    void queueStop(bool stopped);  // default true
    // Answers of GetProperty(property); without any, the last value SetProperty stored, else 0.
    void queueProperty(int32_t property, int32_t value);
    void setFrames(Frames frames);
    void markNextFrame(Mark mark);

    HRESULT pushRotation(int32_t quarterTurns);
    HRESULT pushError(int32_t code);
    HRESULT pushStopped();

    ScriptedCalls &calls() { return calls_; }
    bool streaming() const;
    int32_t framesPushed() const;
    // Ends the frame thread; a late frame still owed is pushed first.
    void shutdown();

    HRESULT ReservedSlot1() override { return E_NOTIMPL; }
    HRESULT GetProperty(std::int32_t property, std::int32_t *value) override;
    HRESULT SetProperty(std::int32_t property, std::int32_t value, bool *accepted) override;
    HRESULT Start(std::int32_t first, std::int32_t pixelType, std::int32_t third, bool *started) override;
    HRESULT Stop(bool *stopped) override;
    HRESULT ReservedSlot6() override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT Prepare() override;
    HRESULT IsPixelTypeSupported(std::int32_t pixelType, bool *supported) override;

private:
    void run(uint64_t generation);
    // Pushes frame `index` of the source with the marks given; returns whether it was pushed.
    void pushFrame(const Frames &source, int32_t index, bool shortFrame, bool address0);
    void joinThread();

    ScriptedCalls calls_;
    mutable std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    rt::ComPtr<__IqorCameraNativePublicNonVirtuals> native_;
    std::set<int32_t> types_;
    AnswerQueue<int32_t> status_;
    AnswerQueue<bool> start_;
    AnswerQueue<bool> stop_;
    std::map<int32_t, AnswerQueue<int32_t>> properties_;
    std::map<int32_t, int32_t> stored_;
    std::shared_ptr<const Frames> frames_;
    std::vector<Mark> marks_;
    bool streaming_ = false;
    uint64_t generation_ = 0; // each start's frame thread runs while this is its own
    bool lateOwed_ = false;
    int32_t pushed_ = 0;
    std::mutex threadMutex_; // guards thread_ (starts against the shutdown); the frame thread never takes it
    std::thread thread_;
};

// The "camera ..." lines of a services script:
//   camera types T...              the pixel types it has (numbers or NV12, NV21, BGR24, BGRA, 565)
//   camera status N                an answer of GetProperty(1)
//   camera start true|false        an answer of Start
//   camera stop true|false         an answer of Stop
//   camera property P V            an answer of GetProperty(P)
//   camera bars FORMAT WxH [stride=S] [count=N] [fps=F]
//   camera frames FORMAT WxH FILE [stride=S] [count=N] [fps=F]    raw frames, one after another in the file
//   camera short | late | address0 the next frame
//   camera rotation N | error CODE | stopped                       pushes into the runtime
std::unique_ptr<ScriptedService> makeCameraService(ServiceLog *log);

} // namespace frontend
