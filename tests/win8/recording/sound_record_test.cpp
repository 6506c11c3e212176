// The qorSoundRecord extension over the WASAPI stand-in, paced by hand: what the application's callback receives
// for each device format, the negotiation's outcome in the properties, the members' errors and the gate, the
// activation's outcomes, and the states a StateChanged delegate sees.
#include "win8/recording/sound_record_extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "core/loader/loader_steps.h"
#include "platform/mf/host.h"
#include "support/record_fixture.h"
#include "win8/recording/wasapi_sound_record.h"

namespace {

using record_test::pushFloat;
using record_test::pushPcm;
using record_test::RecordFixture;
using record_test::Recording;
using wasapi_host::SampleType;

// The remainder keeps values inside 16 bits and keeps their sign, so negative starts and steps
// work: start -20000 with step 91 runs up to 20040 over 441 samples.
std::vector<int16_t> ramp(size_t count, int start = 0, int step = 7) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>((start + static_cast<int>(i) * step) % 30000);
    return v;
}

using SoundRecordTest = RecordFixture;

TEST_F(SoundRecordTest, At44100Mono16BitThePacketsPassThroughExactly) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_RATE), 44100);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STEREO), 0);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 1);
    // Different lengths, starts and slopes, so lost, swapped or merged packets would change the
    // result.
    const std::vector<int16_t> first = ramp(441, -20000, 91), second = ramp(300, 5, -13);
    ASSERT_TRUE(pushPcm(first, 1));
    ASSERT_TRUE(pushPcm(second, 1));
    // The callbacks come on another thread, so the test waits for 441 + 300 samples before
    // comparing.
    ASSERT_TRUE(recording.waitForSamples(741));
    std::vector<int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(recording.samples(), expected);
    EXPECT_EQ(recording.pieces(), (std::vector<int32_t>{441, 300})); // one callback per packet
    EXPECT_TRUE(recording.allZeroFields());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(getError(), 0);
}

// What a recording of `channels` gets from frames of `deviceChannels` (first channels of each frame), and floats
// converted with rounding and clamping.
struct PacketCase {
    const char *label;
    wasapi_host::MixFormat mix;
    bool stereo;
    // Left empty, the device keeps its default policy; otherwise these rows alone decide its
    // answers.
    std::vector<wasapi_host::FormatAnswer> table;
    std::vector<int16_t> pcm;  // pushed when the client runs 16-bit
    std::vector<float> floats; // pushed when it runs float
    // What the callback must receive, interleaved when stereo is delivered.
    std::vector<int16_t> wanted;
};

// The fixture is already a gtest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SoundRecordPacketTest : public RecordFixture, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(SoundRecordPacketTest, TheCallbackGetsTheChannelsAskedFor) {
    const PacketCase &c = GetParam();
    wasapi_host::Device device;
    if (!c.table.empty()) {
        device.policy = wasapi_host::Policy::Table;
        device.table = c.table;
    }
    install(c.mix, device);
    ASSERT_EQ(setInt(QOR_SOUND_RECORD_STEREO, c.stereo ? 1 : 0), 0);
    Recording recording;
    startCapturing(&recording);
    // Read after capturing has begun, because the negotiation decides whether the client runs in
    // 16-bit or float and with how many channels. The packet pushed must have that layout, not the
    // mix format's.
    const wasapi_host::State s = wasapi_host::state();
    if (s.type == SampleType::Pcm16)
        ASSERT_TRUE(pushPcm(c.pcm, s.channels));
    else
        ASSERT_TRUE(pushFloat(c.floats, s.channels));
    ASSERT_TRUE(recording.waitForSamples(c.wanted.size()));
    EXPECT_EQ(recording.samples(), c.wanted);
    EXPECT_EQ(stop(), 0);
}

