// A front-end thread presses and releases a key, touches and types numbered characters while the application's
// thread updates and reads, and another thread keeps turning the panel: every change of a key or touch from up to
// down that the application sees carries the pressed bit, every change from down to up the released bit; events
// alternate without loss or repeat; characters arrive in order, never twice, with gaps only where the full ring
// dropped its oldest.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/input_classes.h"
#include "support/input_fixture.h"

namespace {

using testsupport::InputEnvironment;

constexpr int kPresses = 1500;
constexpr int kPacedCharacters = 600;
constexpr int kFreeCharacters = 1500;

// Checks a sequence of reported states: a change to down carries bit 1, a change to up bit 2.
struct TransitionCheck {
    int previous = 0;
    long violations = 0, pressesSeen = 0;
    void see(int state) {
        const bool was = previous & QOR_INPUT_STATE_DOWN, is = state & QOR_INPUT_STATE_DOWN;
        if (!was && is && !(state & QOR_INPUT_STATE_PRESSED))
            ++violations;
        if (was && !is && !(state & QOR_INPUT_STATE_RELEASED))
            ++violations;
        pressesSeen += (state & QOR_INPUT_STATE_PRESSED) != 0;
        previous = state;
    }
};

TEST(InputConcurrency, FrontEndEventsAgainstTheApplicationsUpdates) {
    InputEnvironment env({.settings = {{"KeyCharDisable", "0"}, {"PointNonZeroTouchIds", "1"}}});
    auto keyboard =
        rt::ComPtr<qor_native::qorKeyboardNativeInterface>::attach(new qor_native::qorKeyboardNativeInterface());
    auto pointer =
        rt::ComPtr<qor_native::qorPointerNativeInterface>::attach(new qor_native::qorPointerNativeInterface());
    std::atomic<bool> frontEndDone{false}, turning{true};
    std::atomic<int> charactersRead{0};

    std::thread panel([&] {
        for (int i = 0; turning.load(); ++i)
            env.renderer->rotation = (i % 4) * 90;
    });
    std::thread frontEnd([&] {
        int typed = 0;
        for (int i = 0; i < kPresses; ++i) {
            keyboard->KeyEvent(23, true);
            pointer->PointerEvent(7, kPointerKindTouchDown, i % 300, i % 200);
            pointer->PointerEvent(0, kPointerKindMotion, i % 100, i % 50);
            keyboard->KeyEvent(23, false);
            pointer->PointerEvent(7, kPointerKindTouchUp, i % 300, i % 200);
            // Paced: never more characters outstanding than the ring holds, so none may be lost.
            if (typed < kPacedCharacters && typed - charactersRead.load() < kKeyboardRingSize)
                keyboard->CharEvent(char16_t(++typed));
        }
        while (typed < kPacedCharacters) {
            if (typed - charactersRead.load() < kKeyboardRingSize)
                keyboard->CharEvent(char16_t(++typed));
            else
                std::this_thread::yield();
        }
        while (charactersRead.load() < kPacedCharacters)
            std::this_thread::yield();
        // Free: the ring may overflow and drop its oldest.
        for (int c = kPacedCharacters + 1; c <= kPacedCharacters + kFreeCharacters; ++c)
            keyboard->CharEvent(char16_t(c));
        frontEndDone = true;
    });

    TransitionCheck key, touchSlot;
    std::vector<int> characters;
    std::vector<std::string> events;
    auto readCharacters = [&] {
        for (uint16_t c; (c = qorKeyboardGetChar()) != 0xFFFF;) {
            characters.push_back(c);
            ++charactersRead;
        }
    };
    while (!frontEndDone.load()) {
        qorKeyboardUpdate();
        qorPointerUpdate();
        key.see(qorKeyboardGetState(23));
        touchSlot.see(qorPointerGetTouchState(1));
        qorPointerGetX();
        readCharacters();
        for (std::string &e : env.events())
            events.push_back(std::move(e));
    }
    frontEnd.join();
    turning = false;
    panel.join();
    qorKeyboardUpdate();
    qorPointerUpdate();
    key.see(qorKeyboardGetState(23));
    touchSlot.see(qorPointerGetTouchState(1));
    readCharacters();
    for (std::string &e : env.events())
        events.push_back(std::move(e));

    EXPECT_EQ(key.violations, 0);
    EXPECT_EQ(touchSlot.violations, 0);
    // At least the final update finds the last round's press.
    EXPECT_GT(key.pressesSeen, 0);
    EXPECT_GT(touchSlot.pressesSeen, 0);
    // Key events: exactly one press and one release per round, alternating.
    std::vector<std::string> keyEvents, touchEvents;
    for (const std::string &e : events) {
        if (e.rfind("K 23 ", 0) == 0)
            keyEvents.push_back(e);
        else if (e.rfind("T 1 ", 0) == 0)
            touchEvents.push_back(e.substr(0, 5));
    }
    ASSERT_EQ(keyEvents.size(), size_t(2 * kPresses));
    ASSERT_EQ(touchEvents.size(), size_t(2 * kPresses));
    for (size_t i = 0; i < keyEvents.size(); ++i) {
        ASSERT_EQ(keyEvents[i], i % 2 == 0 ? "K 23 1" : "K 23 0") << i;
        ASSERT_EQ(touchEvents[i], i % 2 == 0 ? "T 1 1" : "T 1 0") << i;
    }
    // Characters: the paced ones all, in order; then increasing, ending with the last one typed.
    ASSERT_GE(characters.size(), size_t(kPacedCharacters));
    for (int i = 0; i < kPacedCharacters; ++i)
        ASSERT_EQ(characters[i], i + 1) << i;
    for (size_t i = 1; i < characters.size(); ++i)
        ASSERT_LT(characters[i - 1], characters[i]) << i;
    EXPECT_EQ(characters.back(), kPacedCharacters + kFreeCharacters);
}

} // namespace
