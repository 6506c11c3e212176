// Showing a JPEG image in a rectangle of the application surface: decode, draw, present, and the video-stopped
// callback; from a file of the file device or from memory.
#include <cstdint>

#include "core/api/api_errors.h"
#include "core/memory/memory_system_alloc.h"
#include "fs/file_handles.h"
#include "win8/media/jpeg_image.h"
#include "win8/media/media_shared.h"
#include "win8/surface/surface_device.h"

namespace {

// A show that keeps applying size changes gives up after this many rounds.
constexpr int kMaxShowRounds = 8;

enum class Drawn { Yes, Failed };

// Decodes the image and draws it into the application surface as it is now.
Drawn drawOnce(const uint8_t *data, size_t size, int32_t x, int32_t y, int32_t width, int32_t height) {
    JpegPixels image;
    if (jpegDecode(&image, data, size, true) != 0)
        return Drawn::Failed;
    bool drawn = false;
    {
        CriticalSectionGuard guard(qor::surfaceLock());
        SurfaceTarget target;
        if (jpegTargetForBuffer(&target, qorSurfacePtr(), qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH),
                                qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT), qorSurfaceGetInt(QOR_SURFACE_INT_PITCH),
                                qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE), x, y, width, height)) {
            jpegScaleToSurface(image, target);
            drawn = true;
        }
    }
    jpegFreePixels(&image);
    return drawn ? Drawn::Yes : Drawn::Failed;
}

} // namespace

int32_t videoShowJpeg(const uint8_t *data, size_t size, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width < 0 || height < 0)
        return 1;
    for (int round = 0;; ++round) {
        if (drawOnce(data, size, x, y, width, height) == Drawn::Failed)
            return 1;
        // 1: the show applied a pending size change instead of presenting; draw again on the new surface.
        if (qorSurfaceShow() != 1 || !qor::surfaceIsUp() || round + 1 >= kMaxShowRounds)
            break;
    }
    mediaRaiseStopped(kDeviceVideo, nullptr, 0);
    return 0;
}

int32_t videoShowJpegFile(const char *path, int32_t x, int32_t y, int32_t width, int32_t height) {
    int32_t handle = 0;
    {
        ErrorInternalSection internal;
        handle = qorFileOpen(path, "rb");
    }
    if (handle == 0) {
        errorRecord(kDeviceVideo, kErrorFailed);
        return 1;
    }
    int32_t result = 1;
    int64_t size = -1;
    if (qorFileSeek(handle, 0, 2) == 0) {
        size = qorFileTell(handle);
        if (qorFileSeek(handle, 0, 0) != 0)
            size = -1;
    }
    if (size > 0) {
        auto *bytes = static_cast<uint8_t *>(qor::qorMallocOS(static_cast<size_t>(size), false));
        if (bytes != nullptr) {
            if (qorFileRead(bytes, 1, static_cast<int32_t>(size), handle) == size)
                result = videoShowJpeg(bytes, static_cast<size_t>(size), x, y, width, height);
            qor::qorFreeOS(bytes);
        }
    }
    qorFileClose(handle); // on every path: a file record and its same-file guard are not left behind
    return result;
}