// Compares unequal to everything, so clamping by comparisons alone does not settle it; the
// expected sample is 0.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Channels are picked, never mixed: the stereo frames (1, -1), (2, -2) give 1, 2 for mono, and
// four channels give samples 1, 2, 5, 6 for stereo. Floats scale by 32767 and clamp, so 1.5 gives
// 32767, -1.0 gives -32767 and -2.0 gives -32768.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoundRecordPacketTest,
    ::testing::Values(
        PacketCase{"StereoDeviceMonoAskedGivesTheLeft",
                   {44100, 2, SampleType::Pcm16, false},
                   false,
                   {},
                   {1, -1, 2, -2, 3, -3, 32767, -32768},
                   {},
                   {1, 2, 3, 32767}},
        PacketCase{"OneStereoFrameStillGivesItsLeft", {44100, 2, SampleType::Pcm16, false}, false, {}, {9, 8}, {}, {9}},
        PacketCase{"FourChannelsGiveTheFirstTwo",
                   {44100, 4, SampleType::Pcm16, false},
                   true,
                   {},
                   {1, 2, 3, 4, 5, 6, 7, 8},
                   {},
                   {1, 2, 5, 6}},
        PacketCase{"FourChannelsGiveTheFirstForMono",
                   {44100, 4, SampleType::Pcm16, true},
                   false,
                   {},
                   {1, 2, 3, 4, 5, 6, 7, 8},
                   {},
                   {1, 5}},
        PacketCase{"FloatWith16BitAcceptedRuns16Bit",
                   {44100, 1, SampleType::Float32, false},
                   false,
                   {{44100, 1, SampleType::Pcm16, S_OK}},
                   {100, -100, 32767},
                   {},
                   {100, -100, 32767}},
        PacketCase{"FloatWith16BitRefusedIsConvertedAndClamped",
                   {44100, 1, SampleType::Float32, false},
                   false,
                   {},
                   {},
                   {0.0f, 0.5f, 1.0f, 1.5f, -1.0f, -2.0f, 0.25f, kNaN, -0.5f},
                   {0, 16384, 32767, 32767, -32767, -32768, 8192, 0, -16384}},
        PacketCase{"ExtensibleFloatStereoRefusedGivesConvertedLeft",
                   {44100, 2, SampleType::Float32, true},
                   false,
                   {},
                   {},
                   {0.5f, -0.5f, -1.0f, 1.0f},
                   {16384, -32767}}),
    [](const auto &info) { return std::string(info.param.label); });

// Mix format and device answers give the client's format and the properties 2 and 3.
struct NegotiationCase {
    const char *label;
    wasapi_host::MixFormat mix;
    std::vector<wasapi_host::FormatAnswer> table; // empty: shared mode's answers
    bool stereo;
    // The client fields describe what the device runs with, the two properties what the
    // application reads; they differ when the device has more channels than are delivered.
    uint32_t clientRate;
    uint16_t clientChannels;
    SampleType clientType;
    int32_t rate;    // property 3
    int32_t stereoP; // property 2
};

class SoundRecordNegotiationTest : public RecordFixture, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(SoundRecordNegotiationTest, ClientFormatAndProperties) {
    const NegotiationCase &c = GetParam();
    wasapi_host::Device device;
    if (!c.table.empty()) {
        device.policy = wasapi_host::Policy::Table;
        device.table = c.table;
    }
    install(c.mix, device);
    // Has to come before the start: the choice feeds the negotiation and is refused while a
    // recorder is running.
    ASSERT_EQ(setInt(QOR_SOUND_RECORD_STEREO, c.stereo ? 1 : 0), 0);
    // Before a start the property gives back the value just stored, whatever the device can do.
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STEREO), c.stereo ? 1 : 0);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_RATE), 44100);
    Recording recording;
    startCapturing(&recording);
    const wasapi_host::State s = wasapi_host::state();
    EXPECT_EQ(s.rate, c.clientRate);
    EXPECT_EQ(s.channels, c.clientChannels);
    EXPECT_EQ(s.type, c.clientType);
    // During a recording the properties tell the negotiated outcome. A mono device asked for
    // stereo reads 1 before the start, 0 while recording and 1 again after the stop.
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_RATE), c.rate);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STEREO), c.stereoP);
    EXPECT_EQ(stop(), 0);
    // Without a recorder the stored values answer again.
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_RATE), 44100);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STEREO), c.stereo ? 1 : 0);
}

