// The accelerometer: the filter's stages alone and together, worked out by hand; readings through the native
// interface into the getters; the module's start and stop with and without a sensor or a front-end object; the
// application's start and stop and their failures; the early start of the surface's settings step.
#include "win8/sensors/accelerometer_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bridge/sensor_classes.h"
#include "core/api/api_modules.h"
#include "core/config/config_read.h"
#include "support/sensors_fixture.h"

namespace {

using testsupport::SensorsEnvironment;
using Values = AccelerometerValues;

// ---- the filter

struct FilterRow {
    // The name becomes the gtest case name once its spaces are underscores, so it may hold just
    // letters, digits and spaces and must stay unique within the table.
    const char *name;
    AccelerometerFilter filter;
    // The previous output takes part in the result when damping is set. The "unchanged" row passes
    // 5, 6, 7 here to show that an undamped reading replaces it completely.
    Values previous;
    Values reading;
    Values expected;
};

// The value-initialized filter passes a reading through untouched, so its zero scale means no
// scaling and not a multiplication by zero.
AccelerometerFilter plain() { return AccelerometerFilter{}; }
// Starts from the same zeroed filter and lets the row set the fields it is about. The parameter is
// a plain function pointer, so the lambdas in the table cannot capture anything.
AccelerometerFilter with(void (*edit)(AccelerometerFilter &)) {
    AccelerometerFilter f{};
    edit(f);
    return f;
}

// As the rows show, r counts quarter turns about z: 1 gives (-y, x), 2 gives (-x, -y), 3 gives (y,
// -x), and z stays. Scale is a percentage that truncates toward zero: 1001 at 50 gives 500 and 3
// gives 1. In "wrap damped" the weight is 99: 99 * INT_MIN wraps to INT_MIN because 99 is odd, and
// INT_MIN / 100 is -21474836.
const FilterRow kFilterRows[] = {
    {"unchanged", plain(), {5, 6, 7}, {100, 200, 300}, {100, 200, 300}},
    {"shift",
     with([](AccelerometerFilter &f) { f.shiftX = 10, f.shiftY = -20, f.shiftZ = 30; }),
     {},
     {100, 200, 300},
     {110, 180, 330}},
    {"r1", with([](AccelerometerFilter &f) { f.r = 1; }), {}, {100, 200, 300}, {-200, 100, 300}},
    {"r2", with([](AccelerometerFilter &f) { f.r = 2; }), {}, {100, 200, 300}, {-100, -200, 300}},
    {"r3", with([](AccelerometerFilter &f) { f.r = 3; }), {}, {100, 200, 300}, {200, -100, 300}},
    {"scale 50", with([](AccelerometerFilter &f) { f.scale = 50; }), {}, {1001, -1001, 3}, {500, -500, 1}},
    {"scale 0 leaves", plain(), {}, {1001, -1001, 3}, {1001, -1001, 3}},
    {"flips",
     with([](AccelerometerFilter &f) { f.flipX = true, f.flipZ = true; }),
     {},
     {100, 200, 300},
     {-100, 200, -300}},
    // (50 * 0 + 50 * 100) / 100 = 50; (50 * -1000 + 50 * 300) / 100 = -350.
    {"damping 50",
     with([](AccelerometerFilter &f) { f.damping = 50; }),
     {0, 0, -1000},
     {100, 200, 300},
     {50, 100, -350}},
    // (99 * 0 + 1 * 100) / 100 = 1; (99 * -1000 + 300) / 100 = -987 (truncated toward zero).
    {"damping 99", with([](AccelerometerFilter &f) { f.damping = 99; }), {0, 0, -1000}, {100, 200, 300}, {1, 2, -987}},
    // Shift, then turn, scale and flip in that order: (100+10, 200, 300) -> (-200, 110, 300) -> (-100, 55, 150)
    // -> (100, 55, 150), damped by 50 against (0, 0, 0).
    {"combined",
     with([](AccelerometerFilter &f) { f.shiftX = 10, f.r = 1, f.scale = 50, f.flipX = true, f.damping = 50; }),
     {0, 0, 0},
     {100, 200, 300},
     {50, 27, 75}},
    // The 32-bit wrap-around, defined: -INT_MIN stays INT_MIN and INT_MAX + 1 is INT_MIN, and the damping's
    // 100 * INT_MIN wraps to 0.
    {"wrap", with([](AccelerometerFilter &f) { f.r = 2, f.shiftZ = 1; }), {}, {INT_MIN, 0, INT_MAX}, {0, 0, 0}},
    {"wrap damped",
     with([](AccelerometerFilter &f) { f.r = 2, f.damping = 1; }),
     {},
     {INT_MIN, 0, 0},
     {-21474836, 0, 0}},
};

// The suite needs a name other than AccelerometerFilter, which a plain TEST below uses: gtest does
// not let one suite mix fixture classes.
class AccelerometerFilterTest : public ::testing::TestWithParam<FilterRow> {};

// The axes are checked with EXPECT, one by one, so a wrong turn shows up in both x and y in a
// single run.
TEST_P(AccelerometerFilterTest, GivesTheValuesWorkedOutByHand) {
    const FilterRow &row = GetParam();
    const Values v = accelerometerFilter(row.filter, row.previous, row.reading);
    EXPECT_EQ(v.x, row.expected.x);
    EXPECT_EQ(v.y, row.expected.y);
    EXPECT_EQ(v.z, row.expected.z);
}

// gtest accepts letters, digits and underscores in a parameter name, so "scale 0 leaves" is
// registered as scale_0_leaves.
INSTANTIATE_TEST_SUITE_P(Rows, AccelerometerFilterTest, ::testing::ValuesIn(kFilterRows), [](const auto &info) {
    std::string n = info.param.name;
    for (char &c : n)
        if (c == ' ')
            c = '_';
    return n;
});

// The filter gets its history through its argument, so the caller has to pass the last result back
// in as the previous values; the second call here depends on the first one's output.
TEST(AccelerometerFilter, DampingOver_TwoReadingsApproachesTheReading) {
    AccelerometerFilter f{};
    f.damping = 50;
    Values v{0, 0, -1000};
    v = accelerometerFilter(f, v, {400, 0, 0});
    v = accelerometerFilter(f, v, {400, 0, 0});
    EXPECT_EQ(v.x, 300);  // 200, then (200 + 400) / 2
    EXPECT_EQ(v.z, -250); // -500, then -250
}

// ---- through the native interface

class AccelerometerReadings : public ::testing::Test {
protected:
    // ASSERT_EQ returns from this helper alone. After a failed reading the calling test is marked
    // failed but still runs on to its own checks.
    void read(int32_t x, int32_t y, int32_t z) { ASSERT_EQ(native->OnReading(x, y, z), S_OK); }
    // Reads through the public getters and not the module's state, so a test compares what the
    // application would see, in the order x, y, z.
    std::vector<int32_t> values() { return {qorAccelerometerGetX(), qorAccelerometerGetY(), qorAccelerometerGetZ()}; }

