/*
 * Decodes through libpng's simplified API, which converts other PNG colour formats to RGB.
 */
#include "tests/support/png_read.h"

#include <png.h>

#include <cstdio>
#include <cstring>

bool readPngRgb(const std::string &path, PngImage *image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    image->width = png.width;
    image->height = png.height;
    // Sized for packed rows, matching the stride 0 below: 2 by 3 pixels take 18 bytes.
    image->rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}
