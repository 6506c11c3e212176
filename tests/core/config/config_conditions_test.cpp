/*
 * Checks how one condition line is judged true or false against a configuration store and a set of
 * device facts. SetUp prepares the store, holds() passes on the text that follows the opening
 * brace, and each case compares the answer. The OS name, device class and identifier are read from
 * the store, while the version and the surface size come from the fake facts. One table covers the
 * grammar and another the surface bands; the single tests change the store or the facts first and
 * then call holds().
 */
#include "core/config/config_conditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/config_fakes.h"

namespace {

// The device every case runs against unless it says otherwise: Windows 6.2 phone, identifier 1234
// ("Lumia920"), 800 x 480 surface; settings [QOR] Level = 5 and Name = Alpha.
class ConditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = configTestStore();
        // A fatal failure here keeps the test body from running, so no case goes on to use a null
        // store.
        ASSERT_NE(store, nullptr);
        set("QOR", "Level", "5");
        set("QOR", "Name", "Alpha");
        set("QOR", "Word", "many");
        // No text is parsed in these tests, so the fields that configParseText fills from its
        // arguments are written by hand. snprintf cuts to the field and always ends it with a zero
        // byte.
        std::snprintf(store->osName, sizeof store->osName, "%s", "Windows");
        std::snprintf(store->deviceClass, sizeof store->deviceClass, "%s", "Phone");
        store->deviceId = 1234;
    }
    void set(const char *section, const char *key, const char *value) {
        // The setting is filed under one hash of section and key together, so a condition has to
        // name both to reach it. The last argument lets a later call replace an earlier value.
        configStoreValue(store.get(), key, configSettingHash(section, key), value, true);
    }
    bool holds(const std::string &text) { return configConditionHolds(store.get(), text.c_str(), facts); }

    ConfigStorePtr store;
    FakeDeviceFacts facts;
};

struct ConditionCase {
    const char *text; // after the "{"
    bool expected;
};

// ConditionTest is a plain fixture, so the parameter comes in through WithParamInterface instead
// of TestWithParam, which would bring a second Test base.
class ConditionTable : public ConditionTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTable, Evaluates) { EXPECT_EQ(holds(GetParam().text), GetParam().expected) << GetParam().text; }

// Rows that look alike differ in one rule. Text after the value of a setting comparison is
// ignored, yet a blank after a CLASS value belongs to the value, so "CLASS = Phone }" fails. An
// absent setting makes the comparison false even with !=. Ordering operators need a number on both
// sides, so "Name < 5" is false. Identifiers may be written in hexadecimal: 0x4D2 is 1234.
const ConditionCase kConditions[] = {
    // End of a conditional block.
    {"}", true},
    {"  }", true},
    {"} trailing", true},
    // ANY, for every name.
    {"OS = ANY}", true},
    {"CLASS = any}", true},
    {"FOO = ANY}", true},
    {"OS = ANY }", false}, // the value is not trimmed at its end
    // CLASS.
    {"CLASS = Phone}", true},
    {"class = pHONE}", true},
    {"CLASS=Phone", true},
    {"CLASS = Tablet}", false},
    {"CLASS = Phone }", false},
    // OS name alone.
    {"OS = Windows}", true},
    {"OS = windows}", true},
    {"OS = Linux}", false},
    // OS with a version test against 6.2.
    {"OS = Windows >= 6.2}", true},
    {"OS = Windows>=6.2}", true},
    {"OS = Windows > 6.2}", false},
    {"OS = Windows > 6.1}", true},
    {"OS = Windows > 5.9}", true},
    {"OS = Windows == 6.2}", true},
    {"OS = Windows == 6.3}", false},
    {"OS = Windows <= 6.2}", true},
    {"OS = Windows <= 6.1}", false},
    {"OS = Windows < 6.3}", true},
    {"OS = Windows < 6.2}", false},
    {"OS = Windows < 7.0}", true},
    {"OS = Windows >= 7.0}", false},
    {"OS = Windows >= 6}", true},
    {"OS = Linux >= 6.2}", false},
    {"OS = Windows >= x}", false},
    {"OS = ThisNameIsFarLongerThanThirtyTwoCharacters >= 1.0}", false},
    // ID: ranges (unsigned, both ends included) and lists.
    {"ID = Windows 1000-2000}", true},
    {"ID = Windows 1234-1234}", true},
    {"ID = Windows 1234 - 1300}", true},
    {"ID = Windows 1235-2000}", false},
    {"ID = Windows 0-1233}", false},
    {"ID = Linux 1000-2000}", false},
    {"ID = Windows 1, 1234, 5}", true},
    {"ID = Windows 1234}", true},
    {"ID = Windows 0x4D2}", true},
    {"ID = Windows 1, 2}", false},
    {"ID = Windows 7, \"lumia920\"}", true},
    {"ID = Windows \"Other\", \"Lumia920\"}", true},
    {"ID = Windows \"Other\"}", false},
    {"ID = Windows}", false},
    // Setting comparisons.
    {"[QOR] Level == 5}", true},
    {"[qor] level == 5}", true},
    {"[QOR]Level==5}", true},
    {"[QOR] Level == 5 trailing}", true},
    {"[QOR] Name == alpha}", true},
    {"[QOR] Name == \"Alpha\"}", true},
    {"[QOR] Name != alpha}", false},
    {"[QOR] Name != Beta}", true},
    {"[QOR] Level < 6}", true},
    {"[QOR] Level < 5}", false},
    {"[QOR] Level <= 5}", true},
    {"[QOR] Level > 4}", true},
    {"[QOR] Level > 5}", false},
    {"[QOR] Level >= 5}", true},
    {"[QOR] Level >= 0x6}", false},
    {"[QOR] Level = 5}", false},
    {"[QOR] Level <> 5}", false},
    {"[QOR] Level ! 5}", false},
    {"[QOR] Level < abc}", false},
    {"[QOR] Name < 5}", false},
    {"[QOR] Missing == 5}", false},
    {"[QOR] Missing != 5}", false},
    {"[Other] Level == 5}", false},
    {"[QOR] Level<5}", false},
    // Malformed lines.
    {"", false},
    {"garbage}", false},
    {"[QOR]}", false},
    {"= 5}", false},
    {"CLASS =}", false},
    {"CLASS}", false},
    {"[QOR] Level ==}", false},
};

