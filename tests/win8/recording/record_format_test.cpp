// The recorder's negotiation worked on copies (the device's answers given by a table here) and the conversion of
// packets into the delivered channels.
#include "win8/recording/record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A proposal as the test names it: rate, channels, 16 or 32 bits, extensible.
struct Proposal {
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    // Compares all three fields; both the device's table and the check of the order asked rely on
    // it.
    bool operator==(const Proposal &) const = default;
};

// The context of answer(): the table it decides by and the record of what it was asked. With an
// empty table every proposal is refused.
struct Answers {
    std::vector<Proposal> accepted; // S_OK; anything else S_FALSE
    std::vector<Proposal> asked;
    std::vector<bool> consistent; // each proposal's block align and byte rate agree with it
};

// Plays the device. Each proposal is recorded before it is looked up, so refused ones appear in
// the list as well, and only an exact match of rate, channels and bits is accepted.
HRESULT answer(void *context, const WAVEFORMATEX *wave) {
    auto *a = static_cast<Answers *>(context);
    const Proposal p{wave->nSamplesPerSec, wave->nChannels, wave->wBitsPerSample};
    a->asked.push_back(p);
    // A changed field must take the derived ones with it: 48000 Hz mono at 16 bits needs a block
    // align of 2 and a byte rate of 96000. The last condition catches a 32-bit float format that
    // was merely relabelled as PCM.
    a->consistent.push_back(wave->nBlockAlign == wave->nChannels * wave->wBitsPerSample / 8 &&
                            wave->nAvgBytesPerSec == wave->nBlockAlign * wave->nSamplesPerSec &&
                            (wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample == 16));
    for (const Proposal &ok : a->accepted)
        if (ok == p)
            return S_OK;
    // S_FALSE passes SUCCEEDED(), so a negotiation that tested only for failure would take a
    // refused format as accepted.
    return S_FALSE;
}

