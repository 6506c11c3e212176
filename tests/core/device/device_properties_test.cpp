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

class DeviceProperties : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = rt::ComPtr<frontend::Device>::attach(new frontend::Device());
        ASSERT_TRUE(qor_native::qorDeviceShim::registerObject(device_.get()));
    }
    void TearDown() override { qor_native::qorDeviceShim::unregisterObject(); }

    CoreTestEnvironment env_;
    rt::ComPtr<frontend::Device> device_;
};

uint32_t plainDjb2(const char *s) {
    uint32_t h = 5381;
    for (; *s; ++s)
        h = h * 33u + static_cast<uint8_t>(*s);
    return h;
}

TEST_F(DeviceProperties, IntegerTable) {
    device_->setIntProperty(12, 77);
    device_->setIntProperty(13, (10 << 16) | 1);
    device_->setIntProperty(28, -1);
    device_->setIntProperty(29, 2048);
    device_->setIntProperty(30, 3000000);
    device_->setStringProperty(2, u"device-id");
    deviceCoreState().previousExitCode = 9;
    struct Case {
        int32_t property;
        int32_t value;
        int32_t error;
    };
    const Case cases[] = {
        {0, 28, 0},
        {1, 3020, 0},
        {3, -1, 1},
        {5, 0, 0},
        {7, 2048 * 1024, 0},
        {6, INT32_MAX, 0},
        {8, 9, 0},
        {9, 0x42700, 0},
        {10, 100, 0},
        {12, 77, 0},
        {13, (10 << 16) | 1, 0},
        {14, -1, 1},
        {15, 9, 0},
        {16, 1, 0},
        {19, 0x70402, 0},
        {20, -1, 1},
        {22, 0, 0},
        {24, -1, 1},
        {28, 1, 0},
        {29, 2048, 0},
        {30, 3000000, 0},
        {31, -1, 1},
        {34, 1, 0},
        {99, -1, 1},
        {2, static_cast<int32_t>(plainDjb2("device-id")), 0},
    };
    deviceCoreState().applicationState.store(0);
    for (const Case &c : cases) {
        EXPECT_EQ(qorDeviceGetInt(c.property), c.value) << c.property;
        EXPECT_EQ(qorDeviceGetError(), c.error) << c.property;
    }
}

TEST_F(DeviceProperties, StringTable) {
    device_->setStringProperty(0, u"Windows");
    struct Case {
        int32_t property;
        const char *value;
        int32_t error;
    };
    const Case cases[] = {{0, "Windows", 0}, {1, "Windows Store", 0}, {3, "", 7},      {26, "", 7},
                          {8, "X86", 0},     {9, "4.39.0", 0},        {14, "i386", 0}, {19, "7.4.2 [409586]", 0},
                          {5, "", 1}};
    for (const Case &c : cases) {
        EXPECT_STREQ(qorDeviceGetString(c.property), c.value) << c.property;
        EXPECT_EQ(qorDeviceGetError(), c.error) << c.property;
    }
}

TEST_F(DeviceProperties, FailingDeviceCallsAnswerAsFailuresNotExceptions) {
    device_->failProperty(12, E_FAIL);
    device_->failProperty(0, E_FAIL);
    EXPECT_EQ(qorDeviceGetInt(12), -1);
    EXPECT_EQ(qorDeviceGetError(), kErrorFailed);
    EXPECT_STREQ(qorDeviceGetString(0), "");
    EXPECT_EQ(qorDeviceGetError(), kErrorFailed);
}

TEST_F(DeviceProperties, WithoutADeviceObjectPropertiesAreInvalid) {
    qor_native::qorDeviceShim::unregisterObject();
    EXPECT_EQ(qorDeviceGetInt(12), -1);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    EXPECT_EQ(qorDeviceGetInt(9), 0x42700) << "fixed values need no device object";
}

TEST(DeviceLanguage, CodesAndTheChineseRule) {
    struct Case {
        const char *code;
        int32_t number;
    };
    const Case cases[] = {{"de", 3},     {"DE", 3},          {"en-US", 1},   {"zh", 24}, {"zh-CN", 24},
                          {"zh-TW", 25}, {"zh-Hant-HK", 25}, {"zh-cht", 25}, {"iw", 47}, {"he", 47},
                          {"zn", 25},    {"xx", 0},          {"", 0},        {"e", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(deviceLanguageCode(c.code), c.number) << c.code;
}

TEST_F(DeviceProperties, LanguagePropertyPassesOnlyTwoLetterCodes) {
    struct Case {
        const char16_t *text;
        int32_t number;
    };
    const Case cases[] = {{u"de", 3}, {u"zh", 24}, {u"en-US", 0}, {u"q", 0}};
    for (const Case &c : cases) {
        device_->setStringProperty(4, c.text);
        EXPECT_EQ(qorDeviceGetInt(4), c.number);
    }
}

TEST_F(DeviceProperties, ExitCodeIsTheOnlySettableProperty) {
    EXPECT_EQ(qorDeviceSetInt(15, 3), 0);
    EXPECT_EQ(deviceCoreState().exitCode, 3);
    EXPECT_EQ(qorDeviceSetInt(14, 1), 1);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
}

TEST_F(DeviceProperties, KeepAwakeAsksOnceAndIsReleased) {
    qorDeviceKeepDisplayAwake();
    EXPECT_TRUE(device_->displayKeptOn());
    EXPECT_NE(deviceCoreState().keepDisplayAwakeSeconds, 0) << "a request is never stored as no request";
    qorDeviceKeepDisplayAwake();
    deviceKeepAwakeRelease();
    EXPECT_FALSE(device_->displayKeptOn());
    EXPECT_EQ(deviceCoreState().keepDisplayAwakeSeconds, 0);
    deviceKeepAwakeStop();
    EXPECT_FALSE(device_->displayKeptOn());
}

TEST(DeviceArchitecture, Names) {
    EXPECT_STREQ(deviceArchitectureName(9), "X86");
    EXPECT_STREQ(deviceArchitectureName(0), "ARM4T");
    EXPECT_STREQ(deviceArchitectureName(13), "MIPS");
    EXPECT_STREQ(deviceArchitectureName(14), "");
    EXPECT_STREQ(deviceArchitectureName(-1), "");
}

} // namespace
