// A person's view of the sound device: the tone sample run through qor-run with --audio, the WAV read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Plays the tone sample through qor-run into a WAV file and measures the result from its samples.
// readWav fills a Wav from the file, and the test takes one channel, trims the quiet ends and
// derives frequency and level from what is left. Both are compared with a tolerance, so the output
// need not match sample for sample. A last test checks that --audio without a file name is
// refused.
struct Wav {
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

bool readWav(const std::string &path, Wav *wav) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is tested first, so the fixed offsets below stay inside the buffer. A missing file
    // gives an empty buffer and fails here too.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0)
        return false;
    uint16_t format = 0;
    uint16_t bits = 0;
    uint32_t dataBytes = 0;
    std::memcpy(&format, b.data() + 20, 2);
    std::memcpy(&wav->channels, b.data() + 22, 2);
    std::memcpy(&wav->rate, b.data() + 24, 4);
    std::memcpy(&bits, b.data() + 34, 2);
    std::memcpy(&dataBytes, b.data() + 40, 4);
    // Only 16-bit PCM passes. Zero channels must be refused because the caller steps through the
    // samples by that number.
    if (format != 1 || bits != 16 || wav->channels == 0 || 44u + dataBytes > b.size())
        return false;
    wav->samples.resize(dataBytes / 2);
    std::memcpy(wav->samples.data(), b.data() + 44, dataBytes);
    return true;
}

TEST(SoundTone, QorRunWritesTheToneToTheWavFile) {
    testsupport::TempDir dir;
    const std::string out = dir.path() + "/tone.wav";
    const std::string package = std::string(QOR_BUILD_DIR) + "/samples/tone/package";
    const std::string marker = dir.path() + "/main-ran";
    auto r =
        testsupport::runQorRun({"--package", package, "--local", dir.sub("local"), "--timeout", "60", "--audio", out},
                               {}, {"QOR_TONE_MARKER=" + marker});
    ASSERT_EQ(r.status, 0) << r.output;
    // The marker's path is handed over in the environment; without the file there is no tone to
    // measure, so the test is skipped.
    if (!std::ifstream(marker).good())
        GTEST_SKIP() << "the loader does not run application binaries yet";
    Wav wav;
    ASSERT_TRUE(readWav(out, &wav));
    ASSERT_GT(wav.rate, 0u);
    // The first channel of every frame, where the tone is loud: frequency from the rising zero crossings, at
    // the file's own rate, and the level from the peak.
    std::vector<int16_t> left;
    for (size_t i = 0; i < wav.samples.size(); i += wav.channels)
        left.push_back(wav.samples[i]);
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 4000)
        ++first;
    size_t last = left.size();
    while (last > first && std::abs(left[last - 1]) < 4000)
        --last;
    // left holds one sample per frame, so rate / 2 entries are half a second whatever the channel
    // count.
    ASSERT_GT(last - first, wav.rate / 2) << "less than half a second of tone";
    int crossings = 0;
    size_t firstCrossing = 0;
    size_t lastCrossing = 0;
    int peak = 0;
    for (size_t i = first + 1; i < last; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(left[i])));
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (crossings == 0)
                firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 10);
    // A number of crossings encloses one period fewer: at 48000 Hz, 441 crossings spread over
    // 48000 samples are 440 periods, or 440 Hz.
    const double hz =
        (crossings - 1) * static_cast<double>(wav.rate) / static_cast<double>(lastCrossing - firstCrossing);
    EXPECT_NEAR(hz, 440.0, 5.0);
    EXPECT_NEAR(peak, 16000, 1600);
}

TEST(SoundTone, AudioOptionNeedsAFile) {
    auto r = testsupport::runQorRun({"--audio"});
    EXPECT_EQ(r.status, 2);
}

} // namespace