INSTANTIATE_TEST_SUITE_P(Lines, ConditionTable, ::testing::ValuesIn(kConditions));

TEST_F(ConditionTest, SettingKeyOfMoreThan127CharactersIsFalse) {
    // Both keys go through the same set() call and differ only in length, so the pair fixes the
    // limit exactly: 127 characters still match, 128 do not.
    std::string key(128, 'k');
    set("QOR", key.c_str(), "5");
    EXPECT_FALSE(holds("[QOR] " + key + " == 5}"));
    std::string shorter(127, 'k');
    set("QOR", shorter.c_str(), "5");
    EXPECT_TRUE(holds("[QOR] " + shorter + " == 5}"));
}

TEST_F(ConditionTest, RangeComparesIdentifierUnsigned) {
    store->deviceId = -2; // 0xFFFFFFFE
    // As an unsigned number -2 is 4294967294, which lies inside this range but far above 100. In a
    // list the same identifier still matches when it is written as -2.
    EXPECT_TRUE(holds("ID = Windows 4294967290-4294967295}"));
    EXPECT_FALSE(holds("ID = Windows 0-100}"));
    EXPECT_TRUE(holds("ID = Windows -2}"));
}

TEST_F(ConditionTest, VersionComparesMajorBeforeMinor) {
    // The major number sits in the upper 16 bits and the minor in the lower 16. Version 10.0 must
    // beat 6.9 although its minor number is smaller.
    facts.version = (10 << 16) | 0;
    EXPECT_TRUE(holds("OS = Windows > 6.9}"));
    EXPECT_FALSE(holds("OS = Windows < 6.9}"));
    // The minor part is a whole number and not a decimal fraction: 6.10 packs to 393226 and 6.9 to
    // 393225, so 6.10 is the newer one.
    facts.version = (6 << 16) | 10;
    EXPECT_TRUE(holds("OS = Windows > 6.9}"));
}

struct AreaCase {
    int32_t width;
    int32_t height;
    const char *className; // null: no class
};

class AreaTable : public ConditionTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(AreaTable, ClassMatchesOnlyItsBand) {
    const AreaCase &c = GetParam();
    facts.width = c.width;
    facts.height = c.height;
    // Each surface is tried against all six names under both keys, so a band that also matched its
    // neighbour would fail here, not only one that missed its own class.
    static const char *const kClasses[] = {"QCIF", "QVGA", "CIF", "VGA", "SVGA", "XGA"};
    for (const char *name : kClasses) {
        bool expected = c.className != nullptr && std::string(name) == c.className;
        EXPECT_EQ(holds(std::string("SCREENSIZE = ") + name + "}"), expected) << name;
        EXPECT_EQ(holds(std::string("DispAreaQ = ") + name + "}"), expected) << name;
    }
    if (c.className != nullptr) {
        std::string lower(c.className);
        // The shift by 'a' - 'A' is right only for capital letters, so a class name with a digit
        // or a lower-case letter would need another conversion.
        for (char &ch : lower)
            ch = static_cast<char>(ch - 'A' + 'a');
        EXPECT_TRUE(holds("screensize = " + lower + "}"));
    }
}

// The rows stand on both sides of the band limits, which are areas: 176 x 220 is 38720 and still
// QCIF, 38721 is QVGA. A height of 1 lets the width state the area directly. 65536 x 65536 is 2 to
// the power 32, which would wrap to 0 in 32 bits and pass for QCIF, so it has to match no class.
INSTANTIATE_TEST_SUITE_P(Boundaries, AreaTable,
                         ::testing::Values(AreaCase{0, 0, "QCIF"}, AreaCase{176, 220, "QCIF"},
                                           AreaCase{38721, 1, "QVGA"}, AreaCase{320, 240, "QVGA"},
                                           AreaCase{76801, 1, "CIF"}, AreaCase{146432, 1, "CIF"},
                                           AreaCase{146433, 1, "VGA"}, AreaCase{640, 480, "VGA"},
                                           AreaCase{307201, 1, "SVGA"}, AreaCase{1024, 768, "SVGA"},
                                           AreaCase{786433, 1, "XGA"}, AreaCase{1280, 1024, "XGA"},
                                           AreaCase{1310721, 1, nullptr}, AreaCase{65536, 65536, nullptr}));

} // namespace
