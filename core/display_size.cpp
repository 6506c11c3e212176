/*
 * Rounds a size up to the first listed one that fits.
 */
#include "core/display_size.h"

int32_t displaySizeRoundUp(int32_t value) {
    for (int32_t size : kDisplaySizes) {
        if (size >= value) {
            return size;
        }
    }
    // Larger than every listed size: returned unchanged.
    return value;
}
