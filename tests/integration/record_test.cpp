// Sound recording the real way: qor-run --capture with a package whose application records through
// qorSoundRecord and writes the samples it got. A 44100 Hz mono WAV file arrives sample for sample; a tone on the
// default float stereo device at 48000 Hz arrives at 44100 Hz with its pitch and level; the states go to the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_package.h"
#include "support/process.h"
#include "support/text_file.h"
#include "support/wav_read.h"

namespace {

namespace fs = std::filesystem;

// Builds a runnable package in the test's folder: the hello sample's base files plus the given
// application, which app.ubr then names as the executable to start.
std::string recordPackage(const testsupport::TempDir &dir, const char *binary) {
    fs::path pkg = dir.sub("package");
    testsupport::copyHelloBaseAndApp(pkg, binary);
    // Opening the stream truncates, so this replaces an app.ubr that the copy may have brought.
    // The temporary closes the file before the path is returned.
    std::ofstream(pkg / "app.ubr") << "[QOR]\nGameExecutable=" << binary << "\n";
    return pkg.string();
}

using testsupport::readText;
// A missing file gives an empty vector rather than an error, so callers assert the size before
// they index.
std::vector<int16_t> readSamples(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd trailing byte is dropped by the division. The copy below takes the samples in the
    // host's byte order.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// What the application wrote into ram://record.txt.
struct Report {
    int set = -1, start = -1, startError = -1, rate = -1, status = -1, stop = -1, stopError = -1, samples = -1;
    // Seven characters and the terminator, matching the %7s in parseReport; change both together.
    char calls[8] = "";
    int largest = -1, afterStop = -1;
};

// Succeeds only when all 11 fields convert; a shorter text returns false with the leading fields
// already overwritten. The first "error" belongs to the start and the second to the stop, so the
// arguments must keep the order of the format. A space in the format matches line breaks too.
bool parseReport(const std::string &text, Report *r) {
    return std::sscanf(text.c_str(),
                       "set=%d start=%d error=%d rate=%d status=%d stop=%d error=%d samples=%d calls=%7s largest=%d "
                       "after-stop=%d",
                       &r->set, &r->start, &r->startError, &r->rate, &r->status, &r->stop, &r->stopError, &r->samples,
                       r->calls, &r->largest, &r->afterStop) == 11;
}

// The amplitude of the frequency in the window (a single-bin discrete Fourier transform), of every `stride`th
// sample from `from`.
double amplitude(const std::vector<int16_t> &s, size_t from, size_t count, size_t stride, double hz) {
    // The caller must keep from + (count - 1) * stride inside the vector, and choose a window with
    // a whole number of periods, or energy from other pitches leaks into the result.
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        // The phase advances with i, not with the index into the vector, so for interleaved stereo
        // i counts frames and the 44100 remains the frame rate.
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / 44100.0;
        re += s[from + i * stride] * std::cos(phase);
        im += s[from + i * stride] * std::sin(phase);
    }
    // A sine of amplitude A over N samples gives a magnitude of A * N / 2, so the factor 2 / N
    // returns A itself, whatever the phase of the tone.
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

constexpr int kRecorded = 22050; // the application's default: half a second at 44100 Hz

TEST(RecordRun, AMonoWavFileAt44100ArrivesSampleForSampleThenSilence) {
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    const std::string wav = std::string(QOR_MEDIA_FIXTURES_DIR) + "/noise44k_mono.wav";
    testsupport::WavSamples file;
    ASSERT_TRUE(testsupport::readWav16(wav, &file));
    ASSERT_EQ(file.rate, 44100u);
    ASSERT_EQ(file.channels, 1);
    // The file must be shorter than the recording, or there would be no tail in which to check the
    // silence.
    ASSERT_LT(file.samples.size(), static_cast<size_t>(kRecorded));
    const std::string log = dir.path() + "/states.txt";
    auto r = testsupport::runQorRun({"--package", recordPackage(dir, "record.qbx"), "--local", local, "--timeout", "60",
                                     "--capture", "wav:" + wav, "--capture-log", log});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("installed the default capture device"), std::string::npos) << r.output;

    Report report;
    const std::string text = readText(local + "/record.txt");
    ASSERT_TRUE(parseReport(text, &report)) << text;
    EXPECT_EQ(report.set, 0);
    EXPECT_EQ(report.start, 0) << text;
    EXPECT_EQ(report.startError, 0);
    EXPECT_EQ(report.rate, 44100); // the WAV file's own rate is the device's
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.stop, 0);
    EXPECT_EQ(report.stopError, 0);
    // The count is exact even though the file runs out first: the device goes on delivering
    // packets after the last sample.
    EXPECT_EQ(report.samples, kRecorded);
    EXPECT_EQ(std::string(report.calls), "some");
    EXPECT_EQ(report.largest, 441); // one 10 ms packet a callback, as it came
    EXPECT_EQ(report.afterStop, 0);