    // gtest builds a new fixture for each test, so each gets its own object. It is created before
    // the SensorsEnvironment in the test body, which means the settings can reach it no earlier
    // than the calls that follow.
    rt::ComPtr<qor_native::qorAccelerometerNativeInterface> native =
        rt::ComPtr<qor_native::qorAccelerometerNativeInterface>::attach(
            new qor_native::qorAccelerometerNativeInterface());
};

TEST_F(AccelerometerReadings, StartResetsToOneGDownUntilTheFirstReading) {
    SensorsEnvironment env;
    ASSERT_EQ(qorAccelerometerGetInt(QOR_ACCELEROMETER_AVAILABLE), 1);
    // Before a start the getters answer 0 on all axes. The rest value of -1000 on z appears with
    // the start, and a stop brings the zeros back even though a reading had arrived.
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 0, 0})) << "not started";
    ASSERT_EQ(qorAccelerometerStart(), 0);
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 0, -1000}));
    read(10, 20, 30);
    EXPECT_EQ(values(), (std::vector<int32_t>{10, 20, 30}));
    qorAccelerometerStop();
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(qorAccelerometerStart(), 0);
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 0, -1000})) << "each start resets";
    EXPECT_EQ(env.accelerometer->log.calls(), (std::vector<std::string>{"Start", "Stop", "Start"}));
}

struct SettingsRow {
    // Spaces turn into underscores here too, so the same limits on characters and uniqueness hold.
    const char *name;
    SensorsEnvironment::Settings settings;
    int32_t inputDirection; // the surface's blit direction (4: the device rotation, 0 here)
    int32_t setRotation;    // -1: no SetRotation call
    // The test indexes elements 0 to 2 without a check, so each row must give three values.
    std::vector<int32_t> reading;
    std::vector<int32_t> expected;
};

