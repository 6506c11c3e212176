// The shared media parts: the container recogniser over boxes built here, the audio sniffer, the JPEG headers, and
// the play guard's busy flag and callback mark on every way out of an entry.
#include "win8/media/media_shared.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/box_builder.h"
#include "support/core_test_environment.h"

namespace {

using testsupport::Bytes;
using namespace testsupport;

// Counts what the recogniser reads, so a walk that loops or seeks backwards shows.
class CountingReader final : public MediaReader {
public:
    // Passes the reader underneath a pointer and a length, so each case walks its own bytes from
    // memory without touching a file.
    explicit CountingReader(const Bytes &b) : inner_(b.data(), b.size()) {}
    int64_t read(void *buffer, int64_t count) override {
        // Counted before the call and whatever it returns, so a short or failing read still uses
        // up part of the allowance checked by the test.
        ++reads;
        return inner_.read(buffer, count);
    }
    // The comparison must come before the inner seek, because afterwards tell() may already give
    // the new position. Seeking forward or to the current place is not counted; a backward attempt
    // counts even if it fails.
    bool seek(int64_t position) override {
        if (position < inner_.tell())
            ++backwardSeeks;
        return inner_.seek(position);
    }
    int64_t tell() override { return inner_.tell(); }
    int reads = 0;
    int backwardSeeks = 0;

private:
    MediaMemoryReader inner_;
};

struct RecogniseCase {
    const char *name;
    Bytes data;
    bool ok;
    // Compared even when ok is false, because a failed walk keeps what it had found: the
    // audio-only file fails with container 1 and audio codec 10.
    ContainerAnswer answer;
};

// Builds from the inside out, each pass wrapping the previous bytes in one more moov. Depth counts
// the moov boxes around the track, so 1 gives a single moov and 0 would leave the track bare.
Bytes nestedMoov(int depth) {
    Bytes inner = track("avc1");
    for (int i = 0; i < depth; ++i)
        inner = box("moov", inner);
    return join({ftyp({"isom"}), inner});
}

Bytes jfif() { return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01}; }
// The segment length bytes say 0x1234, which is 4660, while the array holds 13 bytes. The expected
// success therefore shows that recognition does not need the whole segment to be present.
Bytes exif() { return {0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34, 'E', 'x', 'i', 'f', 0x00, 0x00, 0x4D}; }

// Codec numbers depend on the container: avc1 is 9 in container 1 but 5 in container 2. The
// damaged sizes each test a different trap. Size 0 would leave a walk on the same box, 4 is
// smaller than the box header, and 0xFFFFFFF8 is -8 when read as signed. In child_past_parent the
// trak claims 64 bytes inside a moov of 24; the free box behind it keeps that end within the file,
// so only a check against the parent catches it.
std::vector<RecogniseCase> recogniseCases() {
    return {
        {"mp4_avc_aac", movie({"isom", "avc1"}, {"avc1", "mp4a"}), true, {1, 9, 10}},
        {"mp42_brand", movie({"mp42"}, {"mp4v"}), true, {1, 8, 0}},
        {"mp41_brand", movie({"mp41"}, {"avc1"}), true, {1, 9, 0}},
        {"iso2_brand", movie({"iso2"}, {"avc1"}), true, {1, 9, 0}},
        {"qt_brand", movie({"qt  "}, {"avc1"}), true, {1, 9, 0}},
        {"only_3g_brands", movie({"3gp4", "3gp5"}, {"s263", "samr"}), true, {2, 4, 6}},
        {"later_brand_wins", movie({"3gp4", "isom"}, {"avc1"}), true, {1, 9, 0}},
        {"avc_in_3gp", movie({"3gp6"}, {"avc1", "mp4a"}), true, {2, 5, 7}},
        {"encv", movie({"isom"}, {"encv", "enca"}), true, {1, 4, 10}},
        {"sawb", movie({"3gp4"}, {"mp4v", "sawb"}), true, {2, 8, 6}},
        {"audio_only_mp4", movie({"isom"}, {"mp4a"}), false, {1, 0, 10}},
        {"no_brand_matches", movie({"abcd", "wxyz"}, {"avc1"}), false, {0, 0, 0}},
        {"swf_cws", Bytes{'C', 'W', 'S', 9, 0, 0, 0, 0, 0, 0, 0, 0}, true, {11, 11, 11}},
        {"swf_fws", Bytes{'F', 'W', 'S', 9, 0, 0, 0, 0, 0, 0, 0, 0}, true, {11, 11, 11}},
        {"jpeg_jfif", jfif(), true, {3, 3, 3}},
        {"jpeg_exif", exif(), true, {3, 3, 3}},
        {"eleven_bytes", Bytes(11, 0), false, {0, 0, 0}},
        {"size_zero", join({ftyp({"isom"}), boxWithSize("moov", 0, Bytes(16, 0))}), false, {1, 0, 0}},
        {"size_four", join({ftyp({"isom"}), boxWithSize("moov", 4, Bytes(16, 0))}), false, {1, 0, 0}},
        {"size_past_file", join({ftyp({"isom"}), boxWithSize("moov", 0xFFFFFFF8u, Bytes(16, 0))}), false, {1, 0, 0}},
        {"child_past_parent",
         join({ftyp({"isom"}), box("moov", boxWithSize("trak", 64, Bytes(8, 0))), box("free", Bytes(92, 0))}),
         false,
         {1, 0, 0}},
        // The sample description of a plain file is five levels down; twelve more movie boxes reach the limit.
        {"nested_to_the_limit", nestedMoov(12), true, {1, 9, 0}},
        {"nested_past_the_limit", nestedMoov(13), false, {1, 0, 0}},
        {"nested_1000", nestedMoov(1000), false, {1, 0, 0}},
    };
}

