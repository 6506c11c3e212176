// The camera extension on one thread: its table, the start's negotiation with the front end, busy and idle
// states, the properties, and the frames a start delivers.
#include "ext/camera/camera_extension.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "support/camera_fixture.h"

namespace {

using camera_test::CameraFixture;
using camera_test::flatNv12;
using camera_test::pixelAt;

using CameraExtension = CameraFixture;

TEST_F(CameraExtension, TheTableHoldsTheMembersInTheirOrder) {
    // Zeroed first, so a slot that the lookup left out shows as null instead of as a stray value.
    void *members[QOR_CAMERA_MEMBER_COUNT] = {};
    ASSERT_TRUE(lookUp("qorCamera", members));
    const void *expected[QOR_CAMERA_MEMBER_COUNT] = {reinterpret_cast<void *>(&qorCameraRegister),
                                                     reinterpret_cast<void *>(&qorCameraUnregister),
                                                     reinterpret_cast<void *>(&qorCameraReserved),
                                                     reinterpret_cast<void *>(&qorCameraGetError),
                                                     reinterpret_cast<void *>(&qorCameraGetInt),
                                                     reinterpret_cast<void *>(&qorCameraSetInt),
                                                     reinterpret_cast<void *>(&qorCameraIsFormatSupported),
                                                     reinterpret_cast<void *>(&qorCameraStart),
                                                     reinterpret_cast<void *>(&qorCameraStop)};
    for (int i = 0; i < QOR_CAMERA_MEMBER_COUNT; ++i)
        EXPECT_EQ(members[i], expected[i]) << i;
    // The start's own values in the record.
    EXPECT_EQ(state().frame.startArgument, 1);
    EXPECT_EQ(state().frame.reserved, 0);
    EXPECT_EQ(state().nativeFormat, QOR_CAMERA_PIXEL_NV12);
}

// One front end and one start request, with what must come of them. `converting` is checked after
// failed starts too, so it tells which path was chosen and not whether frames will come.
struct NegotiationCase {
    const char *label;
    std::vector<int32_t> supported;
    int32_t requested;
    // Answers queued for the front end's Start. An empty list leaves the fixture's default, which
    // accepts.
    std::vector<bool> startAnswers;
    std::vector<int32_t> starts; // the types the front end's Start is called with, in order
    bool converting;
    int32_t result;
    int32_t error;
};

// 0xABCD asks for any type. Candidates are then tried in the extension's own order, not the front
// end's: {4097, 1093} starts 1093. Of the candidates here 1058 is taken as it is and the others
// are converted, while a type asked for by name is not converted. A start that the front end
// refuses ends the search with no error set.
const NegotiationCase kNegotiations[] = {
    {"RGB565 first", {1058, 4098}, 0xABCD, {}, {1058}, false, 0, 0},
    {"NV12 only: converted", {4098}, 0xABCD, {}, {4098}, true, 0, 0},
    {"candidates in their order", {4097, 1093}, 0xABCD, {}, {1093}, true, 0, 0},
    {"a refused start ends the negotiation", {4099, 4098}, 0xABCD, {false}, {4099}, true, 1, 0},
    {"nothing supported: any is refused", {}, 0xABCD, {}, {}, true, 1, QOR_CAMERA_ERROR_TYPE_UNSUPPORTED},
    {"any itself supported", {0xABCD}, 0xABCD, {}, {0xABCD}, true, 0, 0},
    {"a named type unsupported", {4099}, 4098, {}, {}, false, 1, QOR_CAMERA_ERROR_TYPE_UNSUPPORTED},
    {"a named type as it is", {4098, 1058}, 4098, {}, {4098}, false, 0, 0},
    {"a named type refused", {1093}, 1093, {false}, {1093}, false, 1, 0},
};

class CameraNegotiation : public CameraFixture, public ::testing::WithParamInterface<NegotiationCase> {};

// Prepare runs even if no type fits. The row with nothing supported has 0 starts and an error, so
// 1 Prepare is expected; a refused start has 1 start and no error, which also makes 1.
TEST_P(CameraNegotiation, StartsLoggedConvertingResultAndError) {
    const NegotiationCase &c = GetParam();
    camera_->setTypes(c.supported);
    for (bool answer : c.startAnswers)
        camera_->queueStart(answer);
    ASSERT_TRUE(startExtension());
    EXPECT_EQ(qorCameraStart(7, c.requested, 3), c.result);
    EXPECT_EQ(qorCameraGetError(), c.error);
    EXPECT_EQ(loggedStarts(), c.starts);
    EXPECT_EQ(state().converting != 0, c.converting);
    // Each front-end start is prepared first.
    EXPECT_EQ(camera_->calls().callCount("Prepare"), static_cast<int>(c.starts.size()) + (c.error != 0 ? 1 : 0));
    // After a start the record holds the type the front end was started with, which for a request
    // for any is the chosen candidate. The third argument of the start comes back as
    // startArgument.
    if (c.result == 0) {
        EXPECT_EQ(state().frame.pixelType, c.starts.back());
        EXPECT_EQ(state().frame.startArgument, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CameraNegotiation, ::testing::ValuesIn(kNegotiations),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(CameraExtension, ConvertedFramesReportAnyTypeAndARgb565Pitch) {
    camera_->setTypes({4098});
    ASSERT_TRUE(startExtension());
    watchFrames();
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    // Y 81, U 90, V 240 is pure red in limited-range BT.601, and 0xF800 is pure red in RGB565: all
    // five red bits set, green and blue zero. Mixing up U and V would give blue instead.
    ASSERT_EQ(push(flatNv12(6, 4, 81, 90, 240), 6, 4), S_OK);
    dispatch();
    const auto frames = seen();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].record.pixelType, QOR_CAMERA_PIXEL_ANY);
    EXPECT_EQ(frames[0].record.width, 6);
    EXPECT_EQ(frames[0].record.height, 4);
    // RGB565 has two bytes a pixel, so 6 pixels make 12 bytes a row.
    EXPECT_EQ(frames[0].record.pitch, 12);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            ASSERT_EQ(pixelAt(frames[0], x, y), 0xF800) << x << "," << y;
}

TEST_F(CameraExtension, UnconvertedFramesAreCopiedAndCutToTheBuffer) {
    camera_->setTypes({1058});
    ASSERT_TRUE(startExtension());
    watchFrames();
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    // A 2 by 2 RGB565 frame needs 8 bytes and this one has 13. The bytes count up from 1, so the
    // copy must hold 1 to 8 and nothing of the 5 extra bytes.
    std::vector<uint8_t> frame(2 * 2 * 2 + 5);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i + 1);
    push(frame, 2, 2);
    dispatch();
    auto frames = seen();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].record.pixelType, QOR_CAMERA_PIXEL_RGB565);
    EXPECT_EQ(frames[0].record.pitch, 4);
    EXPECT_EQ(frames[0].bytes, std::vector<uint8_t>(frame.begin(), frame.begin() + 8));
    // A frame without an address is not converted, so there is nothing to take.
    EXPECT_EQ(native_->OnFrame(0, 8, 2, 2, 0, 0, 0, 0), S_OK);
    dispatch();
    EXPECT_EQ(seen().size(), 1u);
    // The frame without an address was accepted with S_OK but must not leave the stream's frame
    // taken.
    EXPECT_TRUE(camera::cameraStreamFrameFree());
}

