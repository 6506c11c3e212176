/*
 * Checks how stored setting texts turn into integers, booleans and strings, first with
 * configParseInt alone and then through the readers that look a key up in the module's store. The
 * readers come in two styles: the Default ones return a fallback, while the others return 0 on
 * success or 1 on failure and leave the output as it was when a setting is missing. The fixture
 * fills the shared store before a test and stops the module afterwards, because settings left in a
 * running store would reach the next test.
 */
#include "core/config/config_read.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config/config_store.h"
#include "support/config_fakes.h"

namespace {

struct ParseIntCase {
    const char *text;
    bool parses;
    int32_t value;
};

class ParseIntTable : public ::testing::TestWithParam<ParseIntCase> {};

TEST_P(ParseIntTable, Reads) {
    const ParseIntCase &c = GetParam();
    // No row expects -777, so a failed parse that still wrote its output would show up.
    int32_t out = -777;
    EXPECT_EQ(configParseInt(c.text, &out), c.parses) << c.text;
    EXPECT_EQ(out, c.parses ? c.value : -777) << c.text;
}

// Words match by prefix and in either case, so "onion" reads as "on", but "o" is too short to
// match. Numbers take their base from the prefix: "0x10" is 16 and "010" is octal 8. Trailing text
// is ignored once a digit was read, and 4294967295 keeps its 32 bits and comes out as -1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIntTable,
    ::testing::Values(ParseIntCase{"on", true, 1}, ParseIntCase{"ON", true, 1}, ParseIntCase{"  True", true, 1},
                      ParseIntCase{"onion", true, 1}, ParseIntCase{"off", true, 0}, ParseIntCase{"FALSE", true, 0},
                      ParseIntCase{"0x10", true, 16}, ParseIntCase{"010", true, 8}, ParseIntCase{"42", true, 42},
                      ParseIntCase{" -5", true, -5}, ParseIntCase{"+7", true, 7}, ParseIntCase{"12abc", true, 12},
                      ParseIntCase{"4294967295", true, -1}, ParseIntCase{"abc", false, 0}, ParseIntCase{"", false, 0},
                      ParseIntCase{"-", false, 0}, ParseIntCase{"yes", false, 0}, ParseIntCase{"o", false, 0}));

TEST(ConfigParseInt, NullArgumentsFail) {
    int32_t out = 3;
    EXPECT_FALSE(configParseInt(nullptr, &out));
    EXPECT_FALSE(configParseInt("1", nullptr));
    EXPECT_EQ(out, 3);
}

class ConfigReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // The heap has to come first: without it configModuleStart still returns 0 but there is no
        // store, so the assertion below would not notice.
        configTestHeap();
        ASSERT_EQ(configModuleStart(), 0);
        configSetValue("QOR", "Number", "0x10", true);
        configSetValue("QOR", "Switch", "on", true);
        configSetValue("QOR", "Word", "abc", true);
        configSetValue("QOR", "Wide", "256", true);
        configSetValue("QOR", "Odd", "257", true);
        configSetValue("CORE", "OnlyCore", "12", true);
        configSetValue("CORE", "Both", "2", true);
        configSetValue("QOR", "Both", "1", true);
        configSetValue("GL", "Level", "93", true);
    }
    void TearDown() override { configModuleStop(); }
};

TEST_F(ConfigReaders, IntDefaultReadsOrFallsBack) {
    EXPECT_EQ(configGetIntDefault("Number", 5), 16);
    EXPECT_EQ(configGetIntDefault("number", 5), 16);
    EXPECT_EQ(configGetIntDefault("Switch", 5), 1);
    EXPECT_EQ(configGetIntDefault("Word", 5), 5);
    EXPECT_EQ(configGetIntDefault("Missing", 5), 5);
    EXPECT_EQ(configGetIntDefault("GL", "Level", 0), 93);
    // Without a section the reader looks in "QOR". "Level" was stored under "GL" alone, so the
    // default comes back.
    EXPECT_EQ(configGetIntDefault("Level", -1), -1);
}

