// The qorCameraCapture extension's members and its row of the built-in extensions. The captures go through the
// service-call wrapper: without a capture object they fail quietly, and a failed front-end call gives the
// failure value with error 6.
#include "ext/camera_capture/camera_capture_extension.h"

#include <climits>
#include <cstring>
#include <memory>

#include "core/api/api_errors.h"
#include "core/ext/ext_builtin.h"
#include "core/ext/ext_entries.h"
#include "core/text/str_convert.h"
#include "ext/service/service_call.h"

namespace camera_capture {

namespace {

constexpr int32_t kStatusFailed = 1;

void recordError(int32_t code) { errorRecord(kCameraCaptureHash, code, kSeverityNormal); }

bool formatSupported(int32_t format) {
    return format == QOR_CAMERA_CAPTURE_FORMAT_1 || format == QOR_CAMERA_CAPTURE_FORMAT_2 ||
           format == QOR_CAMERA_CAPTURE_FORMAT_4;
}

// After a capture the front end answered false: status 1 is reported as 1001, any other status not at all.
void checkStatus(IFrontEndCameraCapture &capture) {
    int32_t status = 0;
    rt::throwIfFailed(capture.GetStatus(&status));
    if (status == kStatusFailed)
        recordError(QOR_CAMERA_CAPTURE_ERROR_FAILED);
}

struct TaskMemFree {
    void operator()(std::uint8_t *block) const { CoTaskMemFree(block); }
};

// The record and its data block (one byte when there are no bytes, so that a release can tell it from a
// record without data), or null with error 8.
qorCameraCaptureBuffer *makeBuffer(int32_t format, const std::uint8_t *bytes, std::uint32_t length) {
    if (length > INT32_MAX) {
        recordError(kErrorOutOfMemory);
        return nullptr;
    }
    auto *record = static_cast<qorCameraCaptureBuffer *>(qorExtMallocOS(sizeof(qorCameraCaptureBuffer), false));
    void *data = qorExtMallocOS(length == 0 ? 1 : static_cast<int32_t>(length), false);
    if (record == nullptr || data == nullptr) {
        qorExtFreeOS(record);
        qorExtFreeOS(data);
        recordError(kErrorOutOfMemory);
        return nullptr;
    }
    if (length > 0)
        std::memcpy(data, bytes, length);
    else
        *static_cast<std::uint8_t *>(data) = 0;
    *record = qorCameraCaptureBuffer{format, data, static_cast<int32_t>(length)};
    return record;
}

} // namespace

int32_t qorCameraCaptureInit() { return frontEndObject<IFrontEndCameraCapture>() ? 0 : 1; }

void qorCameraCaptureTerminate() {}

} // namespace camera_capture

using namespace camera_capture;

extern "C" {

int32_t qorCameraCaptureReserved() { return 0; }

int32_t qorCameraCaptureGetError() { return errorGetAndClear(kCameraCaptureHash); }

bool qorCameraCaptureIsFormatSupported(int32_t format) { return formatSupported(format); }

int32_t qorCameraCaptureToFile(char *buffer, int32_t length, int32_t format) {
    if (buffer == nullptr || length < 1 || !formatSupported(format)) {
        recordError(kErrorBadParameter);
        return 1;
    }
    return service::serviceCall<IFrontEndCameraCapture>(
        kCameraCaptureHash, int32_t{1}, [=](IFrontEndCameraCapture &capture) {
            rt::HString path;
            bool captured = false;
            rt::throwIfFailed(capture.CaptureToFile(format, path.put(), &captured));
            if (!captured) {
                checkStatus(capture);
                return 1;
            }
            // A path longer than the buffer is cut and still succeeds.
            convStringToUtf8Buffer(buffer, length, path.get());
            return 0;
        });
}

qorCameraCaptureBuffer *qorCameraCaptureToBuffer(int32_t format) {
    if (!formatSupported(format)) {
        recordError(kErrorBadParameter);
        return nullptr;
    }
    return service::serviceCall<IFrontEndCameraCapture>(
        kCameraCaptureHash, static_cast<qorCameraCaptureBuffer *>(nullptr),
        [format](IFrontEndCameraCapture &capture) -> qorCameraCaptureBuffer * {
            std::uint32_t length = 0;
            std::uint8_t *block = nullptr;
            bool captured = false;
            const HRESULT hr = capture.CaptureToBytes(format, &length, &block, &captured);
            const std::unique_ptr<std::uint8_t, TaskMemFree> bytes(block);
            rt::throwIfFailed(hr);
            if (!captured) {
                checkStatus(capture);
                return nullptr;
            }
            if (bytes == nullptr)
                length = 0;
            return makeBuffer(format, bytes.get(), length);
        });
}

int32_t qorCameraCaptureReleaseBuffer(qorCameraCaptureBuffer *buffer) {
    if (buffer == nullptr || buffer->data == nullptr) {
        recordError(kErrorBadParameter);
        return 1;
    }
    qorExtFreeOS(buffer->data);
    qorExtFreeOS(buffer);
    return 0;
}

} // extern "C"

void *const camera_capture::kCameraCaptureMembers[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {
    reinterpret_cast<void *>(&qorCameraCaptureReserved),
    reinterpret_cast<void *>(&qorCameraCaptureGetError),
    reinterpret_cast<void *>(&qorCameraCaptureIsFormatSupported),
    reinterpret_cast<void *>(&qorCameraCaptureToFile),
    reinterpret_cast<void *>(&qorCameraCaptureToBuffer),
    reinterpret_cast<void *>(&qorCameraCaptureReleaseBuffer)};

// The qorCameraCapture row of the built-in extensions.
namespace {
const intptr_t kCameraCaptureFlags[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kCameraCaptureExtension{
    "qorCameraCapture",        nullptr,
    kCameraCaptureMembers,     QOR_CAMERA_CAPTURE_MEMBER_COUNT,
    kCameraCaptureFlags,       qorCameraCaptureInit,
    qorCameraCaptureTerminate, static_cast<int32_t>(sizeof(CameraCaptureState))};
