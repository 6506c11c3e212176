/*
 * Plays a camera capture from queued answers. The queue methods push under the mutex; each capture
 * call clears its outputs, takes one answer under that mutex and writes the outputs inside the
 * function it gives calls_.call, which returns the outcome as text. The service turns script lines
 * into actions that fill these queues later, and registers the capture object with the runtime's
 * shim. An action must run before the capture it is meant to answer.
 */
#include "frontend/camera_capture.h"

#include <cstring>

#include "frontend/file_reader.h"
#include "frontend/text.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

void CameraCapture::queueFile(std::string path) {
    std::lock_guard lock(mutex_);
    file_.push(Answer{true, std::move(path), nullptr});
}

// The buffer is shared and const, so copying an Answer out of the queue does not copy the bytes.
void CameraCapture::queueBytes(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    bytes_.push(Answer{true, {}, std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
}

// One failure feeds three queues that then advance separately: a CaptureToFile that fails does not
// use up the failure queued for CaptureToBytes, and the status moves on with GetStatus calls, not
// with captures.
void CameraCapture::queueFailure(int32_t status) {
    std::lock_guard lock(mutex_);
    file_.push(Answer{});
    bytes_.push(Answer{});
    status_.push(status);
}

HRESULT CameraCapture::CaptureToFile(std::int32_t format, HSTRING *path, bool *captured) {
    if (!path || !captured)
        return E_POINTER;
    *path = nullptr;
    *captured = false;
    return calls_.call("CaptureToFile", std::to_string(format), [&] {
        Answer answer;
        {
            // The lock covers only the taking of the answer; conversion works on the local copy.
            std::lock_guard lock(mutex_);
            answer = file_.next(Answer{});
        }
        // A false answer leaves the null path and false set above. Otherwise detach hands the
        // string to the caller, who has to delete it.
        if (!answer.captured)
            return std::string("false");
        *path = rt::HString(toUtf16(answer.path)).detach();
        *captured = true;
        return "true " + answer.path;
    });
}

HRESULT CameraCapture::CaptureToBytes(std::int32_t format, std::uint32_t *length, std::uint8_t **bytes,
                                      bool *captured) {
    if (!length || !bytes || !captured)
        return E_POINTER;
    *length = 0;
    *bytes = nullptr;
    *captured = false;
    // The function below can return only text, so an allocation failure leaves it through hr.
    HRESULT hr = S_OK;
    HRESULT logged = calls_.call("CaptureToBytes", std::to_string(format), [&] {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            answer = bytes_.next(Answer{});
        }
        if (!answer.captured)
            return std::string("false");
        const size_t n = answer.bytes->size();
        // An empty file is still a successful capture: true, length 0 and a null pointer, with
        // nothing allocated.
        if (n > 0) {
            // The caller owns the block and frees it with CoTaskMemFree, so it has to come from
            // the matching allocator.
            auto *block = static_cast<std::uint8_t *>(CoTaskMemAlloc(n));
            if (!block) {
                // Length, pointer and flag still hold their cleared values here, since they are
                // set only once the copy is made.
                hr = E_OUTOFMEMORY;
                return hresultText(hr);
            }
            std::memcpy(block, answer.bytes->data(), n);
            *bytes = block;
        }
        *length = static_cast<std::uint32_t>(n);
        *captured = true;
        return "true " + std::to_string(n) + " bytes";
    });
    // A failure reported by calls_.call comes before the allocation's own result.
    return FAILED(logged) ? logged : hr;
}

HRESULT CameraCapture::GetStatus(std::int32_t *status) {
    if (!status)
        return E_POINTER;
    return calls_.call("GetStatus", "", [&] {
        std::lock_guard lock(mutex_);
        *status = status_.next(0);
        return std::to_string(*status);
    });
}

namespace {

class CameraCaptureService final : public ScriptedService {
public:
    explicit CameraCaptureService(ServiceLog *log)
        : capture_(rt::ComPtr<CameraCapture>::attach(new CameraCapture(log))) {}
    ~CameraCaptureService() override { unregister(); }

    const char *name() const override { return "capture"; }
    bool hasMethod(const std::string &m) const override {
        return m == "CaptureToFile" || m == "CaptureToBytes" || m == "GetStatus";
    }
    ScriptedCalls &calls() override { return capture_->calls(); }

    bool parse(const std::vector<std::string> &w, const ScriptPaths &paths, std::function<void()> *action,
               std::string *error) override {
        // Actions hold their own reference to the capture object, so they do not depend on this
        // service when they run.
        rt::ComPtr<CameraCapture> capture = capture_;
        const std::string command = w.empty() ? std::string() : w[0];
        if (w.size() != 2) {
            *error = "usage: capture file PATH | capture bytes FILE | capture fails STATUS";
            return false;
        }
        if (command == "file") {
            // The path is only an answer: it is neither resolved against the script nor opened.
            const std::string path = w[1];
            *action = [capture, path] { capture->queueFile(path); };
        } else if (command == "bytes") {
            const std::string file = paths.fromScript(w[1]);
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            // The file is read while parsing, so an unreadable one fails its script line instead
            // of a later capture.
            if (!readFrontEndFile(file, FileKind::Media, bytes.get(), error))
                return false;
            *action = [capture, bytes] { capture->queueBytes(*bytes); };
        } else if (command == "fails") {
            long long status = 0;
            // The range check makes the narrowing to int32_t in the action lossless.
            if (!parseScriptInteger(w[1], INT32_MIN, INT32_MAX, &status)) {
                *error = "usage: capture fails STATUS";
                return false;
            }
            *action = [capture, status] { capture->queueFailure(static_cast<int32_t>(status)); };
        } else {
            *error = "unknown capture command \"" + command + "\"";
            return false;
        }
        return true;
    }

    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        try {
            shim_ = runtime.activate<__IqorCameraCaptureShimPublicNonVirtuals>(u"qor_native.qorCameraCaptureShim");
            rt::throwIfFailed(shim_->Register(capture_.get(), &registered_));
        } catch (const rt::PlatformException &e) {
            *error = std::string("registering the camera capture failed: ") + e.what();
            return false;
        }
        // Register can succeed as a call and still decline the object, so the flag is checked
        // apart from the HRESULT.
        if (!registered_) {
            *error = "qorCameraCaptureShim already holds a capture object";
            return false;
        }
        return true;
    }

    // Withdraws only a registration this service obtained, then clears both members, so the
    // destructor's call after an explicit one does nothing.
    void unregister() override {
        bool ok = false;
        if (shim_ && registered_)
            shim_->Unregister(&ok);
        registered_ = false;
        shim_ = nullptr;
    }

private:
    rt::ComPtr<CameraCapture> capture_;
    rt::ComPtr<__IqorCameraCaptureShimPublicNonVirtuals> shim_;
    bool registered_ = false;
};

} // namespace

std::unique_ptr<ScriptedService> makeCameraCaptureService(ServiceLog *log) {
    return std::make_unique<CameraCaptureService>(log);
}

} // namespace frontend
