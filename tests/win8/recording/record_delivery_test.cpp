// The recording's delivery at 44100 Hz: packets at that rate as they are, others through the mixer's resampler in
// pieces of at most 1024 samples, running on across packets of any size, each stereo channel on its own.
#include "win8/recording/record_delivery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every call of the sink in order: the samples joined into one stream, the count each call
// came with, and the pointer it passed. The pointers serve only for comparison with a packet's own
// address, never for reading afterwards.
struct Collected {
    std::vector<int16_t> samples;
    std::vector<int32_t> pieces;
    std::vector<const int16_t *> pointers;
};

// The context must be a Collected. The count is in samples, so a stereo piece counts both
// channels.
void collect(void *context, int16_t *samples, int32_t count) {
    auto *c = static_cast<Collected *>(context);
    c->samples.insert(c->samples.end(), samples, samples + count);
    c->pieces.push_back(count);
    c->pointers.push_back(samples);
}

// One channel through the resampler's arithmetic as one stream: 12-bit fractions, the step rate × 4096 / 44100.
std::vector<int16_t> interpolate(const std::vector<int16_t> &in, int32_t rate) {
    // Integer division drops the remainder: 48000 gives 4458, 96000 gives 8916, 22050 gives
    // exactly 2048. The product stays within 32 bits for the rates used here.
    const int32_t step = rate * 4096 / 44100;
    std::vector<int16_t> out;
    int64_t position = 0;
    int32_t fraction = 0;
    // An output needs the sample after its position too, so the last input sample is only ever a
    // right neighbour, and an input of one sample gives nothing.
    while (position + 1 < static_cast<int64_t>(in.size())) {
        const int32_t s0 = in[position], s1 = in[position + 1];
        // The shift rounds towards minus infinity, so falling slopes differ from a division: s0 =
        // 0, s1 = -1 at fraction 2048 gives -2048 >> 12 = -1.
        out.push_back(static_cast<int16_t>(s0 + (((s1 - s0) * fraction) >> 12)));
        fraction += step;
        // Whole samples move into the position and the rest stays as the fraction. At step 4458
        // the first move is one sample with 362 left; at 8916 it is two with 724 left.
        position += fraction >> 12;
        fraction &= 4095;
    }
    return out;
}

// A repeatable sequence over the whole 16-bit range: the same seed gives the same samples, and
// large jumps between neighbours make a wrong pair or fraction visible.
std::vector<int16_t> wobble(size_t count, int seed) {
    std::vector<int16_t> v(count);
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<int16_t>(static_cast<int32_t>((x >> 16) & 0xFFFF) - 32768);
    }
    return v;
}

TEST(RecordDeliver, At44100ThePacketIsHandedOnAsItIs) {
    RecordResampler r;
    recordResamplerReset(&r);
    const std::vector<int16_t> in = wobble(3000, 1);
    Collected c;
    recordDeliver(&r, in.data(), static_cast<int32_t>(in.size()), 44100, 1, collect, &c);
    EXPECT_EQ(c.pieces, (std::vector<int32_t>{3000}));
    // The same address proves that nothing was copied; 3000 samples in one call also show that the
    // 1024 limit does not apply at this rate.
    EXPECT_EQ(c.pointers, (std::vector<const int16_t *>{in.data()}));
    EXPECT_EQ(c.samples, in);
}

// Packet sizes that cut the same stream differently give the same output.
struct SplitCase {
    const char *label;
    int32_t rate;
    std::vector<int32_t> packets;
};

class RecordDeliverSplitTest : public ::testing::TestWithParam<SplitCase> {};

// One resampler is kept for all the packets, while the expected output is computed from the uncut
// stream. A sample lost, repeated or weighted wrongly at a packet's edge therefore shows as a
// difference.
TEST_P(RecordDeliverSplitTest, MonoRunsOnAcrossPacketsAsOneStream) {
    const SplitCase &c = GetParam();
    int32_t total = 0;
    for (int32_t n : c.packets)
        total += n;
    const std::vector<int16_t> in = wobble(static_cast<size_t>(total), 7);
    RecordResampler r;
    recordResamplerReset(&r);
    Collected got;
    int32_t at = 0;
    for (int32_t n : c.packets) {
        recordDeliver(&r, in.data() + at, n, c.rate, 1, collect, &got);
        at += n;
    }
    EXPECT_EQ(got.samples, interpolate(in, c.rate));
    for (int32_t piece : got.pieces) {
        // A packet that completes no output must not call the sink with an empty piece.
        EXPECT_GT(piece, 0);
        EXPECT_LE(piece, kRecordPieceSamples);
    }
}

