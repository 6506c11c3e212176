// The pointer device over the real event queue: positions, buttons and touches from the front end's events, the
// slots, the reported state and its getters, the properties, the renderer's part and the module's life.
#include "win8/input/pointer_device.h"
#include "win8/input/pointer_device_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bridge/input_classes.h"
#include "core/device/device_modules.h"
#include "support/input_fixture.h"

namespace {

using testsupport::InputEnvironment;
using Events = std::vector<std::string>;

// Coordinates are in the renderer's window. The pointer code turns, caps and maps them before
// posting, so an event's numbers can differ from these arguments.
void motion(int32_t x, int32_t y) { pointerFrontEndEvent(0, kPointerKindMotion, x, y); }
// The id is the front end's own number for the finger, not a slot. The slot it lands in shows up
// in the posted event: id 42 below is reported as touch 0.
void touch(int32_t id, bool down, int32_t x, int32_t y) {
    pointerFrontEndEvent(id, down ? kPointerKindTouchDown : kPointerKindTouchUp, x, y);
}

TEST(PointerState, GettersOutOfRange) {
    InputEnvironment env;
    pointerFrontEndEvent(0, kPointerKindButtonDown, 30, 40);
    qorPointerUpdate();
    // Button indexes run from 0 to 4, so 5 is the first one refused.
    for (int32_t bad : {5, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(qorPointerGetState(bad), QOR_INPUT_STATE_INVALID) << bad;
    // There are ten touch slots, 0 to 9. A bad slot gives the invalid marker as a state but plain
    // 0 as a coordinate, so a caller can't tell a bad slot from the origin by position alone.
    for (int32_t bad : {10, 11, -1, INT_MIN}) {
        EXPECT_EQ(qorPointerGetTouchState(bad), QOR_INPUT_STATE_INVALID) << bad;
        EXPECT_EQ(qorPointerGetTouchX(bad), 0) << bad;
        EXPECT_EQ(qorPointerGetTouchY(bad), 0) << bad;
    }
    // Bit 1 stands for held and bit 2 for pressed since the previous update, so a fresh press
    // reads 1 | 2 = 3. Bit 4, for released, joins in a later test.
    EXPECT_EQ(qorPointerGetState(0), 3);
    // Slot 0 shares button 0's state and the pointer's position, even though no touch event was
    // sent here.
    EXPECT_EQ(qorPointerGetTouchState(0), qorPointerGetState(0));
    EXPECT_EQ(qorPointerGetTouchX(0), qorPointerGetX());
    EXPECT_EQ(qorPointerGetTouchY(0), qorPointerGetY());
    EXPECT_EQ(qorPointerGetX(), 30);
    // The out-of-range reads above left no error behind; the invalid marker is their sole signal.
    EXPECT_EQ(InputEnvironment::pointerError(), 0);
}

TEST(PointerState, TheReportedPositionFollowsAtOnceUntilTheFirstUpdate) {
    InputEnvironment env;
    motion(5, 6);
    EXPECT_EQ(qorPointerGetX(), 5);
    EXPECT_EQ(qorPointerGetY(), 6);
    qorPointerUpdate();
    motion(7, 8);
    EXPECT_EQ(qorPointerGetX(), 5) << "after the first update only the next one moves it";
    qorPointerUpdate();
    EXPECT_EQ(qorPointerGetX(), 7);
    EXPECT_EQ(qorPointerGetY(), 8);
}

TEST(PointerState, MotionsPostOnlyChangesAndClampNegativeCoordinates) {
    InputEnvironment env;
    // The pointer starts at (0, 0), so this motion changes nothing and posts nothing.
    motion(0, 0);
    // x clamps to 0 and y moves to 10, giving "M 0 10". The next motion clamps to the same point
    // and stays silent. In the last one y is -1, which keeps the 10 instead of clamping it to 0.
    motion(-5, 10);
    motion(-7, 10);
    motion(3, -1);
    EXPECT_EQ(env.events(), (Events{"M 0 10", "M 3 10"})) << "-1 keeps the coordinate";
}

TEST(PointerState, ButtonsTheirRepeatsAndTheWheelKinds) {
    InputEnvironment env;
    // A press away from the current position posts the motion first and then the button, so a
    // listener already knows the place when the button arrives.
    pointerFrontEndEvent(0, kPointerKindButtonDown, 10, 20);
    pointerFrontEndEvent(0, kPointerKindButtonDown, 10, 20);
    // Kinds for buttons 3 and 4 have no separate release: each one posts a down and an up at the
    // current position. The coordinates passed here are ignored, hence 10 20 and not 999 999.
    pointerFrontEndEvent(0, kPointerKindButton3, 999, 999);
    pointerFrontEndEvent(0, kPointerKindButton3, 0, 0);
    pointerFrontEndEvent(0, kPointerKindButton4, 0, 0);
    pointerFrontEndEvent(0, kPointerKindButtonUp, 11, 20);
    pointerFrontEndEvent(0, kPointerKindButtonUp, 11, 20);
    pointerFrontEndEvent(0, 9, 1, 2);
    EXPECT_EQ(env.events(),
              (Events{"M 10 20", "B 0 1 10 20", "B 3 1 10 20", "B 3 0 10 20", "B 3 1 10 20", "B 3 0 10 20",
                      "B 4 1 10 20", "B 4 0 10 20", "M 11 20", "B 0 0 11 20", "B 0 0 11 20"}))
        << "a second press posts nothing, a release always posts, other kinds do nothing";
    qorPointerUpdate();
    EXPECT_EQ(qorPointerGetState(0), 4 | 2) << "pressed and released since the start";
    // A wheel step goes down and up within one event, so after the update it reads as pressed and
    // released but not held, 2 | 4 = 6.
    EXPECT_EQ(qorPointerGetState(3), 6);
    // An update with no events in between clears the pressed and released bits.
    qorPointerUpdate();
    EXPECT_EQ(qorPointerGetState(0), 0);
}

TEST(PointerTouches, SlotZeroIsAlsoTheMouse) {
    InputEnvironment env;
    // The first touch takes slot 0 and is posted twice, as a touch and as button 0. No "M" comes
    // with it; the button event carries the position.
    touch(42, true, 100, 50);
    touch(43, true, 200, 60);
    pointerFrontEndEvent(43, kPointerKindTouchMotion, 210, 60);
    // An unmoved touch posts no "TM", but slot 0 still posts its "M". Slot 1 above posts a "TM"
    // alone.
    pointerFrontEndEvent(42, kPointerKindTouchMotion, 100, 50);
    pointerFrontEndEvent(42, kPointerKindTouchMotion, 101, 50);
    EXPECT_EQ(env.events(), (Events{"T 0 1 100 50", "B 0 1 100 50", "T 1 1 200 60", "TM 1 210 60", "M 100 50",
                                    "TM 0 101 50", "M 101 50"}))
        << "slot 0 moves the pointer whether or not the touch moved";
    qorPointerUpdate();
    EXPECT_EQ(qorPointerGetTouchState(1), 3);
    EXPECT_EQ(qorPointerGetTouchX(1), 210);
    EXPECT_EQ(qorPointerGetState(0), 3);
    touch(42, false, 5, 6);
    EXPECT_EQ(env.events(), (Events{"T 0 0 5 6", "B 0 0 5 6"}));
}

TEST(PointerTouches, NonZeroIdsStartAtSlotOneWithoutTheMouse) {
    // With this setting slot 0 is left out when a slot is chosen, so the touch posts no button
    // event. Without it the same touch would give "T 0 1 1 2" and "B 0 1 1 2".
    InputEnvironment env({.settings = {{"PointNonZeroTouchIds", "1"}}});
    touch(7, true, 1, 2);
    EXPECT_EQ(env.events(), (Events{"T 1 1 1 2"}));
}

TEST(PointerTouches, TheEleventhTouchLetsGoOfEverythingAtTheOrigin) {
    InputEnvironment env;
    // Ids 100 to 109 fill slots 0 to 9, leaving none for the next id.
    for (int32_t i = 0; i < 10; ++i)
        touch(100 + i, true, 50 + i, 60 + i);
    qorPointerUpdate();
    // Reading the events also empties the record, so the comparison below sees just what the
    // eleventh touch causes.
    env.events();
    touch(110, true, 7, 8);
    // The pointer goes to the origin and button 0 is let go first, then the slots in order. Slot 0
    // releases its button again along with its touch, which is why "B 0 0 0 0" appears twice.
    Events expected = {"M 0 0", "B 0 0 0 0", "T 0 0 0 0", "B 0 0 0 0"};
    for (int32_t slot = 1; slot < 10; ++slot)
        expected.push_back("T " + std::to_string(slot) + " 0 0 0");
    // With the slots empty again, the new touch is placed like a first one: slot 0, with its
    // button event.
    expected.push_back("T 0 1 7 8");
    expected.push_back("B 0 1 7 8");
    EXPECT_EQ(env.events(), expected);
    const PointerState s = pointerStateSnapshot();
    EXPECT_EQ(s.touchSlots[0], 110);
    for (int32_t slot = 1; slot < 10; ++slot)
        EXPECT_EQ(s.touchSlots[slot], kPointerFreeSlot);
}

TEST(PointerTouches, AReleaseOfAnUnknownIdTakesAndFreesASlot) {
    InputEnvironment env;
    touch(5, true, 1, 1);
    // Id 9 never went down. It is given the first free slot, 1, just long enough to post the
    // release there.
    touch(9, false, 3, 4);
    EXPECT_EQ(env.events(), (Events{"T 0 1 1 1", "B 0 1 1 1", "T 1 0 3 4"}));
    EXPECT_EQ(pointerStateSnapshot().touchSlots[1], kPointerFreeSlot);
}

TEST(PointerTouches, IdMinusOneNamesNoTouch) {
    InputEnvironment env;
    touch(-1, true, 1, 1);
    pointerFrontEndEvent(-1, kPointerKindTouchMotion, 2, 2);
    touch(-1, false, 1, 1);
    EXPECT_TRUE(env.events().empty());
    EXPECT_EQ(pointerTouchSlotForTesting(-1), -1);
    for (int32_t slot : pointerStateSnapshot().touchSlots)
        EXPECT_EQ(slot, kPointerFreeSlot);
}

// ---- the renderer and the surface

// A renderer that records the order of the runtime's questions.
class OrderedRenderer final : public testsupport::FakeRendererBase<OrderedRenderer> {
public:
    testsupport::CallLog log;
    std::atomic<HRESULT> rotationResult{S_OK};
    // The call is logged before the failure is returned, so a failed query still counts in the
    // order.
    HRESULT GetRotation(std::int32_t *v) override {
        log.add("GetRotation");
        return FAILED(rotationResult.load()) ? rotationResult.load() : FakeRendererBase::GetRotation(v);
    }
    HRESULT GetWindowWidth(std::int32_t *v) override {
        log.add("GetWindowWidth");
        return FakeRendererBase::GetWindowWidth(v);
    }
    HRESULT GetWindowHeight(std::int32_t *v) override {
        log.add("GetWindowHeight");
        return FakeRendererBase::GetWindowHeight(v);
    }
};

TEST(PointerRenderer, EveryEventAsksRotationWidthAndHeightInThatOrder) {
    // The fixture's own renderer is left out so that the recording one can take the slot.
    InputEnvironment env({.renderer = false});
    auto renderer = rt::ComPtr<OrderedRenderer>::attach(new OrderedRenderer());
    renderer->windowW = 640;
    renderer->windowH = 360;
    renderer->rotation = 90;
    frontEndSlot<IFrontEndRenderer>().registerObject(renderer.get());
    auto native =
        rt::ComPtr<qor_native::qorPointerNativeInterface>::attach(new qor_native::qorPointerNativeInterface());
    EXPECT_EQ(native->PointerEvent(0, kPointerKindMotion, 10, 20), S_OK);
    EXPECT_EQ(renderer->log.calls(), (std::vector<std::string>{"GetRotation", "GetWindowWidth", "GetWindowHeight"}));
    // At 90 degrees a point (x, y) becomes (y, width - x): (10, 20) gives (20, 640 - 10) = (20,
    // 630).
    EXPECT_EQ(env.events(), (Events{"M 20 630"}));
    // A failing renderer fails the front end's call and moves nothing.
    renderer->rotationResult = E_ACCESSDENIED;
    // The renderer's own error code comes back to the front end unchanged.
    EXPECT_EQ(native->PointerEvent(0, kPointerKindMotion, 1, 1), E_ACCESSDENIED);
    EXPECT_TRUE(env.events().empty());
    // Without a renderer the rotation is 0.
    frontEndSlot<IFrontEndRenderer>().unregister();
    EXPECT_EQ(native->PointerEvent(0, kPointerKindMotion, 1, 2), S_OK);
    EXPECT_EQ(env.events(), (Events{"M 1 2"}));
}

TEST(PointerRenderer, TheWindowTurnComesBeforeTheInputRotation) {
    // The device buffer differs in size from the window, so a turn measured against the wrong one
    // gives a different number.
    InputEnvironment env({.deviceWidth = 400, .deviceHeight = 300});
    env.renderer->windowW = 640;
    env.renderer->windowH = 360;
    // Order matters: for 90 degrees and direction 1 the window turn gives (20, 630), then the
    // input rotation gives (630, 400 - 1 - 20) = (630, 379). The other way round would give (389,
    // 620). In the last case the result is (-231, -41), which clamps to (0, 0).
    struct Case {
        int32_t degrees, direction;
        const char *event;
    } cases[] = {
        {0, 1, "M 20 389"}, {90, 0, "M 20 630"}, {90, 1, "M 630 379"}, {270, 3, "M 289 340"}, {180, 2, "M 0 0"}};
    for (const Case &c : cases) {
        env.renderer->rotation = c.degrees;
        InputEnvironment::setInputRotation(c.direction);
        motion(10, 20);
        EXPECT_EQ(env.events(), (Events{c.event})) << c.degrees << " " << c.direction;
        motion(-3, -3); // back near the origin for the next case
        // Drops the event of the motion above so that the next case compares its own event alone.
        env.events();
    }
}

TEST(PointerRenderer, TheCapAndTheCustomMapping) {
    InputEnvironment env({.settings = {{"PointCapTouchArea", "1"}}, .deviceWidth = 400, .deviceHeight = 300});
    motion(500, 310);
    EXPECT_EQ(env.events(), (Events{"M 399 299"}));
    // Pairs of property and value: 6 is the mapping's rotation, 7 and 8 its origin, 9 and 10 the
    // output size, 11 and 12 the input size, and 5 the switch. 0x101 has a low byte of 1, so it
    // turns the mapping on.
    const int32_t mapping[][2] = {{6, 0}, {7, 0}, {8, 0}, {9, 800}, {10, 600}, {11, 0}, {12, 300}, {5, 0x101}};
    for (const auto &m : mapping)
        EXPECT_EQ(qorPointerSetInt(m[0], m[1]), 0);
    motion(100, 150);
    EXPECT_EQ(env.events(), (Events{"M 100 150"})) << "an input width of 0 skips the mapping";
    EXPECT_EQ(qorPointerSetInt(11, 400), 0);
    // y 151: ((151 << 12) / 300 << 12) / 300 = 28139, times 600 / 4096 = 4121.
    motion(100, 151);
    motion(100, 150);
    // x is ((100 << 12) / 400 << 12) / 400 = 10485, times 800 / 4096 = 2047. The cap is still set,
    // yet these values exceed 400 by 300: it does not bound the mapping's output.
    EXPECT_EQ(env.events(), (Events{"M 2047 4121", "M 2047 4095"}));
    EXPECT_EQ(qorPointerSetInt(5, 0x100), 0) << "only the low byte enables";
    motion(100, 152);
    EXPECT_EQ(env.events(), (Events{"M 100 152"}));
}

// ---- properties

TEST(PointerProperties, FixedValuesAndBadProperties) {
    InputEnvironment env;
    const int32_t fixed[][2] = {{0, 1}, {2, 2}, {3, 2}, {4, 1}};
    for (const auto &f : fixed)
        EXPECT_EQ(qorPointerGetInt(f[0]), f[1]) << f[0];
    // Properties 5 to 12 belong to the custom mapping and can be set but not read back.
    for (int32_t property : {5, 6, 7, 8, 9, 10, 11, 12, 13, -1}) {
        EXPECT_EQ(qorPointerGetInt(property), -1) << property;
        EXPECT_EQ(InputEnvironment::pointerError(), kErrorBadParameter) << property;
    }
    // Setters return 0 for success and 1 for failure, so the 1 expected here is a refusal, not the
    // value written.
    for (int32_t property : {0, 2, 3, 4, 13, -1}) {
        EXPECT_EQ(qorPointerSetInt(property, 1), 1) << property;
        EXPECT_EQ(InputEnvironment::pointerError(), kErrorBadParameter) << property;
    }
}

TEST(PointerProperties, TheFrontEndFlagWithAWorkingFailingOrMissingObject) {
    {
        InputEnvironment env;
        EXPECT_EQ(qorPointerGetInt(1), 1);
        // A write passes straight through while a read is inverted: writing 1 calls SetFlag with
        // 1, and the property then reads 0.
        EXPECT_EQ(qorPointerSetInt(1, 1), 0);
        EXPECT_EQ(qorPointerGetInt(1), 0);
        EXPECT_EQ(qorPointerSetInt(1, 2), 0) << "only 1 sets the flag";
        EXPECT_EQ(qorPointerGetInt(1), 1);
        EXPECT_EQ(env.pointer->log.calls(),
                  (std::vector<std::string>{"Start", "GetFlag", "SetFlag 1", "GetFlag", "SetFlag 0", "GetFlag"}));
        env.pointer->getFlagResult = E_FAIL;
        env.pointer->setFlagResult = E_FAIL;
        EXPECT_EQ(qorPointerGetInt(1), -1);
        EXPECT_EQ(InputEnvironment::pointerError(), kErrorFailed);
        EXPECT_EQ(qorPointerSetInt(1, 1), 1);
        EXPECT_EQ(InputEnvironment::pointerError(), kErrorFailed);
        // The object goes away while the module runs.
        frontEndSlot<IFrontEndPointer>().unregister();
        // The same 1 means two things here: the read reports a flag that counts as false, the
        // write reports failure.
        EXPECT_EQ(qorPointerGetInt(1), 1);
        EXPECT_EQ(qorPointerSetInt(1, 1), 1);
        EXPECT_EQ(InputEnvironment::pointerError(), kErrorUnavailable);
        const size_t calls = env.pointer->log.calls().size();
        deviceModulesStop(kModulePointer);
        EXPECT_EQ(env.pointer->log.calls().size(), calls) << "the stop skips an unregistered object";
    }
}

// ---- the module's life

TEST(PointerModule, TheStartNeedsAWorkingPointerObject) {
    {
        InputEnvironment env({.pointerObject = false});
        EXPECT_FALSE(deviceModuleIsUp(kModulePointer));
        // Property 0 tells whether the module is up; it reads 1 in a running one.
        EXPECT_EQ(qorPointerGetInt(0), 0);
        EXPECT_EQ(qorPointerGetInt(1), 1) << "no object: the flag reads as false";
        EXPECT_EQ(qorPointerSetInt(1, 1), 1);
        EXPECT_EQ(InputEnvironment::pointerError(), kErrorUnavailable);
        EXPECT_EQ(qorPointerSetInt(7, 5), 0) << "the mapping's properties are taken while the module is down";
    }
    {
        auto failing = rt::ComPtr<testsupport::FakePointer>::attach(new testsupport::FakePointer());
        failing->startResult = E_FAIL;
        // The object must be registered before the environment is built, because the start happens
        // there. The environment is told not to supply its own.
        frontEndSlot<IFrontEndPointer>().registerObject(failing.get());
        InputEnvironment env({.pointerObject = false});
        EXPECT_FALSE(deviceModuleIsUp(kModulePointer));
        frontEndSlot<IFrontEndPointer>().unregister();
    }
}

TEST(PointerModule, TheStopStopsTheObjectIgnoresItsFailureAndDropsTheCallbacks) {
    InputEnvironment env;
    env.pointer->stopResult = E_FAIL;
    deviceModulesStop(kModulePointer);
    EXPECT_FALSE(deviceModuleIsUp(kModulePointer));
    EXPECT_EQ(env.pointer->log.calls(), (std::vector<std::string>{"Start", "Stop"}));
    // Down: the getters, the update and the events.
    EXPECT_EQ(qorPointerUpdate(), 1);
    EXPECT_EQ(qorPointerGetState(0), 0);
    EXPECT_EQ(qorPointerGetTouchState(3), 0);
    EXPECT_EQ(qorPointerGetX(), 0);
    EXPECT_EQ(InputEnvironment::pointerError(), kErrorUnavailable);
    EXPECT_EQ(qorPointerGetTouchY(1), 0);
    EXPECT_EQ(InputEnvironment::pointerError(), kErrorUnavailable);
    const int reads = env.renderer->windowReads.load();
    motion(3, 4);
    EXPECT_EQ(env.renderer->windowReads.load(), reads + 1) << "dropped after the renderer query";
    // Started again: the callbacks registered before the stop are gone; the value event still reaches new ones.
    ASSERT_EQ(deviceModulesStart(kModulePointer), 0);
    ASSERT_TRUE(deviceModuleIsUp(kModulePointer));
    // Neither event reaches the recorder, although the module is up again: a restart does not
    // bring back callbacks.
    motion(5, 6);
    pointerPostValue(9);
    EXPECT_TRUE(env.events().empty());
    qorPointerRegister(QOR_POINTER_CALLBACK_VALUE, testsupport::InputRecorder::value, &env.recorder);
    deviceModulesStop(kModulePointer);
    pointerPostValue(10);
    EXPECT_TRUE(env.events().empty()) << "the stop unregisters the pointer's callbacks";
    // Registering works while the module is down too, and the posted value reaches the new
    // callback at once.
    qorPointerRegister(QOR_POINTER_CALLBACK_VALUE, testsupport::InputRecorder::value, &env.recorder);
    pointerPostValue(11);
    EXPECT_EQ(env.events(), (Events{"V 11"})) << "the value is posted while the module is down";
}

} // namespace
