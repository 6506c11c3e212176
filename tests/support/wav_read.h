// Reads a 16-bit PCM WAV file as the tests compare against it: its rate, channels and interleaved samples. Chunks
// other than "fmt " and "data" are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WavSamples {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;
};

// False when the file is not a 16-bit PCM WAV file.
bool readWav16(const std::string &path, WavSamples *wav);

} // namespace testsupport