// Rows with damping blend against the values the start leaves, (0, 0, -1000), not against zeros.
// With 150 limited to 99, x is (99 * 0 + 1 * 100) / 100 = 1 and z is (99 * -1000 + 0) / 100 =
// -990. Limits differ by setting: too much damping is clamped to 99, while a shift of 1500 is
// dropped to 0 and not cut to 1000, which is itself accepted.
const SettingsRow kSettingsRows[] = {
    {"flip", {{"AccelFlipY", "1"}}, 0, -1, {100, 200, 300}, {100, -200, 300}},
    {"scale", {{"AccelScaleFactor", "50"}}, 0, -1, {1001, 0, 0}, {500, 0, 0}},
    {"rot", {{"AccelRot", "1"}}, 0, -1, {100, 200, 300}, {-200, 100, 300}},
    {"setRotation replaces AccelRot", {{"AccelRot", "1"}}, 0, 2, {100, 200, 300}, {-100, -200, 300}},
    // Blit direction 1 is one quarter turn of the input view; with AccelRot 3 the sum wraps to 0.
    {"view rotation", {}, 1, -1, {100, 200, 300}, {-200, 100, 300}},
    {"view plus rot wraps", {{"AccelRot", "3"}}, 1, -1, {100, 200, 300}, {100, 200, 300}},
    // Direction 4 follows the device's rotation, 0 in this fixture.
    {"device rotation", {}, 4, -1, {100, 200, 300}, {100, 200, 300}},
    {"damping over 99 is 99", {{"AccelDampingFactor", "150"}}, 0, -1, {100, 0, 0}, {1, 0, -990}},
    {"negative damping is 0", {{"AccelDampingFactor", "-5"}}, 0, -1, {100, 0, 0}, {100, 0, 0}},
    {"shift", {{"AccelShiftX", "-40"}, {"AccelShiftZ", "1000"}}, 0, -1, {100, 0, 0}, {60, 0, 1000}},
    {"shift beyond 1000 is 0", {{"AccelShiftX", "1500"}}, 0, -1, {100, 0, 0}, {100, 0, 0}},
};