    const std::vector<int16_t> got = readSamples(local + "/record.raw");
    ASSERT_EQ(got.size(), static_cast<size_t>(kRecorded));
    const std::vector<int16_t> head(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(file.samples.size()));
    // Equality sample for sample holds because rate and channel count already match the recording,
    // so no conversion may alter, shift or drop anything.
    EXPECT_EQ(head, file.samples);
    for (size_t i = file.samples.size(); i < got.size(); ++i) {
        ASSERT_EQ(got[i], 0) << "at " << i;
    }
    // The whole log is compared, so a repeated, additional or reordered state fails as well as a
    // missing one.
    EXPECT_EQ(readText(log), "6\n8\n11\n12\n");
}

TEST(RecordRun, AToneOnTheDefaultDeviceArrivesAt44100MonoWithItsPitchAndLevel) {
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    // No --capture-format and no level are given, so this run covers the defaults of both.
    auto r = testsupport::runQorRun(
        {"--package", recordPackage(dir, "record.qbx"), "--local", local, "--timeout", "60", "--capture", "tone:1000"});
    ASSERT_EQ(r.status, 0) << r.output;
    Report report;
    const std::string text = readText(local + "/record.txt");
    ASSERT_TRUE(parseReport(text, &report)) << text;
    EXPECT_EQ(report.start, 0) << text;
    // The report carries the device's rate, while the recorded samples below are still at 44100
    // Hz.
    EXPECT_EQ(report.rate, 48000); // the default mix format's
    EXPECT_LE(report.largest, 1024);
    EXPECT_EQ(report.afterStop, 0);

    const std::vector<int16_t> got = readSamples(local + "/record.raw");
    ASSERT_EQ(got.size(), static_cast<size_t>(kRecorded));
    // A whole number of periods (441 samples are 10 periods) after the start: the level is half of full scale,
    // and neighbouring pitches are nowhere.
    const double level = amplitude(got, 441, 441 * 40, 1, 1000.0);
    EXPECT_NEAR(level, 0.5 * 32767, 0.01 * 32767);
    // 900 Hz and 1100 Hz make 360 and 440 whole periods in the same window, so a clean 1000 Hz
    // tone adds nothing to either; a shifted pitch or distortion from the rate conversion would
    // show.
    EXPECT_LT(amplitude(got, 441, 441 * 40, 1, 900.0), 0.01 * 32767);
    EXPECT_LT(amplitude(got, 441, 441 * 40, 1, 1100.0), 0.01 * 32767);
    int crossings = 0;
    // Starts at 442 because each step also reads the sample before. Zero counts as positive, so a
    // sample of exactly 0 between a negative and a positive one gives one crossing, not two.
    for (size_t i = 442; i < 442 + 44100 / 4; ++i)
        crossings += (got[i - 1] < 0) != (got[i] < 0) ? 1 : 0;
    // The tolerance of 2 allows for crossings that fall at the edges of the window.
    EXPECT_NEAR(crossings, 500, 2); // a quarter of a second of 1000 Hz crosses zero 500 times
}

TEST(RecordRun, AStereoWavFileAt48000KeepsEachChannelsTone) {
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    const std::string wav = std::string(QOR_MEDIA_FIXTURES_DIR) + "/tones48k_stereo.wav";
    auto r = testsupport::runQorRun({"--package", recordPackage(dir, "recordstereo.qbx"), "--local", local, "--timeout",
                                     "60", "--capture", "wav:" + wav});
    ASSERT_EQ(r.status, 0) << r.output;
    Report report;
    const std::string text = readText(local + "/record.txt");
    ASSERT_TRUE(parseReport(text, &report)) << text;
    EXPECT_EQ(report.start, 0) << text;
    EXPECT_EQ(report.rate, 48000);
    const std::vector<int16_t> got = readSamples(local + "/record.raw");
    // The count is of samples, not frames: in stereo 22050 samples are 11025 frames, a quarter of
    // a second.
    ASSERT_EQ(got.size(), static_cast<size_t>(kRecorded));
    // Frames 441 to 441 + 8820 (a fifth of a second, inside the file's half second): 500 Hz on the left only,
    // 2000 Hz on the right only.
    const size_t from = 2 * 441, frames = 8820;
    // Finding 500 Hz with a 44100 Hz phase step also shows that the 48000 Hz input was converted;
    // unconverted samples would put the tone near 459 Hz.
    EXPECT_NEAR(amplitude(got, from, frames, 2, 500.0), 0.5 * 32767, 0.02 * 32767);
    EXPECT_LT(amplitude(got, from, frames, 2, 2000.0), 0.01 * 32767);
    EXPECT_NEAR(amplitude(got, from + 1, frames, 2, 2000.0), 0.5 * 32767, 0.02 * 32767);
    EXPECT_LT(amplitude(got, from + 1, frames, 2, 500.0), 0.01 * 32767);
}