// Builds a mix format with consistent derived fields. Leaving bits at 0 picks 32 for float and 16
// for PCM; the tests pass 24 or 12 to get sizes that need converting or refusing.
WAVEFORMATEXTENSIBLE wave(uint32_t rate, uint16_t channels, bool isFloat, bool extensible, uint16_t bits = 0) {
    if (bits == 0)
        bits = isFloat ? 32 : 16;
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : (isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    w.Format.wBitsPerSample = bits;
    // Stereo at 24 bits gives 6 bytes. Mono at 12 bits truncates to 1, which cannot hold a sample.
    w.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    w.Format.nAvgBytesPerSec = w.Format.nBlockAlign * rate;
    if (extensible) {
        // The bytes that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX; a smaller value says that
        // the subformat is not all there.
        w.Format.cbSize = 22;
        w.Samples.wValidBitsPerSample = bits;
        w.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    return w;
}

// One negotiation: the mix format and the channels wanted go in, with the proposals the device
// takes; the proposals made and the format settled on must come out.
struct NegotiateCase {
    const char *label;
    WAVEFORMATEXTENSIBLE mix;
    int32_t channels;
    std::vector<Proposal> accepted;
    std::vector<Proposal> asked; // in order
    Proposal result;
    bool floatSamples;
    // The channels the application gets, which can be fewer than the device runs with: a refused
    // mono proposal leaves two device channels and one delivered.
    uint16_t delivered;
    bool extensible;
};

class RecordNegotiateTest : public ::testing::TestWithParam<NegotiateCase> {};

TEST_P(RecordNegotiateTest, ProposalsAndOutcome) {
    const NegotiateCase &c = GetParam();
    WAVEFORMATEXTENSIBLE mix = c.mix;
    const WAVEFORMATEXTENSIBLE before = mix;
    Answers answers{c.accepted, {}, {}};
    RecordFormat f;
    // Must succeed before the checks below, which read the format it fills in. A refusal by the
    // device is not an error here: the negotiation goes on from the last format accepted.
    ASSERT_EQ(recordNegotiate(&mix.Format, c.channels, 44100, answer, &answers, &f), S_OK);
    // Compares the order too, since each proposal is built on the outcome of the one before.
    EXPECT_EQ(answers.asked, c.asked);
    for (bool ok : answers.consistent)
        EXPECT_TRUE(ok);
    // The mix format itself never changes.
    EXPECT_EQ(std::memcmp(&mix, &before, sizeof mix), 0);
    EXPECT_EQ((Proposal{f.format()->nSamplesPerSec, f.format()->nChannels, f.format()->wBitsPerSample}), c.result);
    EXPECT_EQ(f.rate, c.result.rate);
    EXPECT_EQ(f.deviceChannels, c.result.channels);
    EXPECT_EQ(f.floatSamples, c.floatSamples);
    EXPECT_EQ(f.channels, c.delivered);
    EXPECT_EQ(f.format()->wFormatTag == WAVE_FORMAT_EXTENSIBLE, c.extensible);
    // Bytes per frame on the device's side, not the delivered one: six channels of 16 bits make
    // 12, though only two channels are delivered.
    EXPECT_EQ(f.blockAlign(), c.result.channels * c.result.bits / 8);
}

// Proposals go sample size first, then channels, then rate, and a step already satisfied is
// skipped. With float 48000 stereo and mono wanted, a device refusing everything is asked for 16
// bits, then mono still at 32 bits, then 44100 still in stereo, and the mix stays. Each acceptance
// carries on: 48000/2/16, 48000/1/16, 44100/1/16. Going from float to 16 bits drops the extensible
// layout, while PCM that was extensible keeps it.
INSTANTIATE_TEST_SUITE_P(
    Mixes, RecordNegotiateTest,
    ::testing::Values(
        NegotiateCase{"AlreadyRight", wave(44100, 1, false, false), 1, {}, {}, {44100, 1, 16}, false, 1, false},
        NegotiateCase{"FloatRefusedEverywhere",
                      wave(48000, 2, true, false),
                      1,
                      {},
                      {{48000, 2, 16}, {48000, 1, 32}, {44100, 2, 32}},
                      {48000, 2, 32},
                      true,
                      1,
                      false},
        NegotiateCase{"FloatTo16BitThenMonoThenRate",
                      wave(48000, 2, true, true),
                      1,
                      {{48000, 2, 16}, {48000, 1, 16}, {44100, 1, 16}},
                      {{48000, 2, 16}, {48000, 1, 16}, {44100, 1, 16}},
                      {44100, 1, 16},
                      false,
                      1,
                      false},
        NegotiateCase{"ExtensibleFloatKeepsItsLayoutWhenRefused",
                      wave(48000, 2, true, true),
                      2,
                      {},
                      {{48000, 2, 16}, {44100, 2, 32}},
                      {48000, 2, 32},
                      true,
                      2,
                      true},
        NegotiateCase{"ExtensiblePcmStaysExtensible",
                      wave(44100, 2, false, true),
                      1,
                      {{44100, 1, 16}},
                      {{44100, 1, 16}},
                      {44100, 1, 16},
                      false,
                      1,
                      true},
        NegotiateCase{"MonoDeviceForStereo",
                      wave(44100, 1, false, false),
                      2,
                      {},
                      {{44100, 2, 16}},
                      {44100, 1, 16},
                      false,
                      1,
                      false},
        NegotiateCase{"SixChannelsForStereo",
                      wave(48000, 6, false, true),
                      2,
                      {},
                      {{48000, 2, 16}, {44100, 6, 16}},
                      {48000, 6, 16},
                      false,
                      2,
                      true},
        NegotiateCase{"TwentyFourBitsTaken16",
                      wave(96000, 2, false, false, 24),
                      2,
                      {{96000, 2, 16}},
                      {{96000, 2, 16}, {44100, 2, 16}},
                      {96000, 2, 16},
                      false,
                      2,
                      false}),
    [](const auto &info) { return std::string(info.param.label); });

// The failures fall in two groups: formats that make no sense give E_INVALIDARG, and well-formed
// ones that cannot be used give AUDCLNT_E_UNSUPPORTED_FORMAT. The 24-bit mix is in the second
// group only because this table accepts nothing; with 16 bits accepted the same size is taken.
TEST(RecordNegotiate, MixFormatsThatCannotBeRecordedAreRefused) {
    struct Bad {
        const char *label;
        WAVEFORMATEXTENSIBLE mix;
        HRESULT result;
    } cases[] = {
        {"no channels", wave(44100, 0, false, false), E_INVALIDARG},
        {"no rate", wave(0, 1, false, false), E_INVALIDARG},
        {"24 bits refused", wave(44100, 2, false, false, 24), AUDCLNT_E_UNSUPPORTED_FORMAT},
        {"too many channels", wave(44100, 33, false, true), AUDCLNT_E_UNSUPPORTED_FORMAT},
    };
    WAVEFORMATEXTENSIBLE shortExtensible = wave(44100, 2, true, true);
    // Tagged extensible, yet claiming 4 extra bytes instead of 22.
    shortExtensible.Format.cbSize = 4;
    WAVEFORMATEXTENSIBLE badAlign = wave(48000, 2, true, false);
    badAlign.Format.nBlockAlign = 4; // what a float format turned to PCM "in place" would say
    // Twelve bits are not a whole number of bytes; the block align comes out as 1.
    WAVEFORMATEXTENSIBLE odd = wave(44100, 1, false, false, 12);
    for (const Bad &c : cases) {
        Answers answers;
        RecordFormat f;
        EXPECT_EQ(recordNegotiate(&c.mix.Format, 1, 44100, answer, &answers, &f), c.result) << c.label;
    }
    for (WAVEFORMATEXTENSIBLE *mix : {&shortExtensible, &badAlign, &odd}) {
        Answers answers;
        RecordFormat f;
        EXPECT_EQ(recordNegotiate(&mix->Format, 1, 44100, answer, &answers, &f), E_INVALIDARG);
        // Formats that contradict themselves are refused before the device is asked anything.
        EXPECT_TRUE(answers.asked.empty());
    }
    Answers answers;
    RecordFormat f;
    const WAVEFORMATEXTENSIBLE good = wave(44100, 1, false, false);
    // The mix is good here, so the refusal comes from the channels asked for: 3 and 0 are both out
    // of range.
    EXPECT_EQ(recordNegotiate(&good.Format, 3, 44100, answer, &answers, &f), E_INVALIDARG);
    EXPECT_EQ(recordNegotiate(&good.Format, 0, 44100, answer, &answers, &f), E_INVALIDARG);
    EXPECT_EQ(recordNegotiate(nullptr, 1, 44100, answer, &answers, &f), E_POINTER);
}

// A negotiated format made by hand for the conversion tests. The wave part is filled to match the
// other fields so that the frame size agrees with the device's channels and sample type.
RecordFormat formatOf(uint16_t deviceChannels, uint16_t channels, bool isFloat) {
    RecordFormat f;
    f.wave = wave(48000, deviceChannels, isFloat, false);
    f.floatSamples = isFloat;
    f.deviceChannels = deviceChannels;
    f.channels = channels;
    f.rate = 48000;
    return f;
}

TEST(RecordConvertPacket, SixteenBitPacketsOfTheDeliveredChannelsAreNotCopied) {
    const std::vector<int16_t> samples{1, 2, 3, 4};
    std::vector<int16_t> scratch;
    const RecordFormat f = formatOf(2, 2, false);
    // The result is the packet's own memory, so it lasts no longer than the packet does.
    EXPECT_EQ(recordConvertPacket(f, reinterpret_cast<const uint8_t *>(samples.data()), 2, &scratch), samples.data());
    EXPECT_TRUE(scratch.empty());
}

TEST(RecordConvertPacket, ChannelsAndFloatsBecomeTheDeliveredSamples) {
    struct Case {
        const char *label;
        RecordFormat format;
        std::vector<int16_t> pcm;
        std::vector<float> floats;
        // Frames, not samples: 12 samples of six channels are 2 frames.
        uint32_t frames;
        std::vector<int16_t> wanted;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The float results fit a scale of 32767 with rounding, then clamping: 0.5 is 16383.5 and
    // becomes 16384, 0.25 is 8191.75 and becomes 8192, and -1.0 becomes -32767. Only values below
    // the scale's end, such as minus infinity, reach -32768. The 9.0 values sit in the right
    // channel and must leave no trace.
    const Case cases[] = {
        {"stereo to mono", formatOf(2, 1, false), {10, 20, -30, -40}, {}, 2, {10, -30}},
        {"six to two", formatOf(6, 2, false), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, 2, {1, 2, 7, 8}},
        {"float mono",
         formatOf(1, 1, true),
         {},
         {0.5f, -0.5f, 2.0f, -inf, 1e-6f},
         5,
         {16384, -16384, 32767, -32768, 0}},
        {"float stereo to mono", formatOf(2, 1, true), {}, {0.25f, 9.0f, -1.0f, 9.0f}, 2, {8192, -32767}},
    };
    for (const Case &c : cases) {
        std::vector<int16_t> scratch;
        // Each case fills one of the two vectors, and the conversion sees only bytes; the format's
        // floatSamples has to agree with the vector filled.
        const uint8_t *data = c.floats.empty() ? reinterpret_cast<const uint8_t *>(c.pcm.data())
                                               : reinterpret_cast<const uint8_t *>(c.floats.data());
        const int16_t *out = recordConvertPacket(c.format, data, c.frames, &scratch);
        // The returned pointer carries no length, so the wanted size bounds the read; it may point
        // into scratch, which must still be alive here.
        EXPECT_EQ(std::vector<int16_t>(out, out + c.wanted.size()), c.wanted) << c.label;
    }
}

} // namespace