// Busy is the answer to a call that does not fit the state: a stop while idle as well as a start
// while running. Such a call is turned down before it reaches the front end, as the Stop count of
// 0 and the single logged start show.
TEST_F(CameraExtension, ASecondStartAndAnIdleStopAreBusy) {
    camera_->setTypes({4098});
    ASSERT_TRUE(startExtension());
    EXPECT_EQ(qorCameraStop(), 1);
    EXPECT_EQ(qorCameraGetError(), QOR_CAMERA_ERROR_BUSY);
    EXPECT_EQ(camera_->calls().callCount("Stop"), 0);
    ASSERT_EQ(qorCameraStart(0, 4098, 0), 0);
    EXPECT_EQ(qorCameraStart(0, 4098, 0), 1);
    EXPECT_EQ(qorCameraGetError(), QOR_CAMERA_ERROR_BUSY);
    EXPECT_EQ(loggedStarts().size(), 1u);
    EXPECT_EQ(qorCameraStop(), 0);
    // Reading the error takes it, so the earlier busy is gone and the successful stop added
    // nothing.
    EXPECT_EQ(qorCameraGetError(), 0);
    EXPECT_EQ(qorCameraStop(), 1) << "idle again";
    EXPECT_EQ(qorCameraGetError(), QOR_CAMERA_ERROR_BUSY);
}

