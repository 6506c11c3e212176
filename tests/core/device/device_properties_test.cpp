// Device properties against a scripted device object registered as the front end registers it.
#include "core/device/device_properties.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "bridge/shim_classes.h"
#include "core/api/api_errors.h"
#include "core/device/device_core.h"
#include "frontend/device.h"
#include "support/core_test_environment.h"

namespace {

// Registers a fresh device object for a test. env_ is declared before device_, so it is built
// first and destroyed last, after the object's pointer has gone.
class DeviceProperties : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = rt::ComPtr<frontend::Device>::attach(new frontend::Device());
        ASSERT_TRUE(qor_native::qorDeviceShim::registerObject(device_.get()));
    }
    // One test unregisters the object itself, so this call has to cope with nothing being
    // registered.
    void TearDown() override { qor_native::qorDeviceShim::unregisterObject(); }

    CoreTestEnvironment env_;
    rt::ComPtr<frontend::Device> device_;
};

// Works out the expected device id separately from the code under test. The sum wraps at 32 bits,
// and the cast keeps bytes above 127 positive. For "a" it gives 5381 * 33 + 97 = 177670.
uint32_t plainDjb2(const char *s) {
    uint32_t h = 5381;
    for (; *s; ++s)
        h = h * 33u + static_cast<uint8_t>(*s);
    return h;
}

TEST_F(DeviceProperties, IntegerTable) {
    device_->setIntProperty(QOR_DEVICE_INT_FRONT_END_12, 77);
    device_->setIntProperty(QOR_DEVICE_INT_OS_VERSION, (10 << 16) | 1);
    device_->setIntProperty(QOR_DEVICE_INT_FRONT_END_28, -1);
    device_->setIntProperty(QOR_DEVICE_INT_MEMORY_KB, 2048);
    // In bytes this is 3000000 * 1024 = 3072000000, more than an int32_t holds, so the byte
    // property must stop at INT32_MAX while the KB property returns the number as it is. The 2048
    // KB above fit, as 2097152 bytes.
    device_->setIntProperty(QOR_DEVICE_INT_FREE_MEMORY_KB, 3000000);
    device_->setStringProperty(QOR_DEVICE_STRING_ID, u"device-id");
    // The exit code property reads this field, whereas setting it writes exitCode, as a later test
    // shows.
    deviceCoreState().previousExitCode = 9;
    struct Case {
        int32_t property;
        int32_t value;
        int32_t error;
    };
    // Failing rows stand between good ones, so the table also shows that an error doesn't linger:
    // property 3 gives error 1 and the row after it gives 0.
    const Case cases[] = {
        {QOR_DEVICE_INT_OS, 28, 0},
        {QOR_DEVICE_INT_CLASS, 3020, 0},
        {3, -1, 1},
        {QOR_DEVICE_INT_APP_STATE, 0, 0},
        {QOR_DEVICE_INT_MEMORY, 2048 * 1024, 0},
        {QOR_DEVICE_INT_FREE_MEMORY, INT32_MAX, 0},
        {QOR_DEVICE_INT_ARCHITECTURE, 9, 0},
        {QOR_DEVICE_INT_VERSION, 0x42700, 0},
        {10, 100, 0},
        {QOR_DEVICE_INT_FRONT_END_12, 77, 0},
        {QOR_DEVICE_INT_OS_VERSION, (10 << 16) | 1, 0},
        {14, -1, 1},
        {QOR_DEVICE_INT_EXIT_CODE, 9, 0},
        {16, 1, 0},
        {QOR_DEVICE_INT_LOADER_VERSION, 0x70402, 0},
        {20, -1, 1},
        {22, 0, 0},
        {24, -1, 1},
        {QOR_DEVICE_INT_FRONT_END_28, 1, 0},
        {QOR_DEVICE_INT_MEMORY_KB, 2048, 0},
        {QOR_DEVICE_INT_FREE_MEMORY_KB, 3000000, 0},
        {31, -1, 1},
        {34, 1, 0},
        {99, -1, 1},
        {QOR_DEVICE_INT_ID, static_cast<int32_t>(plainDjb2("device-id")), 0},
    };
    // The application state row expects 0, so the state is set by hand just before the reads.
    deviceCoreState().applicationState.store(0);
    for (const Case &c : cases) {
        EXPECT_EQ(qorDeviceGetInt(c.property), c.value) << c.property;
        EXPECT_EQ(qorDeviceGetError(), c.error) << c.property;
    }
}

