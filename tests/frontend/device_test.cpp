// The front end's device object answers from its configured properties.
#include "frontend/device.h"

#include <gtest/gtest.h>

#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"

namespace {

TEST(FrontEndDevice, PropertiesAnswerAsConfigured) {
    auto device = rt::ComPtr<frontend::Device>::attach(new frontend::Device());
    device->setStringProperty(4, u"en");
    // Set to the empty string on purpose: this must still count as valid, unlike property 5, which
    // is not set at all.
    device->setStringProperty(7, u"");
    device->setIntProperty(12, 320);
    // One scripted failure covers both ways of reading, so property 13 appears in the string table
    // and in the integer table.
    device->failProperty(13, E_ACCESSDENIED);

    struct StringCase {
        std::int32_t property;
        HRESULT hr;
        bool valid;
        std::u16string value;
    };
    const StringCase strings[] = {
        {4, S_OK, true, u"en"}, {7, S_OK, true, u""}, {5, S_OK, false, u""}, {13, E_ACCESSDENIED, false, u""}};
    for (const auto &c : strings) {
        rt::ComPtr<IFrontEndDeviceProperty> p;
        ASSERT_EQ(device->GetProperty(c.property, p.put()), c.hr) << c.property;
        // On failure no property object is handed out, so there is nothing further to ask.
        if (FAILED(c.hr)) {
            EXPECT_FALSE(p);
            continue;
        }
        // Starts as the opposite of the expected value, so IsValid has to write its answer to
        // pass.
        bool valid = !c.valid;
        ASSERT_EQ(p->IsValid(&valid), S_OK);
        EXPECT_EQ(valid, c.valid) << c.property;
        rt::HString value;
        // Value is also asked of the property that is not valid: it succeeds and gives the empty
        // string.
        ASSERT_EQ(p->Value(value.put()), S_OK);
        EXPECT_EQ(value, c.value) << c.property;
    }

    struct IntCase {
        std::int32_t property;
        HRESULT hr;
        std::int32_t value;
    };
    // An integer that was not configured reads as 0 with S_OK. The failing one also has to
    // overwrite the -1 with 0.
    for (const auto &c : {IntCase{12, S_OK, 320}, IntCase{28, S_OK, 0}, IntCase{13, E_ACCESSDENIED, 0}}) {
        std::int32_t v = -1;
        EXPECT_EQ(device->GetIntProperty(c.property, &v), c.hr);
        EXPECT_EQ(v, c.value);
    }
}

TEST(FrontEndDevice, StartAndDisplayRequestsAreRecorded) {
    auto device = rt::ComPtr<frontend::Device>::attach(new frontend::Device());
    EXPECT_EQ(device->Start(), S_OK);
    device->failStart(E_FAIL);
    EXPECT_EQ(device->Start(), E_FAIL);
    // Attempts are counted, so the failed start is included.
    EXPECT_EQ(device->startCount(), 2);
    EXPECT_FALSE(device->displayKeptOn());
    // Keeping the display on is a state that ReleaseDisplay ends, so the flag is checked before,
    // between and after the two calls.
    device->KeepDisplayOn();
    EXPECT_TRUE(device->displayKeptOn());
    device->ReleaseDisplay();
    EXPECT_FALSE(device->displayKeptOn());
}

} // namespace