// A failing HRESULT, unlike the S_FALSE other rows use; the negotiation must treat both as a
// refusal of that one proposal and go on.
constexpr HRESULT kUnsupported = AUDCLNT_E_UNSUPPORTED_FORMAT;

// In RateAcceptedChannelsNot the mono proposal fails with an error, yet 44100 is still proposed,
// now in stereo, and taken; the property reads 0 because only one channel is delivered. In
// EverythingAccepted each row builds on the one before: 16 bits, then mono, then 44100. With
// SixteenBitAcceptedOnly the later proposals are not in the table and the client stays at 48000
// stereo.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoundRecordNegotiationTest,
    ::testing::Values(
        NegotiationCase{
            "MixIsWhatIsAsked", {44100, 1, SampleType::Pcm16}, {}, false, 44100, 1, SampleType::Pcm16, 44100, 0},
        NegotiationCase{"SharedFloatStereo48kMono",
                        {48000, 2, SampleType::Float32},
                        {},
                        false,
                        48000,
                        2,
                        SampleType::Float32,
                        48000,
                        0},
        NegotiationCase{"SharedFloatStereo48kStereo",
                        {48000, 2, SampleType::Float32},
                        {},
                        true,
                        48000,
                        2,
                        SampleType::Float32,
                        48000,
                        1},
        NegotiationCase{"SharedExtensibleFloat",
                        {48000, 2, SampleType::Float32, true},
                        {},
                        true,
                        48000,
                        2,
                        SampleType::Float32,
                        48000,
                        1},
        NegotiationCase{"SixteenBitAcceptedOnly",
                        {48000, 2, SampleType::Float32},
                        {{48000, 2, SampleType::Pcm16, S_OK}},
                        false,
                        48000,
                        2,
                        SampleType::Pcm16,
                        48000,
                        0},
        NegotiationCase{"EverythingAccepted",
                        {48000, 2, SampleType::Float32, true},
                        {{48000, 2, SampleType::Pcm16, S_OK},
                         {48000, 1, SampleType::Pcm16, S_OK},
                         {44100, 1, SampleType::Pcm16, S_OK}},
                        false,
                        44100,
                        1,
                        SampleType::Pcm16,
                        44100,
                        0},
        NegotiationCase{"RateAcceptedChannelsNot",
                        {48000, 2, SampleType::Pcm16},
                        {{48000, 1, SampleType::Pcm16, kUnsupported}, {44100, 2, SampleType::Pcm16, S_OK}},
                        false,
                        44100,
                        2,
                        SampleType::Pcm16,
                        44100,
                        0},
        NegotiationCase{
            "MonoDeviceStereoAsked", {44100, 1, SampleType::Pcm16}, {}, true, 44100, 1, SampleType::Pcm16, 44100, 0},
        NegotiationCase{
            "FourChannelsStereo", {48000, 4, SampleType::Float32}, {}, true, 48000, 4, SampleType::Float32, 48000, 1},
        NegotiationCase{"RateRefusedByTable",
                        {16000, 1, SampleType::Pcm16},
                        {{44100, 1, SampleType::Pcm16, S_FALSE}},
                        false,
                        16000,
                        1,
                        SampleType::Pcm16,
                        16000,
                        0}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(SoundRecordTest, PropertiesAndWrongStates) {
    install(mix(44100, 1, SampleType::Pcm16));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 0);
    // The stored value before any set. It lies above the 100 that a running recorder reports at
    // most.
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 256);
    // An unknown property reads as -1, below the range as well as above it.
    EXPECT_EQ(getInt(4), -1);
    EXPECT_EQ(getInt(-1), -1);
    // 44100 is what the delivery runs at, so another rate is a bad argument while 44100 itself is
    // accepted.
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_RATE, 48000), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_RATE, 44100), 0);
    EXPECT_EQ(setInt(7, 1), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_BAD_ARGUMENT);
    // With no recorder the volume is only stored; the start below hands it to the session.
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_VOLUME, 40), 0);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 40);
    // No recorder exists and the gate is open, so this is a wrong state and not unavailable.
    EXPECT_EQ(stop(), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_WRONG_STATE);
    EXPECT_EQ(start(nullptr), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_BAD_ARGUMENT);

    Recording recording;
    startCapturing(&recording);
    // The stored volume 40 became the session's.
    EXPECT_FLOAT_EQ(wasapi_host::state().volume, 0.4f);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 40);
    // A second start is refused and leaves the running recording alone.
    EXPECT_EQ(start(&recording), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_WRONG_STATE);
    // The state is checked before the arguments: the unknown property 9 and the rate 44100, which
    // was accepted before the start, both give the wrong state now.
    for (int32_t property : {int32_t{QOR_SOUND_RECORD_STEREO}, int32_t{QOR_SOUND_RECORD_RATE}, int32_t{9}}) {
        EXPECT_EQ(setInt(property, 44100), 1) << property;
        EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_WRONG_STATE) << property;
    }
    // The volume can change while recording; above 100 is the full volume.
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_VOLUME, 250), 0);
    // The volume goes to the session as a fraction of 100, limited to 1.0, and is read back from
    // there: 250 was set and 100 is reported.
    EXPECT_FLOAT_EQ(wasapi_host::state().volume, 1.0f);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 100);
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_VOLUME, -5), 0); // as unsigned: far above 100
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 100);
    // 57 survives the way through a float while 53 below does not. The pair pins the truncation:
    // rounding on the way back would read 53 and fail.
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_VOLUME, 57), 0);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 57);
    EXPECT_EQ(setInt(QOR_SOUND_RECORD_VOLUME, 53), 0);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 52); // 0.53 as a float, times 100, truncated
    EXPECT_EQ(getError(), 0);
    EXPECT_EQ(stop(), 0);
    // The first stop ended the recording, so a second has nothing to stop.
    EXPECT_EQ(stop(), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_WRONG_STATE);
}

