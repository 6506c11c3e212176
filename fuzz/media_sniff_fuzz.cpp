// Fuzz target: arbitrary bytes through the container recogniser and the audio sniffer. Each must end having read
// only what is there, and the recogniser never moves backwards past its one rewind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "win8/media/media_shared.h"

namespace {

class CheckingReader final : public MediaReader {
public:
    CheckingReader(const uint8_t *data, size_t size) : inner_(data, size) {}
    int64_t read(void *buffer, int64_t count) override {
        if (++reads_ > 100000)
            std::abort(); // a walk that does not end
        return inner_.read(buffer, count);
    }
    bool seek(int64_t position) override {
        if (position < inner_.tell() && ++rewinds_ > 1)
            std::abort();
        return inner_.seek(position);
    }
    int64_t tell() override { return inner_.tell(); }

private:
    MediaMemoryReader inner_;
    int reads_ = 0;
    int rewinds_ = 0;
};

void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
void box(std::vector<uint8_t> &b, const char *type, const std::vector<uint8_t> &body) {
    put32(b, static_cast<uint32_t>(8 + body.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
}

// An MP4 file with a movie header and an H.264 and an AAC track, for inputs to mutate.
std::vector<uint8_t> seedMovie() {
    std::vector<uint8_t> file, ftyp = {'i', 's', 'o', 'm', 0, 0, 0, 0, 'i', 's', 'o', 'm', 'a', 'v', 'c', '1'};
    box(file, "ftyp", ftyp);
    std::vector<uint8_t> moov, mvhd(100, 0);
    mvhd[15] = 0x03;
    mvhd[14] = 0xE8; // time scale 1000
    mvhd[19] = 0x20; // duration
    box(moov, "mvhd", mvhd);
    for (const char *format : {"avc1", "mp4a"}) {
        std::vector<uint8_t> entry, stsd = {0, 0, 0, 0, 0, 0, 0, 1}, stbl, minf, mdia, trak;
        put32(entry, 16);
        entry.insert(entry.end(), format, format + 4);
        put32(entry, 0);
        put32(entry, 1);
        stsd.insert(stsd.end(), entry.begin(), entry.end());
        box(stbl, "stsd", stsd);
        box(minf, "stbl", stbl);
        box(mdia, "minf", minf);
        box(trak, "mdia", mdia);
        box(moov, "trak", trak);
    }
    box(file, "moov", moov);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize) {
    // Inputs whose first byte is odd mutate the seed movie (pairs of position and value), the others are taken as
    // they are.
    static const std::vector<uint8_t> seed = seedMovie();
    std::vector<uint8_t> bytes(input, input + inputSize);
    if (inputSize > 0 && (input[0] & 1) != 0) {
        bytes = seed;
        for (size_t i = 1; i + 1 < inputSize; i += 2)
            bytes[input[i] * seed.size() / 256] ^= input[i + 1];
    }
    const uint8_t *data = bytes.data();
    const size_t size = bytes.size();
    CheckingReader reader(data, size);
    ContainerAnswer answer;
    const bool known = videoRecogniseContainer(reader, static_cast<int64_t>(size), &answer);
    if (known && (answer.container == 0 || answer.videoCodec == 0))
        std::abort();
    const int32_t codec = audioSniffCodec(data, size);
    if (codec < 0 || codec > 9)
        std::abort();
    return 0;
}
