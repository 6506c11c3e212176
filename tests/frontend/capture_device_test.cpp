// The capture options' texts and the device they make: sources, mix formats, the WAV file's own format, and the
// state log's lines.
#include "frontend/capture_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"

namespace {

using wasapi_host::SampleType;
using wasapi_host::SourceKind;

// One text and what it should parse to. For a refused text the last three fields are fillers that
// the loop does not read.
struct SourceCase {
    const char *text;
    bool ok;
    SourceKind kind;
    double frequency;
    double level;
};

TEST(CaptureDevice, SourcesReadFromTheirTexts) {
    // A tone's frequency must be at least 1 and its level lie from 0 to 1, both ends included;
    // left out, the level is 0.5. Not-a-number, infinity, a space before the number and a trailing
    // colon are refused. The words are case-sensitive, and "tone" and "wav:" are incomplete
    // without what follows.
    const SourceCase cases[] = {
        {"silence", true, SourceKind::Silence, 440.0, 0.5},
        {"tone:1000", true, SourceKind::Tone, 1000.0, 0.5},
        {"tone:440.5:0.25", true, SourceKind::Tone, 440.5, 0.25},
        {"tone:1:0", true, SourceKind::Tone, 1.0, 0.0},
        {"tone:1:1", true, SourceKind::Tone, 1.0, 1.0},
        {"tone:0.9", false, {}, 0, 0},
        {"tone:1000:1.01", false, {}, 0, 0},
        {"tone:1000:-0.1", false, {}, 0, 0},
        {"tone:nan", false, {}, 0, 0},
        {"tone:inf", false, {}, 0, 0},
        {"tone: 440", false, {}, 0, 0},
        {"tone:440:", false, {}, 0, 0},
        {"tone", false, {}, 0, 0},
        {"Silence", false, {}, 0, 0},
        {"wav:", false, {}, 0, 0},
        {"", false, {}, 0, 0},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.text);
        wasapi_host::Source source;
        std::string error;
        ASSERT_EQ(frontend::parseCaptureSource(c.text, &source, &error), c.ok);
        if (!c.ok) {
            // The message must name the option, so that a user can tell which argument was wrong.
            EXPECT_NE(error.find("--capture"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(source.kind, c.kind);
        // Frequency and level mean something only for a tone, so the silence row's values are not
        // compared.
        if (c.kind == SourceKind::Tone) {
            EXPECT_DOUBLE_EQ(source.frequency, c.frequency);
            EXPECT_DOUBLE_EQ(source.level, c.level);
        }
    }
}

TEST(CaptureDevice, AWavFilesNameIsMadeAbsolute) {
    wasapi_host::Source source;
    std::string error;
    // Parsing works on the text alone: the test creates no such file and still expects success. A
    // relative name is joined to the current directory at this point.
    ASSERT_TRUE(frontend::parseCaptureSource("wav:some/file.wav", &source, &error));
    EXPECT_EQ(source.kind, SourceKind::WavFile);
    EXPECT_EQ(source.path, (std::filesystem::current_path() / "some/file.wav").string());
}

// Like SourceCase, the fields after ok matter only for texts that are accepted.
struct FormatCase {
    const char *text;
    bool ok;
    uint32_t rate;
    uint16_t channels;
    SampleType type;
};

TEST(CaptureDevice, MixFormatsReadFromTheirTexts) {
    // Rates run from 8000 to 192000 and channels from 1 to 8, with the rows just outside refused.
    // The type must be exactly "float" or "pcm16". A sign, an empty field, a missing field or a
    // trailing comma is refused. The last rate is 2^32 * 1000000 + 48000, which would pass as
    // 48000 if it were cut to 32 bits.
    const FormatCase cases[] = {
        {"48000,2,float", true, 48000, 2, SampleType::Float32},
        {"44100,1,pcm16", true, 44100, 1, SampleType::Pcm16},
        {"8000,8,pcm16", true, 8000, 8, SampleType::Pcm16},
        {"192000,1,float", true, 192000, 1, SampleType::Float32},
        {"7999,1,pcm16", false, 0, 0, {}},
        {"192001,1,pcm16", false, 0, 0, {}},
        {"48000,0,float", false, 0, 0, {}},
        {"48000,9,float", false, 0, 0, {}},
        {"48000,2,Float", false, 0, 0, {}},
        {"48000,2", false, 0, 0, {}},
        {"48000,2,float,", false, 0, 0, {}},
        {"+48000,2,float", false, 0, 0, {}},
        {"48000,,float", false, 0, 0, {}},
        {"4294967296048000,2,float", false, 0, 0, {}},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.text);
        wasapi_host::MixFormat mix;
        std::string error;
        ASSERT_EQ(frontend::parseCaptureFormat(c.text, &mix, &error), c.ok);
        if (!c.ok) {
            EXPECT_NE(error.find("--capture-format"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(mix.rate, c.rate);
        EXPECT_EQ(mix.channels, c.channels);
        EXPECT_EQ(mix.type, c.type);
    }
}

TEST(CaptureDevice, TheDevicesMixFormatIsTheGivenOneTheWavFilesOrTheDefault) {
    const std::string stereo = std::string(QOR_MEDIA_FIXTURES_DIR) + "/tones48k_stereo.wav";
    const std::string mono = std::string(QOR_MEDIA_FIXTURES_DIR) + "/noise44k_mono.wav";
    // The same config and device go through all the steps below, so each step changes only what it
    // tests and inherits the rest.
    frontend::CaptureConfig config;
    config.enabled = true;
    wasapi_host::Device device;
    std::string error;

    ASSERT_TRUE(frontend::captureDevice(config, &device, &error)) << error;
    // With neither a mix nor a WAV file given, the device falls back to 48000 Hz stereo float.
    EXPECT_EQ(device.mix.rate, 48000u);
    EXPECT_EQ(device.mix.channels, 2);
    EXPECT_EQ(device.mix.type, SampleType::Float32);
    EXPECT_EQ(device.pacing, wasapi_host::Pacing::RealTime);

    config.source.kind = SourceKind::WavFile;
    // With config.mix still unset, the format is taken from the file itself: 44100 Hz, mono,
    // 16-bit.
    config.source.path = mono;
    ASSERT_TRUE(frontend::captureDevice(config, &device, &error)) << error;
    EXPECT_EQ(device.mix.rate, 44100u);
    EXPECT_EQ(device.mix.channels, 1);
    EXPECT_EQ(device.mix.type, SampleType::Pcm16);
    EXPECT_EQ(device.source.path, mono);
    // The capture plays the bytes read here, before the run, and opens no file of its own.
    ASSERT_TRUE(device.source.bytes);
    // The bytes are the whole file, header included, which is why their count equals the file's
    // size on disk.
    EXPECT_EQ(device.source.bytes->size(), std::filesystem::file_size(mono));

    config.source.path = stereo;
    // An explicit mix wins over the file's own format, so 96000 Hz and 4 channels come out
    // whatever the file holds.
    config.mix = wasapi_host::MixFormat{96000, 4, SampleType::Float32, false};
    ASSERT_TRUE(frontend::captureDevice(config, &device, &error)) << error;
    EXPECT_EQ(device.mix.rate, 96000u);
    EXPECT_EQ(device.mix.channels, 4);

    // Without a mix the format can only come from the file, so a missing file makes the device
    // fail, and the message gives the path and the reason.
    config.mix.reset();
    config.source.path = "/nonexistent/none.wav";
    EXPECT_FALSE(frontend::captureDevice(config, &device, &error));
    EXPECT_EQ(error, "/nonexistent/none.wav: no such file");
}

TEST(CaptureDevice, TheStateLogWritesALineForEachRaise) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/states.txt";
    std::string error;
    // A log that cannot be opened comes back as null with the reason in error; the last lines of
    // this test rely on the same rule.
    auto log = frontend::CaptureStateLog::open(path, &error);
    ASSERT_TRUE(log) << error;
    log->Invoke(nullptr, nullptr); // a sender that cannot be read is -1
    log->close();
    log->Invoke(nullptr, nullptr); // nothing after the close
    // Read only after the close, by which time the line has to be in the file. The comparison is
    // with the whole content, so an extra line from the second Invoke would fail it.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "-1\n");
    // The directory "none" does not exist, and open reports that instead of creating it.
    EXPECT_FALSE(frontend::CaptureStateLog::open(dir.path() + "/none/states.txt", &error));
    EXPECT_NE(error.find("cannot write the capture log"), std::string::npos);
}

} // namespace
