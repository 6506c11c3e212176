// Rounding of a display dimension up to the next common display size, and the surface's device size as the
// rest of the core sees it.
#pragma once

#include <cstdint>

// The common display sizes in pixels, ascending.
inline constexpr int32_t kDisplaySizes[] = {128, 176, 208, 220, 240,  288,  320,  352,  416,  480,  512,  540,  600,
                                            640, 768, 800, 960, 1024, 1152, 1280, 1366, 1440, 1600, 1920, 2048, 4096};

// The first common size not below value; a value above the largest size is returned unchanged.
int32_t displaySizeRoundUp(int32_t value);

// The surface module installs the function that reads its device buffer's size when it starts and removes it
// (null) when it stops, so the configuration can test the display without knowing the display device.
using DisplayDeviceSizeSource = void (*)(int32_t *width, int32_t *height);
void displaySetDeviceSizeSource(DisplayDeviceSizeSource source);
// The surface's device width and height (surface properties 4 and 5); 0 x 0 while no surface is up.
void displayDeviceSize(int32_t *width, int32_t *height);