// The single-sample packets put both neighbours of a pair in different packets, the rates below
// 44100 give more samples than came in, and 96000 steps over two or more inputs, which can carry
// the position past a packet's end.
INSTANTIATE_TEST_SUITE_P(Packets, RecordDeliverSplitTest,
                         ::testing::Values(SplitCase{"OneBig48k", 48000, {2400}},
                                           SplitCase{"TenMs48k", 48000, {480, 480, 480, 480}},
                                           SplitCase{"Ragged48k", 48000, {1, 2, 999, 3, 1, 1500, 7}},
                                           SplitCase{"Up22050", 22050, {441, 1000, 3}},
                                           SplitCase{"Up8000", 8000, {80, 80, 1, 800}},
                                           SplitCase{"Down96k", 96000, {960, 4000, 2}}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(RecordDeliver, StereoResamplesEachChannelAlone) {
    // Different seeds, so swapped or mixed channels cannot pass.
    const std::vector<int16_t> left = wobble(2000, 3), right = wobble(2000, 4);
    std::vector<int16_t> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    RecordResampler r;
    recordResamplerReset(&r);
    Collected got;
    // Packets of 480 and 1520 frames.
    recordDeliver(&r, frames.data(), 960, 48000, 2, collect, &got);
    // Counts and offsets are in samples, two per frame: this packet starts at 960 and takes the
    // remaining 4000 - 960 = 3040.
    recordDeliver(&r, frames.data() + 960, 3040, 48000, 2, collect, &got);
    const std::vector<int16_t> wantLeft = interpolate(left, 48000), wantRight = interpolate(right, 48000);
    // Must hold before the loop, which indexes both channels by the expected length.
    ASSERT_EQ(got.samples.size(), wantLeft.size() * 2);
    for (size_t i = 0; i < wantLeft.size(); ++i) {
        ASSERT_EQ(got.samples[2 * i], wantLeft[i]) << i;
        ASSERT_EQ(got.samples[2 * i + 1], wantRight[i]) << i;
    }
    for (int32_t piece : got.pieces) {
        // An odd piece would split a frame and swap left and right for the next call.
        EXPECT_EQ(piece % 2, 0);
        EXPECT_LE(piece, kRecordPieceSamples);
    }
}

TEST(RecordDeliver, ResetForgetsTheHeldSample) {
    RecordResampler r;
    recordResamplerReset(&r);
    const std::vector<int16_t> loud(480, 30000), quiet(480, 10);
    Collected first, second;
    recordDeliver(&r, loud.data(), 480, 48000, 1, collect, &first);
    // Without this the first output of the quiet packet could be interpolated from the held 30000
    // and would not be 10.
    recordResamplerReset(&r);
    recordDeliver(&r, quiet.data(), 480, 48000, 1, collect, &second);
    // Guards the loop below, which would pass on an empty result.
    ASSERT_FALSE(second.samples.empty());
    for (int16_t s : second.samples)
        EXPECT_EQ(s, 10);
}

TEST(RecordDeliver, NothingForRatesTheResamplerCannotTakeOrEmptyPackets) {
    const std::vector<int16_t> in(100, 5);
    for (int32_t rate : {0, -44100, 400000}) {
        RecordResampler r;
        recordResamplerReset(&r);
        Collected got;
        recordDeliver(&r, in.data(), 100, rate, 1, collect, &got);
        EXPECT_TRUE(got.pieces.empty()) << rate;
    }
    RecordResampler r;
    recordResamplerReset(&r);
    Collected got;
    recordDeliver(&r, in.data(), 0, 48000, 1, collect, &got);
    // A null packet is refused even though its count is not zero.
    recordDeliver(&r, nullptr, 10, 48000, 1, collect, &got);
    EXPECT_TRUE(got.pieces.empty());
}

} // namespace