// The readings fixture already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base and make its members
// ambiguous.
class AccelerometerSettingsTest : public AccelerometerReadings, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P(AccelerometerSettingsTest, ShapeTheFirstReading) {
    const SettingsRow &row = GetParam();
    SensorsEnvironment::Options options;
    options.settings = row.settings;
    SensorsEnvironment env(options);
    SensorsEnvironment::setInputRotation(row.inputDirection);
    // The call comes before the start, so the row also shows that starting does not restore
    // AccelRot. Replacing gives 2 and (-100, -200, 300); adding 1 and 2 would have given three
    // turns and (200, -100, 300).
    if (row.setRotation >= 0) {
        ASSERT_EQ(native->SetRotation(row.setRotation), S_OK);
    }
    // The start has to come before the reading, because it resets the values and would overwrite
    // one that arrived earlier.
    ASSERT_EQ(qorAccelerometerStart(), 0);
    read(row.reading[0], row.reading[1], row.reading[2]);
    EXPECT_EQ(values(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, AccelerometerSettingsTest, ::testing::ValuesIn(kSettingsRows), [](const auto &info) {
    std::string n = info.param.name;
    for (char &c : n)
        if (c == ' ')
            c = '_';
    return n;
});

// The shifts belong to the native object and not to the module, while the getters show whichever
// object delivered the last reading.
TEST_F(AccelerometerReadings, OnlyTheFirstReadingsObjectTakesTheShifts) {
    SensorsEnvironment::Options options;
    options.settings = {{"AccelShiftX", "7"}};
    SensorsEnvironment env(options);
    ASSERT_EQ(qorAccelerometerStart(), 0);
    read(100, 0, 0);
    EXPECT_EQ(qorAccelerometerGetX(), 107);
    // The second object has to be created and read after the first one's reading, since it is the
    // order of readings that decides who gets the shift of 7.
    auto second = rt::ComPtr<qor_native::qorAccelerometerNativeInterface>::attach(
        new qor_native::qorAccelerometerNativeInterface());
    ASSERT_EQ(second->OnReading(100, 0, 0), S_OK);
    EXPECT_EQ(qorAccelerometerGetX(), 100) << "a later object keeps zero shifts";
    read(100, 0, 0);
    EXPECT_EQ(qorAccelerometerGetX(), 107) << "the first object keeps its own";
}

// ---- lifecycle

TEST(AccelerometerLifecycle, WithoutASensorOrAnObjectTheModuleStaysDown) {
    struct Case {
        bool object, installed;
        // Null leaves the platform working; otherwise this names the call that is made to fail
        // while both the object and the sensor are present.
        const char *failing; // a failing platform call
        bool up;
    } cases[] = {
        {true, true, nullptr, true},
        {false, true, nullptr, false},
        {true, false, nullptr, false},
        {true, true, "Accelerometer.GetDefault", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("object ") + (c.object ? "1" : "0") + " installed " + (c.installed ? "1" : "0"));
        SensorsEnvironment::Options options;
        options.accelerometerObject = c.object;
        options.accelerometerInstalled = c.installed;
        // The environment must not start the module itself, because the failure is switched on
        // after it is built and has to be in place when the start runs.
        options.startAccelerometer = false;
        SensorsEnvironment env(options);
        if (c.failing) {
            sensors_host::setFailing(c.failing, true);
        }
        deviceModulesStart(kModuleAccelerometer);
        EXPECT_EQ(deviceModuleIsUp(kModuleAccelerometer), c.up);
        EXPECT_EQ(moduleStateIsLive(kBlockAccelerometer), c.up) << "a failed start releases the block";
        EXPECT_EQ(qorAccelerometerGetInt(QOR_ACCELEROMETER_AVAILABLE), c.up ? 1 : 0);
        // With the module down the calls still have to answer: the getter gives 0, the start
        // returns 1, the stop returns normally, and the error is kErrorUnavailable. The empty log
        // shows that none of this reached the front end, even in the rows where its object is
        // registered.
        if (!c.up) {
            EXPECT_EQ(qorAccelerometerGetX(), 0);
            EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorUnavailable);
            EXPECT_EQ(qorAccelerometerStart(), 1);
            EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorUnavailable);
            qorAccelerometerStop();
            EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorUnavailable);
            EXPECT_TRUE(env.accelerometer->log.calls().empty());
        }
    }
}

// The started flag guards both directions: a stop before any start and a second start both leave
// the front end alone, and the second start still reports success with 0.
TEST(AccelerometerLifecycle, StartAndStopCallTheFrontEndOnlyWhenTheyChangeSomething) {
    SensorsEnvironment env;
    qorAccelerometerStop();
    EXPECT_TRUE(env.accelerometer->log.calls().empty()) << "a stop without a start does nothing";
    ASSERT_EQ(qorAccelerometerStart(), 0);
    ASSERT_EQ(qorAccelerometerStart(), 0);
    EXPECT_EQ(env.accelerometer->log.count("Start"), 1) << "a second start keeps the first";
    deviceModulesStop(kModuleAccelerometer);
    EXPECT_EQ(env.accelerometer->log.calls(), (std::vector<std::string>{"Start", "Stop"}));
    EXPECT_FALSE(moduleStateIsLive(kBlockAccelerometer));
}

// Unlike qorAccelerometerStop, the module's stop does not look at whether the application started
// the sensor, so the front end must accept a Stop that had no Start before it.
TEST(AccelerometerLifecycle, ModuleStopStopsTheFrontEndEvenWhenNotStarted) {
    SensorsEnvironment env;
    deviceModulesStop(kModuleAccelerometer);
    EXPECT_EQ(env.accelerometer->log.calls(), (std::vector<std::string>{"Stop"}));
}