TEST_F(SoundRecordTest, TwoPacketsSharingOneWakeAreBothDelivered) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    const std::vector<int16_t> a = ramp(441, 1, 3), b = ramp(441, 2, 5), c = ramp(100, 3, 11);
    // The last argument holds back the wake signal, so this packet and the next only wait in the
    // queue.
    ASSERT_TRUE(pushPcm(a, 1, 0, false));
    ASSERT_TRUE(pushPcm(b, 1, 0, false));
    ASSERT_TRUE(pushPcm(c, 1, 0, true)); // one signal for three packets
    // 441 + 441 + 100 samples. One wake has to drain the queue; a handler reading one packet per
    // signal would leave two behind and the wait would fail.
    ASSERT_TRUE(recording.waitForSamples(982));
    std::vector<int16_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(recording.samples(), expected);
}

// The resampler's arithmetic written out for one channel: 12-bit fractions, step 48000 × 4096 / 44100.
std::vector<int16_t> interpolate(const std::vector<int16_t> &in, int32_t rate) {
    // For 48000 the step is 4458, so each output moves on by one input sample and 362/4096 of the
    // next.
    const int32_t step = rate * 4096 / 44100;
    std::vector<int16_t> out;
    int64_t position = 0;
    int32_t fraction = 0;
    // Stops while a right neighbour exists; the last sample waits for a following packet.
    while (position + 1 < static_cast<int64_t>(in.size())) {
        const int32_t s0 = in[position], s1 = in[position + 1];
        // Multiplying by 256 and shifting by 8 gives the same value back, for negative samples as
        // well, so this adds no rounding to the interpolation.
        out.push_back(static_cast<int16_t>((s0 + (((s1 - s0) * fraction) >> 12)) * 256 >> 8));
        fraction += step;
        position += fraction >> 12;
        fraction &= 4095;
    }
    return out;
}