class Recognise : public ::testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, GivesTheContainerAndCodecsOrFailsAtOnce) {
    const RecogniseCase &c = GetParam();
    CountingReader reader(c.data);
    ContainerAnswer answer;
    EXPECT_EQ(videoRecogniseContainer(reader, static_cast<int64_t>(c.data.size()), &answer), c.ok);
    EXPECT_EQ(answer.container, c.answer.container);
    EXPECT_EQ(answer.videoCodec, c.answer.videoCodec);
    // The allowance grows with the data: 13 bytes give 13 / 4 + 8 = 11, so at most 10 reads pass.
    // A walk that circles on one box soon exceeds it.
    EXPECT_EQ(answer.audioCodec, c.answer.audioCodec);
    // Every box is read once at most: no loop, no walk back over what was read.
    EXPECT_LT(reader.reads, static_cast<int>(c.data.size()) / 4 + 8);
    EXPECT_LE(reader.backwardSeeks, 1); // the one rewind to the start
}

INSTANTIATE_TEST_SUITE_P(Boxes, Recognise, ::testing::ValuesIn(recogniseCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct SniffCase {
    const char *name;
    Bytes head;
    int32_t codec;
};

// Fills with zeros up to the sniffing length by default. A smaller size gives a head that is too
// short, and resize would also cut a longer one.
Bytes padded(Bytes b, size_t size = kAudioSniffBytes) {
    b.resize(size, 0);
    return b;
}

std::vector<SniffCase> sniffCases() {
    // Puts the kind at offset 8, after the RIFF tag and a zero length, so the answer cannot rest
    // on that length. The kind must have at least four characters, since exactly four are copied.
    auto riff = [](const char *kind) {
        Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
        b.insert(b.end(), kind, kind + 4);
        b.insert(b.end(), {'f', 'm', 't', ' '});
        return padded(b);
    };
    // MPEG audio and ADTS share the leading sync bits, and the layer bits tell them apart: (0xFB
    // >> 1) & 3 is 1, while (0xF1 >> 1) & 3 is 0. The ADTS rows then differ in the third byte,
    // whose sampling index (byte >> 2) & 15 is 4 for 0x50 and 0 for both 0xC0 and 0x00. The
    // 31-byte ID3 head has the right tag but is one byte short, so it gives 0.
    return {
        {"id3", padded({'I', 'D', '3', 4}), 2},
        {"mpeg_fffb", padded({0xFF, 0xFB, 0x90}), 2},
        {"mpeg_fffa", padded({0xFF, 0xFA}), 2},
        {"mpeg_fff2", padded({0xFF, 0xF2}), 2},
        {"mpeg_fff3", padded({0xFF, 0xF3}), 2},
        {"wave", riff("WAVE"), 6},
        {"midi", padded({'M', 'T', 'h', 'd'}), 1},
        {"qcp", riff("QLCM"), 5},
        {"amr", padded({'#', '!', 'A', 'M', 'R', 0x0A}), 8},
        {"amr_without_line_feed", padded({'#', '!', 'A', 'M', 'R', 0x0D}), 0},
        {"spf", padded({'M', 'M', 'M', 'D'}), 7},
        {"adts", padded({0xFF, 0xF1, 0x50, 0x80}), 3},
        {"adts_bad_rate_bits", padded({0xFF, 0xF1, 0xC0, 0x80}), 0},
        {"adts_zero_index", padded({0xFF, 0xF1, 0x00, 0x80}), 0},
        {"adif", padded({'A', 'D', 'I', 'F'}), 3},
        {"zeros", padded({}), 0},
        {"short_id3", padded({'I', 'D', '3'}, 31), 0},
    };
}

class Sniff : public ::testing::TestWithParam<SniffCase> {};

TEST_P(Sniff, RecognisesTheFirstThirtyTwoBytes) {
    const SniffCase &c = GetParam();
    EXPECT_EQ(audioSniffCodec(c.head.data(), c.head.size()), c.codec);
}

INSTANTIATE_TEST_SUITE_P(Heads, Sniff, ::testing::ValuesIn(sniffCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The refused guard is destroyed before the first one, as locals go in reverse order, so the
// checks after the block see the state left by both destructors.
TEST(MediaPlayGuard, HoldsTheBusyFlagAndMarkUntilEveryWayOut) {
    CoreTestEnvironment env;
    ASSERT_NE(env.state(), nullptr);
    {
        MediaPlayGuard first;
        ASSERT_TRUE(first.acquired());
        EXPECT_EQ(mediaBusyFlag().load(), 1);
        EXPECT_TRUE(mediaCallbackMarkSet());
        MediaPlayGuard second; // the other device's play while this one runs
        EXPECT_FALSE(second.acquired());
    }
    EXPECT_EQ(mediaBusyFlag().load(), 0);
    EXPECT_FALSE(mediaCallbackMarkSet());
    // The exit unwind passes through the entry too.
    try {
        // Unwinding destroys the guard before the catch body runs, so the flag and the mark must
        // be released by the destructor alone.
        MediaPlayGuard guard;
        ASSERT_TRUE(guard.acquired());
        throw std::runtime_error("exit");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(mediaBusyFlag().load(), 0);
    EXPECT_FALSE(mediaCallbackMarkSet());
}

} // namespace