struct StatusCase {
    int32_t status;
    bool startGoesAhead, stopGoesAhead;
};

class CameraStatus : public CameraFixture, public ::testing::WithParamInterface<StatusCase> {};

// The front end's status decides, not a memory of the extension's own calls. With 0 the stop is
// refused although the start before it succeeded; with 1 the stop goes ahead although the start
// was refused.
TEST_P(CameraStatus, DecidesWhetherStartAndStopGoAhead) {
    const StatusCase &c = GetParam();
    camera_->setTypes({4098});
    camera_->queueStatus(c.status);
    ASSERT_TRUE(startExtension());
    EXPECT_EQ(qorCameraStart(0, 4098, 0), c.startGoesAhead ? 0 : 1);
    EXPECT_EQ(camera_->calls().callCount("Start"), c.startGoesAhead ? 1 : 0);
    EXPECT_EQ(qorCameraStop(), c.stopGoesAhead ? 0 : 1);
    EXPECT_EQ(camera_->calls().callCount("Stop"), c.stopGoesAhead ? 1 : 0);
}

// 2 is the one status here in which both calls go ahead.
INSTANTIATE_TEST_SUITE_P(Statuses, CameraStatus,
                         ::testing::Values(StatusCase{0, true, false}, StatusCase{1, false, true},
                                           StatusCase{2, true, true}, StatusCase{3, false, true},
                                           StatusCase{4, false, true}),
                         [](const auto &info) { return "status" + std::to_string(info.param.status); });

// The stopped notice has no payload, so the first argument is null. The count comes in through the
// user pointer given at registration.
int32_t countStopped(void *payload, void *count) {
    EXPECT_EQ(payload, nullptr);
    ++*static_cast<int *>(count);
    return 0;
}

TEST_F(CameraExtension, AStopResetsTheBufferAndTellsTheApplication) {
    camera_->setTypes({4098});
    ASSERT_TRUE(startExtension());
    int stopped = 0;
    ASSERT_EQ(qorCameraRegister(QOR_CAMERA_CALLBACK_STOPPED, countStopped, &stopped), 0);
    watchFrames();
    // The 9 is there so that the reset of startArgument to 0 can be seen after the stop.
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 9), 0);
    push(flatNv12(4, 2, 16, 128, 128), 4, 2);
    dispatch();
    ASSERT_EQ(seen().size(), 1u);
    ASSERT_NE(state().frame.data, nullptr);
    // Two answers are queued: the first stop is refused by the front end and the second accepted.
    camera_->queueStop(false);
    camera_->queueStop(true);
    EXPECT_EQ(qorCameraStop(), 1) << "the front end did not stop";
    // Gives a stopped notice the chance to arrive, so the 0 below means that none was sent.
    dispatch();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(state().frame.data, nullptr) << "the buffer goes all the same";
    EXPECT_EQ(state().frame.width, 0);
    EXPECT_EQ(state().frame.pixelType, QOR_CAMERA_PIXEL_RGB565);
    EXPECT_EQ(state().frame.startArgument, 0);
    // The camera went on running after its refusal, so this stop is not busy. It succeeds although
    // the buffer is already gone.
    EXPECT_EQ(qorCameraStop(), 0);
    dispatch();
    EXPECT_EQ(stopped, 1);
    // The front end's own stop notice reaches the same callback.
    native_->OnStopped();
    dispatch();
    EXPECT_EQ(stopped, 2);
}