// Rises from -amplitude in steps and falls back after each period: period 173 with amplitude 12000
// runs from -12000 to 11861. A negative amplitude turns the slope round, so -7000 starts at 7000
// and falls.
std::vector<int16_t> sawtooth(size_t count, int period, int amplitude) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>((static_cast<int>(i % period) * 2 * amplitude) / period - amplitude);
    return v;
}

TEST_F(SoundRecordTest, At48000PiecesOfAtMost1024RunOnAcrossPackets) {
    install(mix(48000, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // The period does not divide 2400, so the cut between the packets falls inside a tooth, at its
    // sample 151, where a wrong neighbour would change the value.
    const std::vector<int16_t> all = sawtooth(4800, 173, 12000);
    ASSERT_TRUE(pushPcm(std::vector<int16_t>(all.begin(), all.begin() + 2400), 1));
    ASSERT_TRUE(pushPcm(std::vector<int16_t>(all.begin() + 2400, all.end()), 1));
    // Computed over both packets as one stream; restarting at the second packet would shift every
    // later sample.
    const std::vector<int16_t> expected = interpolate(all, 48000);
    ASSERT_TRUE(recording.waitForSamples(expected.size()));
    EXPECT_EQ(recording.samples(), expected);
    // About 441 for every 480 captured.
    EXPECT_NEAR(static_cast<double>(expected.size()), 4800.0 * 44100 / 48000, 2.0);
    for (int32_t piece : recording.pieces()) {
        EXPECT_GT(piece, 0);
        EXPECT_LE(piece, 1024);
    }
    // About 4410 samples cannot fit into four pieces of 1024, so the bound leaves room for how the
    // pieces are cut.
    EXPECT_GE(recording.pieces().size(), 4u);
}

TEST_F(SoundRecordTest, StereoAt48000ResamplesEachChannelOnItsOwn) {
    install(mix(48000, 2, SampleType::Pcm16));
    ASSERT_EQ(setInt(QOR_SOUND_RECORD_STEREO, 1), 0);
    Recording recording;
    startCapturing(&recording);
    // Different periods and opposite slopes, so a channel interpolated with the other's neighbour
    // would stand out. The 1440 frames are three packets of 480.
    const std::vector<int16_t> left = sawtooth(1440, 48, 10000), right = sawtooth(1440, 9, -7000);
    for (int packet = 0; packet < 3; ++packet) {
        std::vector<int16_t> frames;
        for (int i = packet * 480; i < (packet + 1) * 480; ++i) {
            frames.push_back(left[i]);
            frames.push_back(right[i]);
        }
        ASSERT_TRUE(pushPcm(frames, 2));
    }
    const std::vector<int16_t> wantLeft = interpolate(left, 48000), wantRight = interpolate(right, 48000);
    // The count is in samples, two for each expected frame.
    ASSERT_TRUE(recording.waitForSamples(wantLeft.size() * 2));
    const std::vector<int16_t> got = recording.samples();
    // Makes the size even, which the loop needs to read got[i + 1].
    ASSERT_EQ(got.size(), wantLeft.size() * 2);
    std::vector<int16_t> gotLeft, gotRight;
    for (size_t i = 0; i < got.size(); i += 2) {
        gotLeft.push_back(got[i]);
        gotRight.push_back(got[i + 1]);
    }
    EXPECT_EQ(gotLeft, wantLeft);
    EXPECT_EQ(gotRight, wantRight);
    // Each piece must hold whole frames, or the channels would change places in the next callback.
    for (int32_t piece : recording.pieces())
        EXPECT_EQ(piece % 2, 0);
}

TEST_F(SoundRecordTest, ANewRecordingDoesNotInterpolateFromTheLastOne) {
    install(mix(48000, 1, SampleType::Pcm16));
    // Two recordings on one extension with levels far apart: a sample held over from the first
    // would pull the start of the second towards 20000.
    for (int16_t level : {int16_t{20000}, int16_t{-100}}) {
        Recording recording;
        startCapturing(&recording);
        const std::vector<int16_t> flat(480, level);
        ASSERT_TRUE(pushPcm(flat, 1));
        // A packet of 480 gives 441 outputs at this step; the wait asks for one less.
        ASSERT_TRUE(recording.waitForSamples(440));
        const std::vector<int16_t> got = recording.samples();
        // Every sample is the packet's own level: nothing of the previous recording's held sample.
        EXPECT_EQ(std::count(got.begin(), got.end(), level), static_cast<long>(got.size())) << level;
        EXPECT_EQ(stop(), 0);
        // The stopped state has to be in the log before it is cleared, or it could land in the
        // next round's log and satisfy a wait too early.
        ASSERT_TRUE(log_->waitFor(12));
        log_->clear();
    }
}

TEST_F(SoundRecordTest, ADelegateSeesStartingCapturingStoppingStopped) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    EXPECT_EQ(stop(), 0);
    ASSERT_TRUE(log_->waitFor(12));
    // In the order of the test's name: 6 starting, 8 capturing, 11 stopping, 12 stopped.
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{6, 8, 11, 12}));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 0);
}