// Every integer row of the list answers, and every number without a row reads -1 with error 1, even while the
// front end's object answers every number.
TEST_F(DeviceProperties, EveryListedIntegerAnswersAndNoOther) {
    bool listed[64] = {};
// The list header expands these macros row by row, so including it here marks the ids it contains.
// An id must stay below 64, the size of the array.
#define QOR_DEVICE_INT(id, Name, source) listed[id] = true;
#define QOR_DEVICE_INT_UNNAMED(id, source) listed[id] = true;
#include "core/device/device_property_list.h"
    for (int32_t property = 0; property < 64; ++property) {
        // Numbers without a row get a value too; their -1 must therefore come from the missing row
        // and not from an object that has no answer.
        device_->setIntProperty(property, 5);
        device_->setStringProperty(property, u"de");
    }
    for (int32_t property = 0; property < 64; ++property) {
        const int32_t value = qorDeviceGetInt(property);
        const int32_t error = qorDeviceGetError();
        if (listed[property]) {
            // The values differ from row to row, so for listed numbers the test asks just that
            // they are not refused as a bad parameter.
            EXPECT_NE(error, kErrorBadParameter) << property;
        } else {
            EXPECT_EQ(value, -1) << property;
            EXPECT_EQ(error, kErrorBadParameter) << property;
        }
    }
}

// String rows answer as listed; a number without a row is the front end's text.
TEST_F(DeviceProperties, StringsWithoutARowAreTheFrontEnds) {
    bool listed[64] = {};
#define QOR_DEVICE_STRING(id, Name, source) listed[id] = true;
#define QOR_DEVICE_STRING_UNNAMED(id, source) listed[id] = true;
#include "core/device/device_property_list.h"
    for (int32_t property = 0; property < 64; ++property) {
        if (listed[property])
            continue;
        // The last letter depends on the number, so an answer for a neighbouring property is
        // noticed: 27 gives B and 28 gives C. The text goes in as UTF-16 and must come back as
        // plain char text.
        const std::u16string text = u"text " + std::u16string(1, char16_t(u'A' + property % 26));
        device_->setStringProperty(property, text);
        const std::string expected = "text " + std::string(1, char('A' + property % 26));
        EXPECT_EQ(qorDeviceGetString(property), expected) << property;
        EXPECT_EQ(qorDeviceGetError(), 0) << property;
    }
    device_->setStringProperty(QOR_DEVICE_STRING_VERSION, u"front end");
    EXPECT_STREQ(qorDeviceGetString(QOR_DEVICE_STRING_VERSION), "4.39.0")
        << "a fixed row is not asked of the front end";
}

TEST_F(DeviceProperties, StringTable) {
    device_->setStringProperty(QOR_DEVICE_STRING_OS, u"Windows");
    struct Case {
        int32_t property;
        const char *value;
        int32_t error;
    };
    // Three rows come back as empty text, and the error code is what tells them apart: 7 for
    // properties 3 and 26, 1 for property 5.
    const Case cases[] = {{QOR_DEVICE_STRING_OS, "Windows", 0},
                          {QOR_DEVICE_STRING_CLASS, "Windows Store", 0},
                          {3, "", 7},
                          {26, "", 7},
                          {QOR_DEVICE_STRING_ARCHITECTURE, "X86", 0},
                          {QOR_DEVICE_STRING_VERSION, "4.39.0", 0},
                          {QOR_DEVICE_STRING_PROCESSOR, "i386", 0},
                          {QOR_DEVICE_STRING_LOADER_VERSION, "7.4.2 [409586]", 0},
                          {5, "", 1}};
    for (const Case &c : cases) {
        EXPECT_STREQ(qorDeviceGetString(c.property), c.value) << c.property;
        EXPECT_EQ(qorDeviceGetError(), c.error) << c.property;
    }
}