TEST_F(CameraExtension, PropertiesGoToTheFrontEnd) {
    ASSERT_TRUE(startExtension());
    camera_->queueProperty(5, 77);
    EXPECT_EQ(qorCameraGetInt(5), 77);
    EXPECT_EQ(qorCameraSetInt(6, 12), 0);
    EXPECT_EQ(qorCameraGetInt(6), 12);
    // Property 1 is the status that the start and stop look at; 0 is its idle value.
    EXPECT_EQ(qorCameraGetInt(1), 0) << "the status while idle";
    EXPECT_FALSE(qorCameraIsFormatSupported(4098));
    camera_->setTypes({4098});
    EXPECT_TRUE(qorCameraIsFormatSupported(4098));
    // Counted before the question about any, so that a further query to the front end would show.
    const int asked = camera_->calls().callCount("IsPixelTypeSupported");
    EXPECT_TRUE(qorCameraIsFormatSupported(0xABCD));
    EXPECT_EQ(camera_->calls().callCount("IsPixelTypeSupported"), asked) << "any is answered without asking";
}

TEST_F(CameraExtension, ErrorsFromTheFrontEndLandOnTheCallingThreadOnly) {
    ASSERT_TRUE(startExtension());
    EXPECT_EQ(native_->SetError(1234), S_OK);
    EXPECT_EQ(qorCameraGetError(), 1234);
    // The same call from a thread the runtime does not know still returns S_OK, but there is no
    // place to keep its error.
    std::thread frontEnd([&] { EXPECT_EQ(native_->SetError(55), S_OK); });
    frontEnd.join();
    // The 1234 was taken by the read above, so an error that strayed over from the other thread
    // would show here.
    EXPECT_EQ(qorCameraGetError(), 0) << "a front-end thread records nothing";
}

// A front end whose answer for a type changes between the negotiation's look and the start's own look, so the
// start of that candidate fails with 1001 and the next candidate is tried after a yield.
class FlakyCamera final : public rt::RuntimeClass<FlakyCamera, IFrontEndCamera> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FlakyCamera"; }
    HRESULT ReservedSlot1() override { return E_NOTIMPL; }
    // Answers 0 for each property. As a status that is idle, so the start is let through to the
    // negotiation.
    HRESULT GetProperty(std::int32_t, std::int32_t *value) override {
        *value = 0;
        return S_OK;
    }
    HRESULT SetProperty(std::int32_t, std::int32_t, bool *accepted) override {
        *accepted = false;
        return S_OK;
    }
    HRESULT Start(std::int32_t, std::int32_t type, std::int32_t, bool *started) override {
        // Logged on entry, so `starts` shows which types got as far as the front end's Start.
        starts.push_back(type);
        *started = true;
        return S_OK;
    }
    HRESULT Stop(bool *stopped) override {
        *stopped = true;
        return S_OK;
    }
    HRESULT ReservedSlot6() override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT Prepare() override { return S_OK; }
    HRESULT IsPixelTypeSupported(std::int32_t type, bool *supported) override {
        // The count starts at 0 for a new type, so the first question is number 1. 4099 is
        // supported for that question alone: the negotiation's look gets yes and the start's own
        // look gets no. 4098 gets yes each time.
        const int asked = ++asks[type];
        *supported = type == 4098 || (type == 4099 && asked == 1);
        return S_OK;
    }
    std::vector<int32_t> starts;
    std::map<int32_t, int> asks;
};

TEST_F(CameraExtension, ACandidateRefusedForItsTypeLetsTheNextOneTry) {
    // The fixture's camera has to leave the slot before the flaky one is registered in its place.
    frontEndSlot<IFrontEndCamera>().unregister();
    auto flaky = rt::ComPtr<FlakyCamera>::attach(new FlakyCamera());
    ASSERT_TRUE(frontEndSlot<IFrontEndCamera>().registerObject(flaky.get()));
    ASSERT_TRUE(startExtension());
    EXPECT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    // 4099 is missing from the list because it failed the start's own look, before the front end's
    // Start was called.
    EXPECT_EQ(flaky->starts, (std::vector<int32_t>{4098}));
    EXPECT_EQ(qorCameraGetError(), 0) << "the 1001 of the refused candidate was taken";
    EXPECT_EQ(state().nativeFormat, 4098);
    // Puts the fixture's own camera back in the slot, as it was when the test began.
    frontEndSlot<IFrontEndCamera>().unregister();
    ASSERT_TRUE(frontEndSlot<IFrontEndCamera>().registerObject(camera_.get()));
}

} // namespace
