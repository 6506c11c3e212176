// The keyboard's key codes by name: the display name of every code 0-213 (what qorKeyboardGetDisplayName shows)
// and the setting names that the key-name parser accepts for the abstract-key settings.
#pragma once

#include <cstdint>

constexpr int32_t kKeyCount = 214; // codes 0-213
constexpr int32_t kKeyFirstAbstract = 200;
constexpr int32_t kKeyLastAbstract = 210;
constexpr const char *kKeyNoName = "###";

// The display name of a real code; "###" for codes without one and outside 0-213. The abstract codes 200-210
// have none of their own (they show their first mapped real key's, which the keyboard device looks up).
const char *keyboardKeyDisplayName(int32_t code);
// The code's own setting name (the one the parser matches exactly), or null. Single letters are given in capitals
// (the parser accepts either case); F, NumPad and Button keys in their one-digit form.
const char *keyboardKeySettingName(int32_t code);
// The key code a setting names, 0 when it names none. Exact, case-sensitive names of the code list; the F, NumPad
// and Button names also with a leading zero ("F01", "NumPad07", "Button08"); a single digit or letter of either
// case; "Alt", "Period", "Comma" and "Minus" last.
int32_t keyboardParseKeyName(const char *name);