TEST(RecordRun, WithoutACaptureDeviceAStartFailsWithError5) {
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    // The same application as above, but without --capture.
    auto r =
        testsupport::runQorRun({"--package", recordPackage(dir, "record.qbx"), "--local", local, "--timeout", "60"});
    // The application handles the failed start itself and still writes its report, so the run ends
    // normally.
    ASSERT_EQ(r.status, 0) << r.output;
    Report report;
    const std::string text = readText(local + "/record.txt");
    ASSERT_TRUE(parseReport(text, &report)) << text;
    EXPECT_EQ(report.start, 1);
    EXPECT_EQ(report.startError, 5);
    EXPECT_EQ(report.samples, 0);
    // No samples and no callbacks: a failed start must not deliver even an empty packet.
    EXPECT_EQ(std::string(report.calls), "none");
}

TEST(RecordRun, HelpListsTheCaptureOptions) {
    auto r = testsupport::runQorRun({"--help"});
    ASSERT_EQ(r.status, 0);
    // Each entry includes the form of its argument, so "--capture SOURCE" cannot be satisfied by
    // the longer --capture-format or --capture-log.
    for (const char *option : {"--capture SOURCE", "--capture-format RATE,CHANNELS,pcm16|float", "--capture-log FILE",
                               "tone:HZ[:LEVEL]", "wav:FILE"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
}

struct BadCapture {
    std::vector<std::string> args;
    // A fragment of the expected output. Status 2 is common to all the cases, so this is what
    // shows that the line was refused for the intended reason.
    const char *message;
};

TEST(RecordRun, BadCaptureOptionsAreUsageErrors) {
    // An unknown or incomplete source gets the general message, while a recognised tone gets one
    // about its frequency or level. 0.5 and 1.5 are well-formed numbers refused for their range,
    // as are the rate 4000 and the 9 channels. The last case is a well-formed line whose file is
    // missing, which ends with the same status.
    const BadCapture cases[] = {
        {{"--capture"}, "--capture needs silence"},
        {{"--capture", "noise"}, "--capture needs silence"},
        {{"--capture", "wav:"}, "--capture needs silence"},
        {{"--capture", "tone:"}, "--capture tone needs a frequency"},
        {{"--capture", "tone:abc"}, "--capture tone needs a frequency"},
        {{"--capture", "tone:0.5"}, "--capture tone needs a frequency"},
        {{"--capture", "tone:440:1.5"}, "--capture tone's level"},
        {{"--capture", "tone:440:x"}, "--capture tone's level"},
        {{"--capture", "silence", "--capture-format", "44100,1"}, "--capture-format needs"},
        {{"--capture", "silence", "--capture-format", "4000,1,pcm16"}, "--capture-format needs"},
        {{"--capture", "silence", "--capture-format", "44100,9,pcm16"}, "--capture-format needs"},
        {{"--capture", "silence", "--capture-format", "44100,2,pcm24"}, "--capture-format needs"},
        {{"--capture", "silence", "--capture-format", "-44100,2,float"}, "--capture-format needs"},
        {{"--capture", "silence", "--capture-log"}, "--capture-log needs a file name"},
        {{"--capture-format", "44100,1,pcm16"}, "need --capture"},
        {{"--capture-log", "states.txt"}, "need --capture"},
        {{"--capture", "wav:/nonexistent/none.wav"}, "/nonexistent/none.wav: no such file"},
    };
    for (const BadCapture &c : cases) {
        // The first case has a single argument, so args[1] is read only when it exists.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        auto r = testsupport::runQorRun(c.args);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

} // namespace
