// A small RIFF walker for the tests' 16-bit PCM WAV files.
#include "support/wav_read.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

bool readWav16(const std::string &path, WavSamples *wav) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    // Each chunk is a four-byte name, a four-byte little-endian size and the body. The size is
    // copied as it stands, which relies on a little-endian host.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, b.data() + at + 4, 4);
        const size_t body = at + 8;
        // A chunk that claims more bytes than the file has ends the read, which keeps the copies
        // below within b.
        if (body + size > b.size())
            return false;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            uint16_t format = 0, bits = 0;
            std::memcpy(&format, b.data() + body, 2);
            std::memcpy(&wav->channels, b.data() + body + 2, 2);
            std::memcpy(&wav->rate, b.data() + body + 4, 4);
            std::memcpy(&bits, b.data() + body + 14, 2);
            if ((format != 1 && format != 0xFFFE) || bits != 16 || wav->channels == 0)
                return false;
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && haveFormat) {
            // An odd last byte is dropped, since size / 2 rounds down.
            wav->samples.resize(size / 2);
            std::memcpy(wav->samples.data(), b.data() + body, wav->samples.size() * 2);
            return true;
        }
        // Chunks start at even offsets: a 25-byte body at 20 is followed by one pad byte, so the
        // next chunk is at 46.
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace testsupport
