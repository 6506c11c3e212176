// The typed readers of the settings list: defaults from the rows, presence, sections and series names.
#include "core/config/config_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config/config_store.h"
#include "support/config_fakes.h"

namespace {

namespace setting = qor::setting;

// One row for configSeriesKey: a pattern, what to put into it, the room available and the expected
// outcome.
struct SeriesKeyCase {
    const char *pattern;
    int32_t n;
    const char *word; // used in place of n when set
    // Counts the terminating NUL: "MemSize3" has 8 characters, so it fits in 9 bytes but not in 8.
    size_t capacity;
    bool fits;
    // The expected content of the buffer, which is an empty string when the key does not fit.
    const char *key;
};

class SeriesKeyTable : public ::testing::TestWithParam<SeriesKeyCase> {};

TEST_P(SeriesKeyTable, PutsTheNumberOrWordInPlace) {
    const SeriesKeyCase &c = GetParam();
    char out[64];
    // With no NUL left in the buffer, the string comparison below holds only if configSeriesKey
    // terminates its output itself, on failure too.
    std::memset(out, 'x', sizeof out);
    // A row with a capacity above 64 would let the call write past the end of out, so such a row
    // stops here.
    ASSERT_LE(c.capacity, sizeof out);
    // The type of the second argument picks the overload: a word fills %s and a number fills %d.
    const bool fits = c.word != nullptr ? configSeriesKey(c.pattern, c.word, out, c.capacity)
                                        : configSeriesKey(c.pattern, c.n, out, c.capacity);
    EXPECT_EQ(fits, c.fits) << c.pattern;
    EXPECT_STREQ(out, c.key) << c.pattern;
}

// The rows with little room sit at the limit: "MemSize10" needs 10 bytes and fails with 9, and
// "DisableSocket" needs 14 and fails with 13. A number leaves %s untouched, only the first %d is
// replaced, and a pattern without a placeholder is copied as it is.
INSTANTIATE_TEST_SUITE_P(Patterns, SeriesKeyTable,
                         ::testing::Values(SeriesKeyCase{"MemSize%d", 3, nullptr, 64, true, "MemSize3"},
                                           SeriesKeyCase{"FileExtraDrive%dID", 12, nullptr, 64, true,
                                                         "FileExtraDrive12ID"},
                                           SeriesKeyCase{"MemSize%d", -7, nullptr, 64, true, "MemSize-7"},
                                           SeriesKeyCase{"MemSize%d", 3, nullptr, 9, true, "MemSize3"},
                                           SeriesKeyCase{"MemSize%d", 3, nullptr, 8, false, ""},
                                           SeriesKeyCase{"MemSize%d", 10, nullptr, 9, false, ""},
                                           SeriesKeyCase{"Disable%s", 0, "Socket", 64, true, "DisableSocket"},
                                           SeriesKeyCase{"Disable%s", 0, "Socket", 13, false, ""},
                                           SeriesKeyCase{"Disable%s", 5, nullptr, 64, true, "Disable%s"},
                                           SeriesKeyCase{"A%dB%d", 1, nullptr, 64, true, "A1B%d"},
                                           SeriesKeyCase{"Plain", 4, nullptr, 64, true, "Plain"}));

TEST(ConfigSeriesKeyOf, BuildsTheModuleSwitchNamesAtCompileTime) {
    // constexpr makes the compiler build the name, so a change that stops configSeriesKeyOf from
    // being a constant expression breaks the build here. The template argument sizes the text, and
    // 32 leaves ample room for the 14 bytes of "DisableSocket".
    constexpr auto socket = configSeriesKeyOf<32>(setting::ModuleSwitch.pattern, "Socket");
    constexpr auto gl = configSeriesKeyOf<32>(setting::ModuleSwitch.pattern, "GL");
    EXPECT_STREQ(socket.text, "DisableSocket");
    EXPECT_STREQ(gl.text, "DisableGL");
    EXPECT_STREQ(configSeriesKeyOf<8>("%s", "abc").text, "abc");
}

// Each test starts with an empty store, so a setting shows its row's default until the test calls
// set().
class ConfigSettings : public ::testing::Test {
protected:
    void SetUp() override {
        configTestHeap();
        ASSERT_EQ(configModuleStart(), 0);
    }
    void TearDown() override { configModuleStop(); }
    static void set(const char *section, const char *key, const char *value) {
        // The final true allows overwriting. Tests rely on it to give one setting several values
        // in turn.
        configSetValue(section, key, value, true);
    }
};

TEST_F(ConfigSettings, AnIntegerReadsItsValueElseTheRowsDefault) {
    EXPECT_EQ(configRead(setting::SoundVolDefault), 256);
    EXPECT_EQ(configRead(setting::MemRequiredToRunApp), 0x10000);
    EXPECT_EQ(configRead(setting::SysErrorDontStop), -1);
    set("QOR", "SoundVolDefault", "100");
    EXPECT_EQ(configRead(setting::SoundVolDefault), 100);
    set("qor", "soundvoldefault", "0x20");
    // Names ignore case, so this replaced the "100" stored above, and 0x20 reads as 32.
    EXPECT_EQ(configRead(setting::SoundVolDefault), 32);
    set("QOR", "SoundVolDefault", "loud");
    // Text that is not a number gives the row's default of 256, not the last good value of 32.
    EXPECT_EQ(configRead(setting::SoundVolDefault), 256);
}

TEST_F(ConfigSettings, ABooleanIsTheLowByteElseTheRowsDefault) {
    EXPECT_TRUE(configRead(setting::KeyCharDisable));
    EXPECT_FALSE(configRead(setting::SoundStereo));
    EXPECT_TRUE(configRead(setting::WinMobAudioSupportMP3));
    EXPECT_FALSE(configRead(setting::WinMobAudioSupportQCP));
    set("QOR", "KeyCharDisable", "256");
    // The row's default is true, but 256 has a low byte of 0. A stored number is cut to that byte
    // before it is tested, so it does not count as true merely for being nonzero.
    EXPECT_FALSE(configRead(setting::KeyCharDisable));
    set("QOR", "SoundStereo", "on");
    EXPECT_TRUE(configRead(setting::SoundStereo));
}

TEST_F(ConfigSettings, ATextReadsItsValueElseTheRowsDefault) {
    // Needs no initial value, because configRead fills it with the row's default when the setting
    // is absent.
    char out[kConfigStringSize];
    configRead(setting::DispFixRot, out);
    EXPECT_STREQ(out, "Free");
    set("QOR", "DispFixRot", "FixedPortrait");
    configRead(setting::DispFixRot, out);
    EXPECT_STREQ(out, "FixedPortrait");
    configRead(setting::SplashScreenAlignmentVer, out);
    EXPECT_STREQ(out, "Middle");
}

TEST_F(ConfigSettings, FindSaysWhetherTheSettingIsThereAndKeepsOutWhenNot) {
    int32_t value = -42;
    EXPECT_FALSE(configFind(setting::SoundFadingDuration, &value));
    EXPECT_EQ(value, -42);
    set("QOR", "SoundFadingDuration", "noise");
    // An integer that cannot be parsed counts as not found, although the key is in the store.
    EXPECT_FALSE(configFind(setting::SoundFadingDuration, &value));
    EXPECT_EQ(value, -42);
    set("QOR", "SoundFadingDuration", "0");
    // This is what configFind adds over configRead: a stored 0 is reported as found, so a caller
    // can tell it from an absent setting.
    EXPECT_TRUE(configFind(setting::SoundFadingDuration, &value));
    EXPECT_EQ(value, 0);

    char text[kConfigStringSize] = "kept";
    EXPECT_FALSE(configFind(setting::GameExecutable, text));
    EXPECT_STREQ(text, "kept");
    set("QOR", "GameExecutable", "game");
    EXPECT_TRUE(configFind(setting::GameExecutable, text));
    EXPECT_STREQ(text, "game");
}

TEST_F(ConfigSettings, ASettingIsReadFromItsRowsSectionOnly) {
    int32_t value = 0;
    set("QOR", "DXFeatureLevel", "93");
    // The row places this setting in "GL", so the 93 stored under "QOR" is not considered, not
    // even as a fallback.
    EXPECT_FALSE(configFind(setting::DXFeatureLevel, &value));
    set("GL", "DXFeatureLevel", "100");
    EXPECT_TRUE(configFind(setting::DXFeatureLevel, &value));
    EXPECT_EQ(value, 100);
    char text[kConfigStringSize] = "";
    set("QOR", "Win8BillingSimulateModeConfig", "wrong");
    // The same rule for a text whose row names the "InAppBilling" section.
    EXPECT_FALSE(configFind(setting::Win8BillingSimulateModeConfig, text));
    set("InAppBilling", "Win8BillingSimulateModeConfig", "sim.xml");
    EXPECT_TRUE(configFind(setting::Win8BillingSimulateModeConfig, text));
    EXPECT_STREQ(text, "sim.xml");
}

TEST_F(ConfigSettings, ASeriesMemberIsFoundByItsNumber) {
    char text[kConfigStringSize] = "";
    EXPECT_FALSE(configFindInSeries(setting::FileExtraDriveId, 1, text));
    set("QOR", "FileExtraDrive1ID", "sd://");
    set("QOR", "FileExtraDrive0Prefix", "/mnt");
    // The number goes into the middle of the name: member 1 of this series is the key
    // "FileExtraDrive1ID".
    EXPECT_TRUE(configFindInSeries(setting::FileExtraDriveId, 1, text));
    EXPECT_STREQ(text, "sd://");
    // Drive 0 has a prefix but no ID. The suffix is part of the key, so one series does not see
    // the members of another that shares its number.
    EXPECT_FALSE(configFindInSeries(setting::FileExtraDriveId, 0, text));
    EXPECT_TRUE(configFindInSeries(setting::FileExtraDrivePrefix, 0, text));
    EXPECT_STREQ(text, "/mnt");
    set("QOR", "SimulGles2Lib3", "libextra.dll");
    EXPECT_TRUE(configFindInSeries(setting::SimulGles2Lib, 3, text));
    EXPECT_STREQ(text, "libextra.dll");
    // Number 3 was stored for the SimulGles2Lib series alone, and the two library series have
    // separate keys.
    EXPECT_FALSE(configFindInSeries(setting::SimulGles1Lib, 3, text));
}

} // namespace