TEST_F(ConfigReaders, BoolIsTheLowByte) {
    EXPECT_TRUE(configGetBoolDefault("Switch", false));
    // 256 is 0x100, whose low byte is 0, so the result is false although the default is true. 257
    // is 0x101 and gives true.
    EXPECT_FALSE(configGetBoolDefault("Wide", true));
    EXPECT_TRUE(configGetBoolDefault("Odd", false));
    EXPECT_TRUE(configGetBoolDefault("Word", true));
    EXPECT_FALSE(configGetBoolDefault("Word", false));
    EXPECT_TRUE(configGetBoolDefault("Missing", true));
}

TEST_F(ConfigReaders, IntReportsFailureAndKeepsOut) {
    int32_t out = 99;
    // A value that is present but not a number fails with the same 1 as a missing key.
    EXPECT_EQ(configGetInt("Word", &out), 1);
    EXPECT_EQ(configGetInt("Missing", &out), 1);
    EXPECT_EQ(out, 99);
    EXPECT_EQ(configGetInt("Number", &out), 0);
    EXPECT_EQ(out, 16);
    EXPECT_EQ(configGetInt(nullptr, "Number", &out), 1);
    EXPECT_EQ(configGetInt("Number", nullptr), 1);
}

TEST_F(ConfigReaders, StringCopiesAtMost255Characters) {
    std::string longValue(300, 'v');
    configSetValue("QOR", "Long", longValue.c_str(), true);
    // The 8 spare bytes hold '#', so a terminator or character written past kConfigStringSize
    // would be seen at out[kConfigStringSize].
    char out[kConfigStringSize + 8];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(configGetString("Long", out), 0);
    EXPECT_EQ(std::string(out), longValue.substr(0, kConfigStringSize - 1));
    EXPECT_EQ(out[kConfigStringSize], '#');
    EXPECT_EQ(configGetString("Missing", out), 1);
    EXPECT_EQ(configGetString("Word", nullptr), 1);
}

TEST_F(ConfigReaders, IntReadsOnlyTheFirst127Characters) {
    // A value set directly can be longer than any file value; the integer read stops at 127 characters.
    std::string digits(127, '0');
    // The 7 is character 128. Reading the whole text would give 7, while the cut text is all zeros
    // and gives 0; out starts at -1 to prove that the 0 was written.
    digits += "7";
    configSetValue("QOR", "Padded", digits.c_str(), true);
    int32_t out = -1;
    EXPECT_EQ(configGetInt("Padded", &out), 0);
    EXPECT_EQ(out, 0);
}

TEST_F(ConfigReaders, FirstOfTriesSectionsInOrder) {
    int32_t value = -1;
    EXPECT_EQ(configGetIntFirstOf("QOR", "CORE", "OnlyCore", &value), 0);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(configGetIntFirstOf("QOR", "CORE", "Both", &value), 0);
    // "Both" is 1 in QOR and 2 in CORE; the section named first wins.
    EXPECT_EQ(value, 1);
    value = -1;
    EXPECT_EQ(configGetIntFirstOf("QOR", "CORE", "Missing", &value), 1);
    EXPECT_EQ(value, -1);
    char text[kConfigStringSize] = "unchanged";
    EXPECT_EQ(configGetStringFirstOf("QOR", "CORE", "OnlyCore", text), 0);
    EXPECT_STREQ(text, "12");
    EXPECT_EQ(configGetStringFirstOf("QOR", "CORE", "Missing", text), 1);
    EXPECT_STREQ(text, "12");
}

TEST(ConfigReadersDown, EveryReaderYieldsItsDefaultWhileTheModuleIsDown) {
    configTestHeap();
    ASSERT_EQ(configModuleStart(), 0);
    configSetValue("QOR", "Number", "7", true);
    configModuleStop();
    int32_t value = -1;
    char text[kConfigStringSize] = "unchanged";
    EXPECT_EQ(configGetIntDefault("Number", 3), 3);
    EXPECT_TRUE(configGetBoolDefault("Number", true));
    EXPECT_EQ(configGetInt("Number", &value), 1);
    EXPECT_EQ(configGetString("Number", text), 1);
    EXPECT_EQ(configGetIntFirstOf("QOR", "CORE", "Number", &value), 1);
    EXPECT_EQ(value, -1);
    EXPECT_STREQ(text, "unchanged");
    // A new run starts empty.
    ASSERT_EQ(configModuleStart(), 0);
    // Stopping dropped the stored "7", so the restarted module falls back to 3.
    EXPECT_EQ(configGetIntDefault("Number", 3), 3);
    configModuleStop();
}

} // namespace