// A failed call gives the same -1 as an unknown number, so callers need the error code:
// kErrorFailed here, kErrorBadParameter there.
TEST_F(DeviceProperties, FailingDeviceCallsAnswerAsFailuresNotExceptions) {
    device_->failProperty(QOR_DEVICE_INT_FRONT_END_12, E_FAIL);
    device_->failProperty(QOR_DEVICE_STRING_OS, E_FAIL);
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_FRONT_END_12), -1);
    EXPECT_EQ(qorDeviceGetError(), kErrorFailed);
    EXPECT_STREQ(qorDeviceGetString(QOR_DEVICE_STRING_OS), "");
    EXPECT_EQ(qorDeviceGetError(), kErrorFailed);
}

TEST_F(DeviceProperties, WithoutADeviceObjectPropertiesAreInvalid) {
    // device_ still holds the object after this, so what counts for a property is the registration
    // and not whether the object exists.
    qor_native::qorDeviceShim::unregisterObject();
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_FRONT_END_12), -1);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_VERSION), 0x42700) << "fixed values need no device object";
}

TEST(DeviceLanguage, CodesAndTheChineseRule) {
    struct Case {
        const char *code;
        int32_t number;
    };
    // Case doesn't matter and a region is ignored, so en-US gives 1, except for Chinese: zh and
    // zh-CN give 24, while zh-TW, zh-Hant-HK and zh-cht give 25. iw and he share 47. Unknown,
    // empty and one-letter codes give 0.
    const Case cases[] = {{"de", 3},     {"DE", 3},          {"en-US", 1},   {"zh", 24}, {"zh-CN", 24},
                          {"zh-TW", 25}, {"zh-Hant-HK", 25}, {"zh-cht", 25}, {"iw", 47}, {"he", 47},
                          {"zn", 25},    {"xx", 0},          {"", 0},        {"e", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(deviceLanguageCode(c.code), c.number) << c.code;
}

// The property is stricter than deviceLanguageCode: en-US gives 1 there but 0 here, because the
// text is longer than two letters.
TEST_F(DeviceProperties, LanguagePropertyPassesOnlyTwoLetterCodes) {
    struct Case {
        const char16_t *text;
        int32_t number;
    };
    const Case cases[] = {{u"de", 3}, {u"zh", 24}, {u"en-US", 0}, {u"q", 0}};
    for (const Case &c : cases) {
        device_->setStringProperty(QOR_DEVICE_STRING_LANGUAGE, c.text);
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_LANGUAGE), c.number);
    }
}

TEST_F(DeviceProperties, ExitCodeIsTheOnlySettableProperty) {
    // Success is 0 and the value lands in the core state; a number that can't be set returns 1 and
    // leaves the bad parameter error.
    EXPECT_EQ(qorDeviceSetInt(QOR_DEVICE_INT_EXIT_CODE, 3), 0);
    EXPECT_EQ(deviceCoreState().exitCode, 3);
    EXPECT_EQ(qorDeviceSetInt(14, 1), 1);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
}

TEST_F(DeviceProperties, KeepAwakeAsksOnceAndIsReleased) {
    qorDeviceKeepDisplayAwake();
    EXPECT_TRUE(device_->displayKeptOn());
    EXPECT_NE(deviceCoreState().keepDisplayAwakeSeconds, 0) << "a request is never stored as no request";
    // Requests are not counted: after this second one, a single release turns the display hold
    // off. The later stop finds nothing held and must leave it that way.
    qorDeviceKeepDisplayAwake();
    deviceKeepAwakeRelease();
    EXPECT_FALSE(device_->displayKeptOn());
    EXPECT_EQ(deviceCoreState().keepDisplayAwakeSeconds, 0);
    deviceKeepAwakeStop();
    EXPECT_FALSE(device_->displayKeptOn());
}

// 0 and 13 are valid while 14 and -1, just outside them, give empty text. EXPECT_STREQ tells a
// null pointer from an empty string, so a null result would fail.
TEST(DeviceArchitecture, Names) {
    EXPECT_STREQ(deviceArchitectureName(9), "X86");
    EXPECT_STREQ(deviceArchitectureName(0), "ARM4T");
    EXPECT_STREQ(deviceArchitectureName(13), "MIPS");
    EXPECT_STREQ(deviceArchitectureName(14), "");
    EXPECT_STREQ(deviceArchitectureName(-1), "");
}

} // namespace
