#include "core/config/config_display_size.h"

#include <atomic>

namespace {
// Set and cleared on the loader thread by the surface module; read by any thread.
std::atomic<DisplayDeviceSizeSource> gSizeSource{nullptr};
} // namespace

int32_t displaySizeRoundUp(int32_t value) {
    for (int32_t size : kDisplaySizes) {
        if (size >= value) {
            return size;
        }
    }
    return value;
}

void displaySetDeviceSizeSource(DisplayDeviceSizeSource source) { gSizeSource.store(source); }

void displayDeviceSize(int32_t *width, int32_t *height) {
    *width = 0;
    *height = 0;
    if (DisplayDeviceSizeSource source = gSizeSource.load())
        source(width, height);
}