TEST_F(SoundRecordTest, ADiscontinuityRaises2AndTheRecordingGoesOn) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // The flag marks a gap before this packet; its own 441 samples are still good and must reach
    // the callback.
    ASSERT_TRUE(pushPcm(ramp(441), 1, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY));
    ASSERT_TRUE(recording.waitForSamples(441));
    // Read without a wait once the samples are in, so it counts on the 2 being raised before that
    // packet's callback.
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{6, 8, 2}));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 1);
    // The capture goes on in state 8, which was not raised again; a discontinuity the device flags itself too.
    wasapi_host::flagNextDiscontinuous();
    // The device makes this packet itself; it brings the total to the 882 awaited below.
    ASSERT_EQ(wasapi_host::pump(1), 1);
    ASSERT_TRUE(recording.waitForSamples(882));
    EXPECT_TRUE(log_->waitFor(2));
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{6, 8, 2, 2}));
    EXPECT_EQ(stop(), 0);
}

TEST_F(SoundRecordTest, ADisconnectionStopsTheRecorderAndClosesTheGate) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // Nobody calls stop here: the session's notice alone has to take the recorder through its
    // stopping states.
    wasapi_host::disconnect();
    ASSERT_TRUE(log_->waitFor(12));
    // The same states as an ordinary stop, so a delegate cannot tell the two apart; only the
    // errors below do.
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{6, 8, 11, 12}));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 0);
    // After an ordinary stop this would be the wrong state. Unavailable shows the closed gate,
    // which also refuses the new start.
    EXPECT_EQ(stop(), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_UNAVAILABLE);
    EXPECT_EQ(start(&recording), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_UNAVAILABLE);
    // The session lets the recorder go.
    EXPECT_TRUE(waitUntil([] { return wasapi_host::state().sessionHandlers == 0; }));
}

// How the activation ends, and what the start and the gate do about it.
struct ActivationCase {
    const char *label;
    // False installs no device at all, and the two activation fields are then not used.
    bool device;
    wasapi_host::Activation activation;
    int32_t delayMs;
    // 0 for a start that succeeds, 1 for one that fails with the error below.
    int32_t startResult;
    int32_t error;
};

