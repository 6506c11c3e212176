/*
 * Exercises the public calls that read a setting as an integer or a string, by name or by hash,
 * with the module framework and per-thread error recording running for real. The fixture starts
 * the configuration module from an injected table, attaches the test thread and stores a few
 * settings. Each test then calls an entry, checks its result and output, and usually takes the
 * recorded error, which also clears it for the next call. Other tests stop the module, or add a
 * second one that a setting keeps down.
 */
#include "core/config/config_entries.h"

#include <gtest/gtest.h>

#include <string>

#include "core/api/api_errors.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_read.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "support/config_fakes.h"

namespace {

// Stands in for the front end's start function, so that the device core has one to call; 0 reports
// success.
int32_t frontEndStarted() { return 0; }

// The configuration module run by the module framework on a device core whose front end is present, with
// the test thread recording errors like an application thread.
class ConfigEntries : public ::testing::Test {
protected:
    // The order matters: the heap comes before the module that stores into it, the table before
    // the start that reads it, and the thread is attached before error recording is resumed.
    void SetUp() override {
        configTestHeap();
        deviceCoreSetFrontEndStart(&frontEndStarted);
        deviceModulesInjectTable(kRows, 1);
        ASSERT_EQ(deviceModulesStart(kModuleConfig), 0);
        ASSERT_TRUE(deviceModuleIsUp(kModuleConfig));
        ASSERT_NE(deviceThreadAttach(), nullptr);
        errorRecordingResume();
        configSetValue("QOR", "Switch", "on", true);
        configSetValue("QOR", "Hex", "0x10", true);
        configSetValue("QOR", "Word", "abc", true);
        // The 300 characters are more than a string read may return, which
        // GetStringCopiesAtMost255Characters relies on.
        configSetValue("Game", "Title", std::string(300, 't').c_str(), true);
    }
    // Undoes SetUp from the end backwards. The modules are stopped while the table with their stop
    // functions is still in place, and the mask of all bits also covers the socket module that one
    // test starts. A test may already have stopped the configuration module itself.
    void TearDown() override {
        errorRecordingSuspend();
        deviceThreadDetach();
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
    }
    // The peek comes first because qorConfigGetError clears the slot it reads: the first call must
    // return the peeked code and the second 0. The copy still holds the severity, which that call
    // does not return.
    static DeviceErrorSlot takeError() {
        DeviceErrorSlot slot = errorPeek(kDeviceConfig);
        EXPECT_EQ(qorConfigGetError(), slot.code);
        EXPECT_EQ(qorConfigGetError(), 0);
        return slot;
    }
    static constexpr DeviceModule kRows[] = {
        {kModuleConfig, "DisableConfig", &configModuleStart, &configModuleStop, true},
    };
};

struct IntCase {
    const char *section;
    const char *key;
    bool nullOut;
    int32_t result;
    int32_t value; // when result is 0
    int32_t code;
    int32_t severity;
};

class ConfigGetIntTable : public ConfigEntries, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ConfigGetIntTable, ByNameAndByHash) {
    const IntCase &c = GetParam();
    // Both ways of asking must give the same result and error. Rows with a null name run only by
    // name, as there is nothing to hash.
    for (bool byHash : {false, true}) {
        if (byHash && (c.section == nullptr || c.key == nullptr))
            continue;
        // -99 is no expected value in the table, so finding it afterwards shows that a failed call
        // left the output alone.
        int32_t value = -99;
        int32_t *out = c.nullOut ? nullptr : &value;
        int32_t result = byHash ? qorConfigGetIntByHash(configSettingHash(c.section, c.key), out)
                                : qorConfigGetInt(c.section, c.key, out);
        EXPECT_EQ(result, c.result) << byHash;
        EXPECT_EQ(value, c.result == 0 ? c.value : -99) << byHash;
        DeviceErrorSlot error = takeError();
        EXPECT_EQ(error.code, c.code) << byHash;
        if (c.code != 0) {
            EXPECT_EQ(error.severity, c.severity) << byHash;
        }
    }
}

// "on" reads as 1 and 0x10 as 16. The failures differ by code: 6 for a value that is no number, 4
// for a missing setting, 1 for a null argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigGetIntTable,
    ::testing::Values(IntCase{"QOR", "Switch", false, 0, 1, 0, 0}, IntCase{"qor", "HEX", false, 0, 16, 0, 0},
                      IntCase{"QOR", "Word", false, 1, 0, 6, 2}, IntCase{"QOR", "Missing", false, 1, 0, 4, 0},
                      IntCase{"QOR", "Switch", true, 1, 0, 1, 1}, IntCase{nullptr, "Switch", false, 1, 0, 1, 1},
                      IntCase{"QOR", nullptr, false, 1, 0, 1, 1}));

