// Frames from the front end through qorCameraNative::OnFrame, with sizes, strides, lengths, pixel types and
// addresses of 0 taken from the input, against one camera stream. The length never exceeds the bytes really
// handed over (the front end's side of the contract); everything else is the input's. After every frame the
// buffer must be free again (no registration takes the event, so its completion runs at once), and the frame
// buffer must hold pitch x height bytes of the record's type. The conversion alone is checked against its own
// size rule on the same input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/camera_classes.h"
#include "ext/camera/camera_pixels.h"
#include "ext/camera/camera_stream.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "camera frame fuzz: %s\n", what);
        std::abort();
    }
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t i16() {
        const int32_t low = byte(); // the low byte comes first: two calls in one expression have no order
        return static_cast<int16_t>(low | byte() << 8);
    }
    // The next byte as a two's-complement value, -128 to 127.
    int32_t signedByte() {
        const int32_t b = byte();
        return b < 128 ? b : b - 256;
    }
};

const int32_t kTypes[] = {QOR_CAMERA_PIXEL_RGB565,
                          QOR_CAMERA_PIXEL_BGR24,
                          QOR_CAMERA_PIXEL_NV21,
                          QOR_CAMERA_PIXEL_NV12,
                          QOR_CAMERA_PIXEL_BGRA32,
                          QOR_CAMERA_PIXEL_ANY,
                          77};

camera::CameraState gState{};
qor_native::qorCameraNative *gNative = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (gNative == nullptr) {
        camera::cameraStreamAttach(&gState);
        gNative = new qor_native::qorCameraNative();
        gNative->AddRef();
    }
    Reader in{data, size};
    const uint8_t mode = in.byte();
    const bool converting = (mode & 1) != 0;
    const int32_t type = kTypes[(mode >> 1) % 7];
    const int32_t nativeFormat = kTypes[(mode >> 4) % 7];
    // Mostly small frames, now and then a size of 0 or below.
    const int32_t width = in.signedByte();
    const int32_t height = in.signedByte();
    const int32_t stride = in.i16();
    const uint8_t lengthByte = in.byte();
    const bool address0 = (lengthByte & 0x80) != 0 && (lengthByte & 0x40) != 0;
    const int32_t frameRotation = in.signedByte();
    const int32_t objectRotation = in.signedByte();

    const std::vector<uint8_t> frame(in.data + in.at, in.data + in.size);
    int32_t length = static_cast<int32_t>(frame.size());
    if ((lengthByte & 0x3F) != 0 && length > 0)
        length = static_cast<int32_t>((length * (lengthByte & 0x3F)) / 64);
    if ((lengthByte & 0xC0) == 0x80)
        length = -1 - length;

    camera::cameraStreamConfigure(converting, nativeFormat);
    camera::cameraStreamStarted(type, 0);
    if (type == QOR_CAMERA_PIXEL_ANY || !converting)
        camera::cameraStreamConfigure(converting, nativeFormat);
    gNative->SetRotation(objectRotation);
    const std::intptr_t address = address0 || frame.empty() ? 0 : reinterpret_cast<std::intptr_t>(frame.data());
    check(gNative->OnFrame(address, length, width, height, stride, 0, frameRotation, 0) == S_OK, "OnFrame failed");

    check(camera::cameraStreamFrameFree(), "a frame stayed out with nobody to take it");
    const qorCameraFrameData &record = gState.frame;
    check(record.rotation >= 0 && record.rotation <= 3, "rotation outside 0-3");
    if (record.data != nullptr) {
        check(record.width > 0 && record.height > 0, "a buffer without a size");
        // The record's type may have changed with a start since (the next frame makes the buffer again), but
        // its pitch is always the row of some type at its width.
        bool rowOfAType = false;
        for (int32_t t : kTypes)
            rowOfAType = rowOfAType || record.pitch == camera::cameraRowBytes(t, record.width);
        check(rowOfAType, "a pitch that is no type's row");
        // Touch the last byte: the buffer must be pitch x height long.
        auto *last = static_cast<volatile uint8_t *>(record.data) + int64_t(record.pitch) * record.height - 1;
        *last = *last;
    }

    // The conversion on its own: it converts exactly when the length covers its rows.
    if (width > 0 && height > 0 && !frame.empty()) {
        std::vector<uint8_t> out(size_t(width) * size_t(height) * 2);
        const int64_t needed = camera::cameraConvertedSourceBytes(nativeFormat, width, height, stride);
        const int64_t available = length < 0 ? 0 : length;
        const bool converted =
            camera::cameraConvertFrame(nativeFormat, frame.data(), available, width, height, stride, out.data());
        check(converted == (needed >= 0 && available >= needed), "the conversion's size rule");
    }
    return 0;
}
