// The FFmpeg demux-and-decode wrapper on the fixtures the ffmpeg, sox and lame tools made: every container's tone
// comes out at its pitch, level and length; lengths of bare-frame streams are counted; seeking lands on the sample;
// bytes in memory decode as the file does; damaged, cut and foreign input ends in the end or an error, never more;
// the time limit stops the work; the video decoder gives the movie's pictures at their times; and samples become
// 16-bit PCM as lrint rounds them, saturated.
#include "platform/av/av_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/tone_measure.h"

namespace {

std::string fixturePath(const std::string &name) { return std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + name; }

std::vector<uint8_t> fixtureBytes(const std::string &name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr av::AudioDecoder::Output kStereo48k{48000, 2};

// Everything a decoder gives, and how it stopped.
struct Decoded {
    std::vector<float> frames; // interleaved
    av::Status last = av::Status::Ok;
    int reads = 0;
};

Decoded decodeAll(av::AudioDecoder &decoder, size_t chunk = 4096) {
    Decoded d;
    while (d.reads < 100000) {
        ++d.reads;
        d.last = decoder.read(&d.frames, chunk);
        if (d.last != av::Status::Ok)
            break;
    }
    return d;
}

std::vector<int16_t> toPcm(const std::vector<float> &frames) {
    std::vector<int16_t> pcm(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lrint(std::fmax(-32768.0, std::fmin(32767.0, frames[i] * 32768.0))));
    return pcm;
}

struct ToneRow {
    const char *file;
    double length;            // seconds the wrapper reports
    double hz;                // the tone
    double level;             // its peak, of full scale
    double sounds;            // seconds it sounds
    double slack;             // tolerance of both lengths, in seconds
    double levelSlack = 0.03; // tolerance of the level, of itself
};

class AvDecoderTones : public ::testing::TestWithParam<ToneRow> {};

TEST_P(AvDecoderTones, TheToneComesOutAtItsPitchLevelAndLength) {
    const ToneRow &row = GetParam();
    std::string error;
    auto decoder = av::AudioDecoder::open(av::Input::file(fixturePath(row.file)), kStereo48k, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_NEAR(decoder->lengthSeconds(), row.length, row.slack) << decoder->describe();
    const Decoded d = decodeAll(*decoder);
    ASSERT_EQ(d.last, av::Status::End) << decoder->error();
    const std::vector<int16_t> pcm = toPcm(d.frames);
    const auto left = testsupport::channelOf(pcm, 2, 0), right = testsupport::channelOf(pcm, 2, 1);
    EXPECT_EQ(left, right); // a mono source on both sides alike
    const testsupport::ToneSpan tone = testsupport::toneIn(left, 48000);
    EXPECT_NEAR(tone.hz, row.hz, row.hz / 100);
    EXPECT_NEAR(tone.amplitude, row.level * 32768, row.level * 32768 * row.levelSlack);
    EXPECT_NEAR(tone.seconds, row.sounds, row.slack);
    EXPECT_EQ(tone.longestGapSeconds, 0);
    // Everything decoded is at most the stream's length (and one frame of the codec's padding).
    EXPECT_LE(static_cast<double>(left.size()) / 48000, decoder->lengthSeconds() + 1024.0 / 48000);
}

constexpr double kAacFrame = 1024.0 / 48000;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AvDecoderTones,
    ::testing::Values(
        // ADTS frames have no length of their own: 95 frames counted, the encoder's first frame of delay with them.
        ToneRow{"tone1k.aac", 95 * kAacFrame, 1000, 0.5, 2.0, kAacFrame},
        ToneRow{"tone1k.m4a", 2.0, 1000, 0.5, 2.0, kAacFrame}, ToneRow{"clip.mp4", 2.0, 1000, 0.5, 2.0, kAacFrame},
        ToneRow{"clip.3gp", 2.0, 1000, 0.5, 2.0, kAacFrame},
        // lame's frame count holds its delay and padding; the decoder drops both, and so does the length.
        // lame's 128 kbit/s stream of the tone is half a decibel quieter than its source.
        ToneRow{"tone440.mp3", 1.0, 440, 0.5, 1.0, 0.002, 0.07}, ToneRow{"tone440.wav", 1.0, 440, 0.5, 1.0, 0.001}),
    [](const ::testing::TestParamInfo<ToneRow> &info) {
        std::string name = info.param.file;
        for (char &c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST(AvDecoder, BytesInMemoryDecodeAsTheFileDoes) {
    for (const char *name : {"tone1k.aac", "clip.mp4", "tone440.mp3"}) {
        const std::vector<uint8_t> bytes = fixtureBytes(name);
        std::string error;
        auto fromFile = av::AudioDecoder::open(av::Input::file(fixturePath(name)), kStereo48k, &error);
        auto fromBytes = av::AudioDecoder::open(av::Input::bytes(bytes.data(), bytes.size()), kStereo48k, &error);
        ASSERT_TRUE(fromFile && fromBytes) << name << ": " << error;
        EXPECT_EQ(fromFile->lengthSeconds(), fromBytes->lengthSeconds()) << name;
        EXPECT_EQ(decodeAll(*fromFile).frames, decodeAll(*fromBytes, 333).frames) << name;
    }
}

TEST(AvDecoder, TheRampKeepsEverySampleAndASeekLandsOnTheSample) {
    // 48 kHz stereo 16-bit: no conversion but to float and back.
    const std::vector<uint8_t> wav = fixtureBytes("ramp48k.wav");
    std::vector<int16_t> ramp((wav.size() - 44) / 2);
    std::memcpy(ramp.data(), wav.data() + 44, ramp.size() * 2);
    std::string error;
    auto decoder = av::AudioDecoder::open(av::Input::file(fixturePath("ramp48k.wav")), kStereo48k, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->lengthSeconds(), 1.0);
    EXPECT_EQ(toPcm(decodeAll(*decoder).frames), ramp);
    for (int64_t target : {int64_t{12345}, int64_t{0}, int64_t{47999}, int64_t{30001}}) {
        ASSERT_TRUE(decoder->seek(target));
        const std::vector<int16_t> rest = toPcm(decodeAll(*decoder, 1000).frames);
        ASSERT_EQ(rest.size(), ramp.size() - static_cast<size_t>(target) * 2) << target;
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), ramp.begin() + target * 2)) << target;
    }
}

TEST(AvDecoder, ASeekIntoCompressedAudioLeavesTheRestOfTheTrack) {
    for (const char *name : {"tone1k.m4a", "tone1k.aac", "tone440.mp3"}) {
        std::string error;
        auto decoder = av::AudioDecoder::open(av::Input::file(fixturePath(name)), kStereo48k, &error);
        ASSERT_TRUE(decoder) << error;
        const double length = decoder->lengthSeconds();
        const size_t whole = decodeAll(*decoder).frames.size() / 2;
        ASSERT_TRUE(decoder->seek(24000));
        const size_t rest = decodeAll(*decoder).frames.size() / 2;
        EXPECT_NEAR(static_cast<double>(whole - rest), 24000.0, 48) << name << " " << length;
    }
}

enum class Outcome { Refused, Ends, Breaks };

struct BadRow {
    const char *file;
    Outcome outcome;
};

class AvDecoderBadInput : public ::testing::TestWithParam<BadRow> {};

TEST_P(AvDecoderBadInput, IsRefusedEndsOrBreaksAndStaysThere) {
    std::string error;
    auto decoder = av::AudioDecoder::open(av::Input::file(fixturePath(GetParam().file)), kStereo48k, &error);
    ASSERT_EQ(static_cast<bool>(decoder), GetParam().outcome != Outcome::Refused) << error;
    if (!decoder) {
        EXPECT_FALSE(error.empty());
        return;
    }
    const Decoded d = decodeAll(*decoder);
    EXPECT_LT(d.reads, 1000);
    ASSERT_EQ(d.last, GetParam().outcome == Outcome::Ends ? av::Status::End : av::Status::Error) << decoder->error();
    if (d.last == av::Status::Error) {
        EXPECT_FALSE(decoder->error().empty());
    }
    // Once over, it stays over.
    std::vector<float> more;
    EXPECT_EQ(decoder->read(&more, 4096), d.last);
    EXPECT_TRUE(more.empty());
    EXPECT_LE(static_cast<double>(d.frames.size()) / 2 / 48000, 2.1);
}

// A cut movie breaks where its data stops, short of the length its sample table gives; cut ADTS frames have no
// length but their own and end; a damaged frame is concealed by the decoder and the track plays to its end.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, AvDecoderBadInput,
    ::testing::Values(BadRow{"tone1k_truncated.aac", Outcome::Ends}, BadRow{"tone1k_truncated.m4a", Outcome::Breaks},
                      BadRow{"clip_truncated.mp4", Outcome::Breaks}, BadRow{"clip_truncated.3gp", Outcome::Breaks},
                      BadRow{"tone1k_corrupt.aac", Outcome::Ends}, BadRow{"tone1k_corrupt.m4a", Outcome::Ends},
                      BadRow{"clip_corrupt.mp4", Outcome::Ends},
                      BadRow{"clip_late_moov_truncated.mp4", Outcome::Refused},
                      BadRow{"video_only.mp4", Outcome::Refused}, BadRow{"video_only_truncated.mp4", Outcome::Refused},
                      BadRow{"not_audio.bin", Outcome::Refused}, BadRow{"flat_red.jpg", Outcome::Refused},
                      BadRow{"missing.aac", Outcome::Refused}),
    [](const ::testing::TestParamInfo<BadRow> &info) {
        std::string name = info.param.file;
        for (char &c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST(AvDecoder, AllBytesOfNothingAreRefused) {
    std::string error;
    EXPECT_FALSE(av::AudioDecoder::open(av::Input::bytes(nullptr, 0), kStereo48k, &error));
    const uint8_t zeros[64] = {};
    EXPECT_FALSE(av::AudioDecoder::open(av::Input::bytes(zeros, sizeof zeros), kStereo48k, &error));
    EXPECT_FALSE(av::AudioDecoder::open(av::Input::file(fixturePath("tone1k.aac")), {48000, 3}, &error));
}

// A mono 16-bit WAV of `frames` silent frames whose header claims `rate`.
std::vector<uint8_t> wavClaimingRate(uint32_t rate, uint32_t frames) {
    const uint32_t dataBytes = frames * 2;
    std::vector<uint8_t> b(44 + dataBytes, 0);
    auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto tag = [&b](size_t at, const char *t) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(t[i]);
    };
    tag(0, "RIFF");
    put(4, 36 + dataBytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put(16, 16, 4);
    put(20, 1, 2); // PCM
    put(22, 1, 2); // mono
    put(24, rate, 4);
    put(28, rate * 2u, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    tag(36, "data");
    put(40, dataBytes, 4);
    return b;
}

TEST(AvDecoder, ASourceRateBeyondTheHighestIsRefusedAndOneWithinPlays) {
    struct Row {
        uint32_t rate;
        bool plays;
    };
    const Row rows[] = {
        {44100, true}, {av::kMaxSourceRate, true}, {av::kMaxSourceRate + 1, false}, {0x4000BB80u, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rate);
        const std::vector<uint8_t> wav = wavClaimingRate(row.rate, 4800);
        std::string error;
        auto decoder = av::AudioDecoder::open(av::Input::bytes(wav.data(), wav.size()), kStereo48k, &error);
        if (!row.plays) {
            EXPECT_FALSE(decoder);
            EXPECT_NE(error.find("Hz"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(decoder) << error;
        std::vector<float> out;
        av::Status status;
        while ((status = decoder->read(&out, 4096)) == av::Status::Ok) {
        }
        EXPECT_EQ(status, av::Status::End);
        const size_t total = out.size() / 2;
        // 4800 source frames at the claimed rate, converted to 48 kHz.
        const double expected = 4800.0 * 48000.0 / row.rate;
        EXPECT_NEAR(static_cast<double>(total), expected, expected * 0.02 + 64);
    }
}

TEST(AvDecoder, APassedTimeLimitStopsTheWork) {
    av::Limits past;
    past.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    std::string error;
    EXPECT_FALSE(av::AudioDecoder::open(av::Input::file(fixturePath("clip.mp4")), kStereo48k, &error, past));
    EXPECT_FALSE(av::VideoDecoder::open(av::Input::file(fixturePath("clip.mp4")), 1, &error, past));
    // A decoder that runs out of time part-way breaks there.
    auto decoder = av::AudioDecoder::open(av::Input::file(fixturePath("clip.mp4")), kStereo48k, &error);
    ASSERT_TRUE(decoder) << error;
    std::vector<float> frames;
    ASSERT_EQ(decoder->read(&frames, 1024), av::Status::Ok);
    decoder->setLimits(past);
    Decoded rest = decodeAll(*decoder);
    EXPECT_EQ(rest.last, av::Status::Error);
    EXPECT_EQ(decoder->error(), "time limit");
}

TEST(AvVideoDecoder, TheMoviesPicturesComeAtTheirTimes) {
    for (const char *name : {"clip.mp4", "clip.3gp", "video_only.mp4"}) {
        std::string error;
        auto decoder = av::VideoDecoder::open(av::Input::file(fixturePath(name)), 2, &error);
        ASSERT_TRUE(decoder) << name << ": " << error;
        EXPECT_EQ(decoder->width(), 320);
        EXPECT_EQ(decoder->height(), 240);
        EXPECT_DOUBLE_EQ(decoder->displayAspect(), 4.0 / 3.0);
        EXPECT_DOUBLE_EQ(decoder->frameRate(), 25.0);
        EXPECT_NEAR(decoder->lengthSeconds(), 2.0, 0.05);
        int pictures = 0;
        av::Status status;
        while ((status = decoder->read()) == av::Status::Ok) {
            ASSERT_NE(decoder->frame(), nullptr);
            EXPECT_NEAR(decoder->frameSeconds(), pictures * 0.04, 1e-6) << name;
            ++pictures;
        }
        EXPECT_EQ(status, av::Status::End) << decoder->error();
        EXPECT_EQ(decoder->frame(), nullptr);
        EXPECT_EQ(pictures, 50) << name;
    }
    std::string error;
    EXPECT_FALSE(av::VideoDecoder::open(av::Input::file(fixturePath("tone1k.m4a")), 1, &error));
    EXPECT_FALSE(av::VideoDecoder::open(av::Input::file(fixturePath("tone1k.aac")), 1, &error));
}

TEST(AvVideoDecoder, CutMoviesBreakWhereTheirPicturesStopAndADamagedOneEnds) {
    struct Row {
        const char *file;
        av::Status last;
        int minPictures, maxPictures;
    };
    for (const Row &row :
         {Row{"clip_truncated.mp4", av::Status::Error, 20, 40}, Row{"clip_truncated.3gp", av::Status::Error, 20, 40},
          Row{"video_only_truncated.mp4", av::Status::Error, 20, 40},
          Row{"clip_corrupt.mp4", av::Status::End, 45, 50}}) {
        std::string error;
        auto decoder = av::VideoDecoder::open(av::Input::file(fixturePath(row.file)), 2, &error);
        ASSERT_TRUE(decoder) << row.file << ": " << error;
        int pictures = 0;
        av::Status status;
        while ((status = decoder->read()) == av::Status::Ok && pictures < 1000)
            ++pictures;
        EXPECT_EQ(status, row.last) << row.file << ": " << decoder->error();
        EXPECT_GE(pictures, row.minPictures) << row.file;
        EXPECT_LE(pictures, row.maxPictures) << row.file;
        EXPECT_EQ(decoder->read(), status);
    }
}

// The scaler's part of a picture matches the same part of the whole picture scaled.
TEST(AvPictureScaler, APartScalesAsTheWholeDoesThere) {
    std::string error;
    auto decoder = av::VideoDecoder::open(av::Input::file(fixturePath("clip.mp4")), 1, &error);
    ASSERT_TRUE(decoder) << error;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(decoder->read(), av::Status::Ok);
    av::PictureScaler scaler;
    std::vector<uint8_t> whole(640 * 480 * 4), part(200 * 100 * 4);
    ASSERT_TRUE(scaler.scale(decoder->frame(), 0, 0, 320, 240, whole.data(), 640 * 4, 640, 480));
    // Columns 100-199 and rows 60-109 of the source, doubled.
    ASSERT_TRUE(scaler.scale(decoder->frame(), 100, 60, 100, 50, part.data(), 200 * 4, 200, 100));
    double difference = 0;
    int opaque = 0;
    for (int y = 4; y < 96; ++y)
        for (int x = 4; x < 196; ++x)
            for (int c = 0; c < 4; ++c) {
                const int a = part[(y * 200 + x) * 4 + c], b = whole[((y + 120) * 640 + (x + 200)) * 4 + c];
                if (c == 3)
                    opaque += a == 255;
                else
                    difference += std::abs(a - b);
            }
    EXPECT_LT(difference / (92.0 * 192 * 3), 3.0);
    EXPECT_EQ(opaque, 92 * 192);
    EXPECT_FALSE(scaler.scale(decoder->frame(), 0, 0, 320, 240, whole.data(), 640 * 4, 0, 480));
    EXPECT_FALSE(scaler.scale(decoder->frame(), 400, 0, 320, 240, whole.data(), 640 * 4, 64, 48));
    EXPECT_FALSE(scaler.scale(nullptr, 0, 0, 320, 240, whole.data(), 640 * 4, 64, 48));
}

// What a sample times a gain must become: lrint's rounding, clamped to 16 bits; a NaN the lowest value.
int16_t expectedPcm16(float sample, float gain) {
    const float v = sample * gain;
    if (std::isnan(v))
        return -32768;
    if (v <= -32768.0f)
        return -32768;
    if (v >= 32767.0f)
        return 32767;
    return static_cast<int16_t>(std::lrint(v));
}

TEST(AvPcm16, SamplesRoundAsLrintAndSaturateAtEveryPlaceOfABlock) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Ties go to the even value; the bounds, past them, the infinities and NaN.
    const std::vector<float> edges = {0.0f,     0.5f,     1.5f,     2.5f,     -0.5f,    -1.5f,   -2.5f,     0.49999997f,
                                      32766.5f, 32767.0f, 32767.4f, 32767.5f, 40000.0f, 3e9f,    -32768.0f, -32768.6f,
                                      -3e9f,    inf,      -inf,     nan,      -nan,     1234.5f, -1234.5f,  7.25f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
    for (const float gain : {1.0f, 32768.0f}) {
        std::vector<float> in;
        for (float e : edges)
            in.push_back(gain == 1.0f ? e : e / 32768.0f);
        for (int i = 0; i < 200; ++i)
            in.push_back(gain == 1.0f ? wide(random) * 32768.0f : wide(random));
        // Every length, so that each value is taken both in the blocks of eight and in the tail.
        for (size_t count = 0; count <= in.size(); count += count < 20 ? 1 : 37) {
            for (size_t offset : {size_t{0}, size_t{3}}) {
                if (offset + count > in.size())
                    continue;
                std::vector<int16_t> out(count + 1, 0x5A5A);
                av::toPcm16(in.data() + offset, count, gain, out.data());
                for (size_t i = 0; i < count; ++i)
                    ASSERT_EQ(out[i], expectedPcm16(in[offset + i], gain))
                        << "sample " << in[offset + i] << " gain " << gain << " count " << count;
                EXPECT_EQ(out[count], 0x5A5A) << "written past the end, count " << count;
            }
        }
    }
}

} // namespace