TEST_F(ConfigEntries, GetStringCopiesAtMost255Characters) {
    // The four bytes past the documented size are a guard. The 300-character title must be cut to
    // 255 characters plus the terminator, and the '#' right behind that must survive.
    char out[kConfigStringSize + 4];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(qorConfigGetString("Game", "Title", out), 0);
    EXPECT_EQ(std::string(out), std::string(255, 't'));
    EXPECT_EQ(out[kConfigStringSize], '#');
    EXPECT_EQ(takeError().code, 0);

    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(qorConfigGetStringByHash(configSettingHash("GAME", "title"), out), 0);
    EXPECT_EQ(std::string(out), std::string(255, 't'));
}

TEST_F(ConfigEntries, GetStringErrors) {
    char out[kConfigStringSize] = "unchanged";
    struct Case {
        const char *section;
        const char *key;
        char *buffer;
        int32_t code;
        int32_t severity;
    };
    // A null argument has severity 2 here, while the integer entry reports the same code 1 with
    // severity 1. A missing setting is code 4 with severity 0 in both.
    const Case cases[] = {
        {"QOR", "Missing", out, 4, 0},
        {nullptr, "Switch", out, 1, 2},
        {"QOR", nullptr, out, 1, 2},
        {"QOR", "Switch", nullptr, 1, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qorConfigGetString(c.section, c.key, c.buffer), 1);
        DeviceErrorSlot error = takeError();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.severity, c.severity);
    }
    // No failing call may touch the buffer, not even to write an empty string.
    EXPECT_STREQ(out, "unchanged");
}

TEST_F(ConfigEntries, GetStringByHashRefusesNullBuffer) {
    EXPECT_EQ(qorConfigGetStringByHash(configSettingHash("QOR", "Switch"), nullptr), 1);
    DeviceErrorSlot error = takeError();
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.severity, 2);
    char out[kConfigStringSize];
    EXPECT_EQ(qorConfigGetStringByHash(configSettingHash("QOR", "Missing"), out), 1);
    EXPECT_EQ(takeError().code, 4);
}

TEST_F(ConfigEntries, ModuleDownReturnsOneWithoutError) {
    deviceModulesStop(kModuleConfig);
    ASSERT_FALSE(deviceModuleIsUp(kModuleConfig));
    int32_t value = -99;
    char out[kConfigStringSize] = "unchanged";
    EXPECT_EQ(qorConfigGetInt("QOR", "Switch", &value), 1);
    EXPECT_EQ(qorConfigGetIntByHash(configSettingHash("QOR", "Switch"), &value), 1);
    EXPECT_EQ(qorConfigGetString("QOR", "Switch", out), 1);
    EXPECT_EQ(qorConfigGetStringByHash(configSettingHash("QOR", "Switch"), out), 1);
    // Even null arguments: a module that is down checks nothing.
    EXPECT_EQ(qorConfigGetInt(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(qorConfigGetStringByHash(0, nullptr), 1);
    EXPECT_EQ(value, -99);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(takeError().code, 0);
    // With the module down the caller's own default comes back, so 7 here does not mean that a
    // setting was found.
    EXPECT_EQ(configGetIntDefault("Switch", 7), 7);
}

TEST_F(ConfigEntries, SwitchSettingsKeepModulesDown) {
    // While the configuration runs, the framework reads Disable... switches from it.
    static int starts = 0;
    // A lambda converts to a plain function pointer only if it captures nothing; starts is static,
    // so the socket row can still count its calls.
    static constexpr DeviceModule rows[] = {
        {kModuleConfig, "DisableConfig", &configModuleStart, &configModuleStop, true},
        {kModuleSocket, "DisableSocket", [] { return ++starts, 0; }, [] {}, false},
    };
    deviceModulesInjectTable(rows, 2);
    configSetValue("QOR", "DisableSocket", "true", true);
    // A module kept down by its switch is not a failure: the start returns 0, and only the module
    // state and the counter tell the two outcomes apart.
    EXPECT_EQ(deviceModulesStart(kModuleSocket), 0);
    EXPECT_FALSE(deviceModuleIsUp(kModuleSocket));
    EXPECT_EQ(starts, 0);
    // The switch is read again at each start, so changing the value to 0 is enough to let the next
    // start bring the module up.
    configSetValue("QOR", "DisableSocket", "0", true);
    EXPECT_EQ(deviceModulesStart(kModuleSocket), 0);
    EXPECT_TRUE(deviceModuleIsUp(kModuleSocket));
    EXPECT_EQ(starts, 1);
}

} // namespace