class SoundRecordActivationTest : public RecordFixture, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(SoundRecordActivationTest, StartGateAndNextBinary) {
    const ActivationCase &c = GetParam();
    if (c.device) {
        wasapi_host::Device device;
        device.activation = c.activation;
        device.activationDelayMs = c.delayMs;
        install(mix(44100, 1, SampleType::Pcm16), device);
    }
    Recording recording;
    // The start waits for the activation, so its result already tells the outcome, even when the
    // completion comes 300 ms later.
    EXPECT_EQ(start(&recording), c.startResult);
    EXPECT_EQ(getError(), c.error);
    if (c.startResult == 0) {
        // A successful start may return before the capture itself runs, so the capturing state is
        // waited for.
        EXPECT_TRUE(log_->waitFor(8));
        EXPECT_EQ(stop(), 0);
        return;
    }
    // A failed recorder: state 1 raised (never 4 or 5), property 0 reads 2, the volume 0, the gate closed.
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{1}));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 2);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_VOLUME), 0);
    // Whatever error the first start gave, a second one finds the gate closed and reports
    // unavailable without another try.
    EXPECT_EQ(start(&recording), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_UNAVAILABLE);
    EXPECT_EQ(stop(), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_UNAVAILABLE);
    // A late completion finds the recorder failed and lets go of what it got.
    wasapi_host::completeActivations();
    // Matters for the held activation, whose completion arrives only now, after the start has
    // given up on it.
    EXPECT_TRUE(waitUntil([] { return wasapi_host::state().pendingActivations == 0; }));
    // A client delivered too late has no recorder to own it and must be released, or it would stay
    // alive.
    EXPECT_TRUE(waitUntil([] { return wasapi_host::state().clientsAlive == 0; }));
    // The next binary's run has a fresh extension: it records.
    install(mix(44100, 1, SampleType::Pcm16));
    // The gate stays closed for the life of the extension, so a working device alone would not be
    // enough. The log is cleared afterwards so that the failed run's state does not count.
    restartExtension();
    log_->clear();
    Recording again;
    startCapturing(&again);
    ASSERT_TRUE(pushPcm(ramp(10), 1));
    EXPECT_TRUE(again.waitForSamples(10));
    EXPECT_EQ(stop(), 0);
}

// Having no device is told apart from a device that fails: unavailable against failed. The held
// case never completes by itself, so the start ends only through its own time limit.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SoundRecordActivationTest,
    ::testing::Values(ActivationCase{"AtOnce", true, wasapi_host::Activation::AtOnce, 0, 0, 0},
                      ActivationCase{"After300msIsWaitedFor", true, wasapi_host::Activation::After, 300, 0, 0},
                      ActivationCase{"NoDeviceIsUnavailable", false, wasapi_host::Activation::AtOnce, 0, 1,
                                     QOR_SOUND_RECORD_ERROR_UNAVAILABLE},
                      ActivationCase{"FailingAtOnceFails", true, wasapi_host::Activation::FailAtOnce, 0, 1,
                                     QOR_SOUND_RECORD_ERROR_FAILED},
                      ActivationCase{"FailingLaterFails", true, wasapi_host::Activation::FailLater, 0, 1,
                                     QOR_SOUND_RECORD_ERROR_FAILED},
                      ActivationCase{"NeverDoneFailsAfterTheBound", true, wasapi_host::Activation::Held, 0, 1,
                                     QOR_SOUND_RECORD_ERROR_FAILED}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(SoundRecordTest, WithoutADispatcherTheActivationFailsAndNothingCallsAClient) {
    install(mix(44100, 1, SampleType::Pcm16));
    // Takes away the object through which work reaches the UI thread, so the activation cannot be
    // handed over at all.
    qor_native::qorThreadShim::unregisterObject();
    Recording recording;
    EXPECT_EQ(start(&recording), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_FAILED);
    EXPECT_EQ(errorGetAndClear(kDeviceCore), 0); // the UI-thread call's failure is not the application's
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{1}));
    // The device was never asked, so no completion can arrive later for a recorder that is gone.
    EXPECT_EQ(wasapi_host::state().activations, 0);
}

