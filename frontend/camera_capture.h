// The front end's camera capture: a scripted IFrontEndCameraCapture. Each capture takes the next queued answer
// of its method (a file path, the bytes of a file, or a failure with its status), the last one repeating;
// without answers a capture answers false with status 0.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/scripted_service.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace frontend {

class CameraCapture final : public rt::RuntimeClass<CameraCapture, IFrontEndCameraCapture> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.CameraCapture"; }

    explicit CameraCapture(ServiceLog *log = nullptr) : calls_("capture", log) {}

    // An answer of CaptureToFile: true with the path (UTF-8).
    void queueFile(std::string path);
    // An answer of CaptureToBytes: true with the bytes.
    void queueBytes(std::vector<uint8_t> bytes);
    // An answer of both captures: false; GetStatus then answers `status`.
    void queueFailure(int32_t status);

    ScriptedCalls &calls() { return calls_; }

    HRESULT CaptureToFile(std::int32_t format, HSTRING *path, bool *captured) override;
    HRESULT CaptureToBytes(std::int32_t format, std::uint32_t *length, std::uint8_t **bytes, bool *captured) override;
    HRESULT GetStatus(std::int32_t *status) override;

private:
    struct Answer {
        bool captured = false;
        std::string path;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
    };

    ScriptedCalls calls_;
    std::mutex mutex_; // guards the queues
    AnswerQueue<Answer> file_;
    AnswerQueue<Answer> bytes_;
    AnswerQueue<int32_t> status_;
};

// The "capture ..." lines of a services script:
//   capture file PATH       CaptureToFile answers true with PATH
//   capture bytes FILE      CaptureToBytes answers true with the bytes of FILE (relative to the script)
//   capture fails STATUS    both captures answer false, and GetStatus answers STATUS
std::unique_ptr<ScriptedService> makeCameraCaptureService(ServiceLog *log);

} // namespace frontend