TEST(AccelerometerLifecycle, FrontEndAnswersAndFailures) {
    struct Case {
        const char *name;
        bool answer;
        HRESULT startResult;
        // The result alone does not tell the two failures apart: a front end that answers false
        // gives 1 with error 0, while a failing call gives 1 with kErrorFailed, even though its
        // answer is set to true.
        int32_t result, error;
        bool started;
    } cases[] = {
        {"true", true, S_OK, 0, 0, true},
        {"false", false, S_OK, 1, 0, false},
        {"failing", true, E_FAIL, 1, kErrorFailed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SensorsEnvironment env;
        env.accelerometer->answer = c.answer;
        env.accelerometer->startResult = c.startResult;
        EXPECT_EQ(qorAccelerometerStart(), c.result);
        EXPECT_EQ(SensorsEnvironment::accelerometerError(), c.error);
        EXPECT_EQ(accelerometerState().started.load() != 0, c.started);
        // The values are reset before the front end is asked, so a start that fails still leaves z
        // at -1000.
        EXPECT_EQ(accelerometerState().z.load(), -1000) << "the reset happens first";
    }
}

TEST(AccelerometerLifecycle, AFailingStopClearsStartedWithError6) {
    SensorsEnvironment env;
    ASSERT_EQ(qorAccelerometerStart(), 0);
    // Set after the start has succeeded, so the failure hits the stop alone. The started flag is
    // cleared all the same, so the module does not go on counting as started.
    env.accelerometer->stopResult = E_FAIL;
    qorAccelerometerStop();
    EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorFailed);
    EXPECT_EQ(accelerometerState().started.load(), 0);
    deviceModulesStop(kModuleAccelerometer); // fails again, ignored
    EXPECT_FALSE(deviceModuleIsUp(kModuleAccelerometer));
}

TEST(AccelerometerLifecycle, WithTheObjectGoneStartFailsAndStopCallsNothing) {
    SensorsEnvironment env;
    ASSERT_EQ(qorAccelerometerStart(), 0);
    // Takes the object away while the accelerometer is started. The stop then clears the flag
    // without a call, and the next start resets the values before it fails, so the log keeps its
    // single Start.
    frontEndSlot<IFrontEndAccelerometer>().unregister();
    qorAccelerometerStop();
    EXPECT_EQ(accelerometerState().started.load(), 0);
    EXPECT_EQ(qorAccelerometerStart(), 1);
    EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorUnavailable);
    EXPECT_EQ(accelerometerState().z.load(), -1000);
    EXPECT_EQ(env.accelerometer->log.calls(), (std::vector<std::string>{"Start"}));
}

TEST(AccelerometerLifecycle, BadPropertyIsError1) {
    SensorsEnvironment env;
    // The valid property answers 0 or 1, so -1 can be told apart from "not available".
    for (int32_t property : {-1, 1, 5}) {
        EXPECT_EQ(qorAccelerometerGetInt(property), -1);
        EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorBadParameter);
    }
}

TEST(AccelerometerLifecycle, ASecondStartKeepsTheFirstRunsValuesAsDefaults) {
    SensorsEnvironment::Options options;
    options.settings = {{"AccelDampingFactor", "30"}, {"AccelRot", "2"}};
    SensorsEnvironment env(options);
    // The configuration loses the keys (as a next binary's may); the second run over the claimed block keeps them.
    deviceModulesStop(kModuleConfig);
    deviceModulesStart(kModuleConfig);
    // Proves that the key is really gone: -7 is the default passed in, so getting it back means
    // the checks below cannot pass by reading the configuration again.
    ASSERT_EQ(configGetIntDefault("AccelRot", -7), -7);
    // Calls the start function directly, without stopping the accelerometer module first, so the
    // block stays claimed and still holds the values 30 and 2 from the first run.
    ASSERT_EQ(accelerometerStart(), 0);
    EXPECT_EQ(accelerometerState().damping.load(), 30);
    EXPECT_EQ(accelerometerState().rotation.load(), 2);
}

TEST(AccelerometerLifecycle, TheSurfacesSettingsStepStartsItEarly) {
    SensorsEnvironment::Options options;
    // The scale of 200 shows that the early start has read the settings, and the second key shows
    // that being switched off does not prevent that.
    options.settings = {{"AccelScaleFactor", "200"}, {"DisableAccelerometer", "1"}};
    options.startAccelerometer = false;
    SensorsEnvironment env(options);
    // Must run before the module's own start, so that the live block and the scale can be put down
    // to this step alone.
    qor::surfaceApplySettings();
    EXPECT_TRUE(moduleStateIsLive(kBlockAccelerometer)) << "the early start claimed the block";
    EXPECT_EQ(accelerometerState().scale.load(), 200);
    deviceModulesStart(kModuleAccelerometer);
    EXPECT_FALSE(deviceModuleIsUp(kModuleAccelerometer)) << "switched off: the module stays down";
    EXPECT_EQ(qorAccelerometerStart(), 1);
    EXPECT_EQ(SensorsEnvironment::accelerometerError(), kErrorUnavailable);
}

} // namespace
