// The keyboard device (device 13): key states the application polls, key and character events it registers
// for, a 16-character input buffer, printable key names and eleven abstract keys that settings map onto real keys.
// The front end delivers finished key codes and characters (bridge/input_classes: qorKeyboardNativeInterface);
// its keyboard object (IFrontEndKeyboard) shows and hides the on-screen keyboard as character input turns on and
// off.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "qor/input.h"
#include "win8/input/keyboard_keys.h"

constexpr int32_t kKeyboardAbstractPairs = 16;
constexpr int32_t kKeyboardRingSize = 16;
constexpr int32_t kKeyboardCharNone = 0xFFFF;
constexpr int32_t kKeyboardLastAnyKey = 199;

struct KeyboardAbstractPair {
    std::atomic<int32_t> abstractCode; // 200-210; a pair with both fields 0 is free
    std::atomic<int32_t> realKey;
};

// The module's state (block 5). Front-end threads write the live states and read the pairs and the
// character-input flag while application threads read and update: every field is atomic, except the character
// ring, whose read index and count move on both sides and are guarded by the ring's own mutex (keyboard_device.cpp).
struct KeyboardState {
    std::atomic<uint32_t> overridesPresent; // bit 0 keypad, bit 1 alpha keys, bit 2 direction keys: the setting exists
    std::atomic<uint32_t> overrideValues;   // the same bits: its value is non-zero
    std::array<std::atomic<uint8_t>, kKeyCount> live;     // written by key events
    std::array<std::atomic<uint8_t>, kKeyCount> reported; // copied from live by qorKeyboardUpdate
    std::array<KeyboardAbstractPair, kKeyboardAbstractPairs> pairs;
    std::array<uint16_t, kKeyboardRingSize> ring; // ring mutex
    uint8_t ringRead;                             // ring mutex; 0-15
    uint8_t ringCount;                            // ring mutex; 0-16
    std::atomic<uint8_t> directionRotation;       // KeyDpadRotWithSur
    std::atomic<uint8_t> charInputEnabled;        // property 4
};

// Read-only view for tests.
const KeyboardState &keyboardState();

// The module's start and stop (the module table's record kKeyboardModule).
int32_t keyboardStart();
void keyboardStop();

// Builds the abstract-key table from the KeyAbs... settings (the start does this).
void keyboardLoadAbstractKeys();
// The real key of the first pair of the abstract code, 0 when none.
int32_t keyboardAbstractKeyLookup(int32_t abstractCode);

// A key from the front end (pressed or released); dropped while the module is down or outside 1-213.
void keyboardKeyEvent(int32_t key, bool pressed);
// A character from the front end; dropped when it is 0xFFFF or while character input is off.
void keyboardCharEvent(uint16_t character);
// After a resume: with release set every held key (0-199) is let go through the key event; then both state
// arrays and the ring are cleared. Module down: error 5.
void keyboardReset(bool release);

extern "C" {
int32_t qorKeyboardAnyKey();                                                     // 500
void qorKeyboardClearState();                                                    // 501
uint16_t qorKeyboardGetChar();                                                   // 502
int32_t qorKeyboardGetDisplayName(char *buffer, int32_t key, uint8_t terminate); // 503
int32_t qorKeyboardGetInt(int32_t property);                                     // 506
int32_t qorKeyboardGetState(int32_t key);                                        // 507
int32_t qorKeyboardSetInt(int32_t property, int32_t value);                      // 509
int32_t qorKeyboardUpdate();                                                     // 511
}