TEST_F(SoundRecordTest, ARecorderThatCannotBeMadeLeavesTheGateOpen) {
    install(mix(44100, 1, SampleType::Pcm16));
    // Fails one Media Foundation startup only; the second start in this test then goes through.
    mf_host::failNext(mf_host::Call::Startup, E_OUTOFMEMORY);
    Recording recording;
    EXPECT_EQ(start(&recording), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_FAILED);
    // Reads 0 and not 2: no recorder was made, so there is no failed one to report and no reason
    // to close the gate.
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 0);
    // The proof that the gate is open: the same extension records without a restart.
    startCapturing(&recording);
    EXPECT_EQ(stop(), 0);
}

TEST_F(SoundRecordTest, AFailingCaptureStartRaises1AndLetsTheRecorderGo) {
    install(mix(44100, 1, SampleType::Pcm16));
    // Set before the start, since the client is started on another thread and the test could not
    // step in between.
    wasapi_host::failNext(wasapi_host::Call::Start, E_FAIL);
    Recording recording;
    // The capture starts on a queue of its own: its failure may come before the start returns (which then fails
    // with 6) or after (the start succeeded); either way the recorder ends in 1 and the gate closes.
    if (start(&recording) != 0) {
        EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_FAILED);
    }
    // Waits in both outcomes, because the start may have returned before the failure is raised.
    ASSERT_TRUE(log_->waitFor(1));
    // The 6 shows that the activation went well; 8 is missing because the capture never ran, and
    // no 11 or 12 follows a failure.
    EXPECT_EQ(log_->states(), (std::vector<int32_t>{6, 1}));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 2);
    // A failed recorder cannot be stopped: the gate answers before the state is looked at.
    EXPECT_EQ(stop(), 1);
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_UNAVAILABLE);
    EXPECT_TRUE(waitUntil([] { return wasapi_host::state().sessionHandlers == 0; }));
}

TEST_F(SoundRecordTest, APacketThatCannotBeReadRaises1) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // Has to be set before the push, as the packet's signal may be served at once.
    wasapi_host::failNext(wasapi_host::Call::GetBuffer, AUDCLNT_E_BUFFER_OPERATION_PENDING);
    ASSERT_TRUE(pushPcm(ramp(441), 1));
    ASSERT_TRUE(log_->waitFor(1));
    // The failed read gives no samples, and the callback must not be called with an empty buffer
    // instead.
    EXPECT_EQ(recording.calls(), 0u);
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 2);
    // The failure has to stop the client too, without a stop from the application.
    EXPECT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 0; }));
}

TEST_F(SoundRecordTest, TheLoaderStopsTheRecordingAfterTheMainWhileTheExtensionIsUp) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // Stands for the application that returns from its main without stopping its recording.
    loaderRecordingStop();
    ASSERT_TRUE(log_->waitFor(12));
    EXPECT_EQ(getInt(QOR_SOUND_RECORD_STATUS), 0);
    EXPECT_EQ(stop(), 1); // already stopped
    // The loader's stop was an ordinary one: the gate is still open, hence the wrong state and not
    // unavailable.
    EXPECT_EQ(getError(), QOR_SOUND_RECORD_ERROR_WRONG_STATE);
    // Once the extension has stopped the loader has no recording stop: its step does nothing.
    deviceModulesStop(static_cast<int32_t>(kModuleExt));
    // Nothing to check but that the call returns with the extension already down.
    loaderRecordingStop();
    // Puts the extension back up, as it was when the test began.
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleExt)), 0);
}

TEST_F(SoundRecordTest, TheExtensionsStopEndsARecordingStillRunning) {
    install(mix(44100, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // Neither the application nor the loader has stopped the recording, so the module's own stop
    // must do it.
    deviceModulesStop(static_cast<int32_t>(kModuleExt));
    ASSERT_TRUE(log_->waitFor(12));
    // The client has to be stopped as well; the final state alone would not show a capture left
    // running.
    EXPECT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 0; }));
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleExt)), 0);
}

} // namespace
