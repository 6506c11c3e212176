/*
 * Checks the vibration entry points against an injected module table that holds just the vibra
 * row. The fixture brings up the core environment and the table but leaves starting the module to
 * the test body, so the same calls can be tried with the module up and down. Return value and
 * stored error are checked side by side, because a call can return 1 and still leave an error.
 */
#include "core/device/device_vibra.h"

#include <gtest/gtest.h>

#include "core/api/api_errors.h"
#include "core/device/device_modules.h"
#include "support/core_test_environment.h"

namespace {

class VibraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.started());
        // Static, so the row outlives this function: the table is handed over as a pointer and is
        // still needed in TearDown.
        static const DeviceModule rows[] = {{kModuleVibra, "DisableVibra", vibraModuleStart, vibraModuleStop, false}};
        deviceModulesInjectTable(rows, 1);
    }
    void TearDown() override {
        // The stop goes by module id, so it has to come while the injected row is still in place.
        deviceModulesStop(kModuleVibra);
        deviceModulesInjectTable(nullptr, 0);
    }
    int32_t error() { return qorVibraGetError(); }
    CoreTestEnvironment env_;
};

struct SetCase {
    bool up;
    int32_t property;
    int32_t error;
    bool stores;
};

class VibraSetInt : public VibraTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(VibraSetInt, AlwaysOneWithTheErrorOfTheProperty) {
    const SetCase &c = GetParam();
    if (c.up) {
        ASSERT_EQ(deviceModulesStart(kModuleVibra), 0);
    }
    int32_t before = qorVibraGetInt(QOR_VIBRA_INT_STORED);
    // Offsetting from the value just read makes a store visible: with 0 stored, 5 is passed, and
    // the last check expects 5 or 0.
    EXPECT_EQ(qorVibraSetInt(c.property, before + 5), 1);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(qorVibraGetInt(QOR_VIBRA_INT_STORED), c.stores ? before + 5 : before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VibraSetInt,
    ::testing::Values(SetCase{true, 2, kErrorUnavailable, true}, SetCase{true, 1, kErrorUnavailable, false},
                      SetCase{true, 0, kErrorBadParameter, false}, SetCase{true, 3, kErrorBadParameter, false},
                      SetCase{true, -1, kErrorBadParameter, false}, SetCase{false, 2, kErrorUnavailable, false},
                      SetCase{false, 1, kErrorUnavailable, false}, SetCase{false, 0, kErrorUnavailable, false},
                      SetCase{false, 3, kErrorBadParameter, false}));

TEST_F(VibraTest, GetIntStopAndVibrate) {
    ASSERT_EQ(deviceModulesStart(kModuleVibra), 0);
    struct {
        int32_t property;
        int32_t result;
        int32_t error;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, -1, kErrorBadParameter}, {-7, -1, kErrorBadParameter}};
    for (auto &c : cases) {
        EXPECT_EQ(qorVibraGetInt(c.property), c.result) << c.property;
        EXPECT_EQ(error(), c.error) << c.property;
    }
    EXPECT_NE(qorVibraStop(), 0);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(qorVibraVibrate(), 1);
    EXPECT_EQ(error(), kErrorUnavailable);
    // From here the stop call still returns nonzero, so the error alone tells the two states
    // apart.
    deviceModulesStop(kModuleVibra);
    EXPECT_NE(qorVibraStop(), 0);
    EXPECT_EQ(error(), kErrorUnavailable);
}

} // namespace
