// The driver query behind the pointer's GetOSVersion, over the device-enumeration stand-in: what it asks, which
// devices count, what it caches and when, and that it runs once.
#include "win8/input/pointer_os_version.h"
#include "win8/input/pointer_os_version_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bridge/input_classes.h"
#include "platform/sensors/host.h"

namespace {

using sensors_host::PnpCompletion;
using sensors_host::PnpDevice;

// Devices with this container id are the computer's own. The filter checked in the first test
// holds the same id, and a lower-case spelling of it counts too, as the last row of
// WhichDevicesCount shows.
const std::u16string kComputer = u"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}";

class DriverQuery : public ::testing::Test {
protected:
    void SetUp() override {
        sensors_host::reset();
        // The query runs once and its answer is kept, so without this reset a later test would
        // read the earlier text and record no query of its own.
        pointerResetOSVersionForTesting();
    }
    void TearDown() override {
        sensors_host::reset();
        pointerResetOSVersionForTesting();
    }
    static void device(const char16_t *provider, const char16_t *version) {
        sensors_host::pnpInstallComputerDevice(provider, version);
    }
    // The cached text once the query's continuation has run (on the pool, for a query released from being held).
    static std::u16string settled() {
        pointerGetOSVersion(); // starts the query when nothing has asked yet
        // Polls the answered flag, not the text, because an empty text is also a valid final
        // answer. The wait is bounded at 5000 sleeps of a millisecond or more, so a continuation
        // that never runs fails the expectation below instead of hanging.
        for (int i = 0; i < 5000 && !pointerOSVersionAnsweredForTesting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(pointerOSVersionAnsweredForTesting());
        return pointerGetOSVersion();
    }
};

TEST_F(DriverQuery, AsksForTheComputersDevicesWithTheirDriverVersionAndProvider) {
    pointerGetOSVersion();
    const auto queries = sensors_host::pnpQueries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].type, 3);
    // The vectors compare in order: the driver version key (3) must come before the provider key
    // (9).
    EXPECT_EQ(queries[0].keys, (std::vector<std::u16string>{u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},3",
                                                            u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},9"}));
    EXPECT_TRUE(queries[0].filtered);
    EXPECT_EQ(queries[0].filter, u"System.Devices.ContainerId:=\"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}\"");
    EXPECT_EQ(sensors_host::activationRequests(),
              (std::vector<std::u16string>{u"Windows.Devices.Enumeration.Pnp.PnpObject"}));
}

TEST_F(DriverQuery, EmptyUntilTheHeldQueryCompletes) {
    // Holding the query keeps both calls below ahead of any answer, so they must return empty text
    // at once rather than wait.
    sensors_host::pnpSetCompletion(PnpCompletion::Held);
    device(u"Microsoft", u"6.2.9200.1");
    device(u"Microsoft", u"6.3.9600.2");
    EXPECT_EQ(pointerGetOSVersion(), u"");
    EXPECT_EQ(pointerGetOSVersion(), u"");
    ASSERT_EQ(sensors_host::pnpHeldCount(), 1) << "one query however often it is asked";
    EXPECT_EQ(sensors_host::pnpReleaseHeld(), 1);
    EXPECT_EQ(settled(), u"6.3");
    EXPECT_EQ(sensors_host::pnpQueries().size(), 1u);
}

// A device counts when its container is the computer's, its provider is exactly "Microsoft" and
// its version has a second dot. The text before that dot is the candidate: "6.3.9600.16384" and
// "6.3." both give "6.3", while "6.3" gives nothing. Candidates compare as text, so "6.3" beats
// "10.0".
TEST_F(DriverQuery, WhichDevicesCount) {
    struct Case {
        std::vector<PnpDevice> devices;
        std::u16string version;
    } cases[] = {
        {{}, u""},
        {{{kComputer, u"Microsoft", u"6.3.9600.16384"}}, u"6.3"},
        {{{kComputer, u"Microsoft", u"10.0.10240.1"}, {kComputer, u"Microsoft", u"6.3.9600.1"}}, u"6.3"},
        {{{kComputer, u"Microsoft", u"6.2.9200.1"}, {kComputer, u"Contoso", u"9.9.9.9"}}, u"6.2"},
        {{{kComputer, u"microsoft", u"6.3.1.1"}, {kComputer, u"Microsoft ", u"6.3.1.1"}}, u""},
        {{{kComputer, u"Microsoft", u"6.3"}, {kComputer, u"Microsoft", u""}}, u""},
        {{{kComputer, u"Microsoft", u"6.3."}}, u"6.3"},
        {{{kComputer, std::nullopt, u"6.3.1.1"}, {kComputer, u"Microsoft", std::nullopt}}, u""},
        {{{u"{11111111-0000-0000-0000-000000000000}", u"Microsoft", u"6.3.1.1"}}, u""},
        {{{std::nullopt, u"Microsoft", u"6.3.1.1"}}, u""},
        {{{u"{00000000-0000-0000-ffff-ffffffffffff}", u"Microsoft", u"6.1.7600.1"}}, u"6.1"},
    };
    for (const Case &c : cases) {
        sensors_host::reset();
        // All rows share one test body, so SetUp does not run between them and each row must clear
        // the previous answer itself.
        pointerResetOSVersionForTesting();
        sensors_host::pnpSetCompletion(PnpCompletion::Held);
        for (const PnpDevice &d : c.devices)
            sensors_host::pnpInstallDevice(d);
        pointerGetOSVersion();
        sensors_host::pnpReleaseHeld();
        EXPECT_EQ(settled(), c.version) << c.devices.size();
    }
}

// No completion mode is set and nothing is released here: settled() both starts the query and
// waits for its answer.
TEST_F(DriverQuery, AQueryThatAlreadyEndedStillRunsItsContinuation) {
    device(u"Microsoft", u"6.3.9600.16384");
    EXPECT_EQ(settled(), u"6.3");
}

TEST_F(DriverQuery, AFailedOrRefusedQueryLeavesTheTextEmpty) {
    for (PnpCompletion completion : {PnpCompletion::Failed, PnpCompletion::Refused}) {
        sensors_host::reset();
        pointerResetOSVersionForTesting();
        sensors_host::pnpSetCompletion(completion);
        device(u"Microsoft", u"6.3.9600.16384");
        EXPECT_EQ(pointerGetOSVersion(), u"");
        // A second query would now succeed and give "6.3", so the empty text and the count of one
        // show that a failure is final.
        sensors_host::pnpSetCompletion(PnpCompletion::Immediate);
        EXPECT_EQ(pointerGetOSVersion(), u"") << "the query does not run again";
        EXPECT_EQ(sensors_host::pnpQueries().size(), 1u);
    }
}

TEST_F(DriverQuery, RacingFirstCallsStartOneQuery) {
    // While the query is held no answer can be cached, so all 400 calls from the eight threads
    // meet it unanswered.
    sensors_host::pnpSetCompletion(PnpCompletion::Held);
    device(u"Microsoft", u"6.3.9600.16384");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            for (int k = 0; k < 50; ++k)
                pointerGetOSVersion();
        });
    for (std::thread &t : threads)
        t.join();
    // Counted after the joins, when no thread can still start a query.
    EXPECT_EQ(sensors_host::pnpQueries().size(), 1u);
    sensors_host::pnpReleaseHeld();
    EXPECT_EQ(settled(), u"6.3");
}

