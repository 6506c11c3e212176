// Reads a PNG back as 8-bit RGB rows for tests that compare written frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // width * 3 bytes per row
};

// False when the file is missing or not a PNG libpng can read.
bool readPngRgb(const std::string &path, PngImage *image);