TEST_F(DriverQuery, TheNativeInterfaceReturnsACopyOfTheText) {
    sensors_host::pnpSetCompletion(PnpCompletion::Held);
    device(u"Microsoft", u"6.3.9600.16384");
    auto native =
        rt::ComPtr<qor_native::qorPointerNativeInterface>::attach(new qor_native::qorPointerNativeInterface());
    rt::HString version;
    ASSERT_EQ(native->GetOSVersion(version.put()), S_OK);
    // A pending query is not an error: the call succeeds with an empty string.
    EXPECT_TRUE(version.empty());
    sensors_host::pnpReleaseHeld();
    // Called only for its wait, since the release may return before the continuation has run.
    settled();
    ASSERT_EQ(native->GetOSVersion(version.put()), S_OK);
    EXPECT_EQ(version.view(), u"6.3");
    EXPECT_EQ(native->GetOSVersion(nullptr), E_POINTER);
}

// The choice is tested on plain lists, with no query or cache. "10.0" loses to "6.3" because '1'
// sorts before '6', yet beats "1.0" because '0' sorts after '.'. The parts need not be digits:
// ".." is cut before its second dot and gives ".".
TEST(DriverVersionPick, TheGreatestMajorMinorInCodeUnitOrder) {
    struct Case {
        std::vector<PointerDriverInfo> devices;
        std::u16string version;
    } cases[] = {
        {{{u"Microsoft", u"6.2.9200.1"}, {u"Microsoft", u"6.3.9600.2"}}, u"6.3"},
        {{{u"Microsoft", u"10.0.1.1"}, {u"Microsoft", u"6.3.1.1"}}, u"6.3"},
        {{{u"Microsoft", u"10.0.1.1"}, {u"Microsoft", u"1.0.0"}}, u"10.0"},
        {{{u"Microsoft", u"a.b.c"}}, u"a.b"},
        {{{u"Microsoft", u".."}}, u"."},
        {{{u"Microsoft", u"6.3"}}, u""},
        {{{u"", u"6.3.1"}, {std::nullopt, u"6.3.1"}, {u"Microsoft", std::nullopt}}, u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pointerPickDriverVersion(c.devices), c.version);
}

} // namespace
