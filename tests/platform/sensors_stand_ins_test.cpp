// The sensor stand-ins as the runtime sees them through activation, and their host side: presence, the calls
// logged, readings and positions delivered on the sensors' own threads, failure injection.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/sensors/accelerometer.h"
#include "platform/sensors/activation.h"
#include "platform/sensors/compass.h"
#include "platform/sensors/geolocator.h"
#include "platform/sensors/host.h"

namespace {

template <class I> rt::ComPtr<I> factory(const char16_t *name) {
    rt::HString n{std::u16string_view(name)};
    rt::ComPtr<I> f;
    EXPECT_EQ(sensorsGetActivationFactory(n.get(), I::kIid, reinterpret_cast<void **>(f.put())), S_OK);
    return f;
}

class SensorStandIns : public ::testing::Test {
protected:
    void SetUp() override { sensors_host::reset(); }
    void TearDown() override { sensors_host::reset(); }
};

TEST_F(SensorStandIns, AnAccelerometerExistsOnlyWhileInstalled) {
    auto statics = factory<IAccelerometerStatics>(sensors::kAccelerometerClassName);
    ASSERT_TRUE(statics);
    struct Case {
        bool installed, failing;
        HRESULT hr;
        bool sensor;
    } cases[] = {{false, false, S_OK, false}, {true, false, S_OK, true}, {true, true, E_FAIL, false}};
    for (const Case &c : cases) {
        sensors_host::accelerometerInstall(c.installed);
        sensors_host::setFailing("Accelerometer.GetDefault", c.failing);
        rt::ComPtr<IAccelerometer> sensor;
        EXPECT_EQ(statics->GetDefault(sensor.put()), c.hr);
        EXPECT_EQ(static_cast<bool>(sensor), c.sensor);
    }
    EXPECT_EQ(sensors_host::accelerometerDefaultCalls(), 3);
}

// A compass handler that records what it was given and on which thread.
class Recorder final : public ICompassReadingChangedHandler {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override {
        *out = nullptr;
        if (iid != IUnknown::kIid && iid != ICompassReadingChangedHandler::kIid)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++count; }
    std::uint32_t Release() override { return --count; }
    HRESULT Invoke(ICompass *, ICompassReadingChangedEventArgs *args) override {
        rt::ComPtr<ICompassReading> reading;
        EXPECT_EQ(args->get_Reading(reading.put()), S_OK);
        double magnetic = 0;
        reading->get_HeadingMagneticNorth(&magnetic);
        rt::ComPtr<IDoubleReference> trueNorth;
        reading->get_HeadingTrueNorth(trueNorth.put());
        double t = -1;
        if (trueNorth)
            trueNorth->get_Value(&t);
        seen.push_back({magnetic, t});
        onDelivery = sensors_host::compassOnDeliveryThread() && std::this_thread::get_id() != test;
        return refuse ? RPC_E_DISCONNECTED : S_OK;
    }
    std::atomic<std::uint32_t> count{1};
    std::vector<std::pair<double, double>> seen;
    bool onDelivery = false;
    bool refuse = false;
    std::thread::id test = std::this_thread::get_id();
};

TEST_F(SensorStandIns, TheCompassDeliversReadingsOnItsOwnThread) {
    auto statics = factory<ICompassStatics>(sensors::kCompassClassName);
    rt::ComPtr<ICompass> none;
    ASSERT_EQ(statics->GetDefault(none.put()), S_OK);
    EXPECT_FALSE(none) << "no compass installed";
    EXPECT_FALSE(sensors_host::compassEmit(1));
    sensors_host::compassInstall(25);
    rt::ComPtr<ICompass> compass;
    ASSERT_EQ(statics->GetDefault(compass.put()), S_OK);
    ASSERT_TRUE(compass);
    uint32_t minimum = 0;
    ASSERT_EQ(compass->get_MinimumReportInterval(&minimum), S_OK);
    EXPECT_EQ(minimum, 25u);
    ASSERT_EQ(compass->put_ReportInterval(30), S_OK);
    Recorder recorder;
    EventRegistrationToken token{};
    ASSERT_EQ(compass->add_ReadingChanged(&recorder, &token), S_OK);
    ASSERT_TRUE(sensors_host::compassEmit(12.5));
    ASSERT_TRUE(sensors_host::compassEmit(20, 21.5));
    sensors_host::compassAwaitDelivery();
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<double, double>>{{12.5, -1}, {20, 21.5}}));
    EXPECT_TRUE(recorder.onDelivery);
    EXPECT_EQ(sensors_host::compassReportInterval(), 30u);
    // A handler that reports its receiver gone is dropped.
    recorder.refuse = true;
    sensors_host::compassEmit(1);
    sensors_host::compassAwaitDelivery();
    EXPECT_EQ(sensors_host::compassHandlerCount(), 0);
    sensors_host::compassEmit(2);
    sensors_host::compassAwaitDelivery();
    EXPECT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(sensors_host::compassLog(), (std::vector<std::string>{"default", "default", "interval 30", "add"}));
    EXPECT_EQ(sensors_host::compassDelivered(), 4);
}

class PositionRecorder final : public IGeolocatorPositionChangedHandler {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override {
        *out = nullptr;
        if (iid != IUnknown::kIid && iid != IGeolocatorPositionChangedHandler::kIid)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++count; }
    std::uint32_t Release() override { return --count; }
    HRESULT Invoke(IGeolocator *, IPositionChangedEventArgs *args) override {
        rt::ComPtr<IGeoposition> position;
        rt::ComPtr<IGeocoordinate> c;
        EXPECT_EQ(args->get_Position(position.put()), S_OK);
        EXPECT_EQ(position->get_Coordinate(c.put()), S_OK);
        double lat = 0;
        c->get_Latitude(&lat);
        rt::ComPtr<IDoubleReference> altitude;
        c->get_Altitude(altitude.put());
        latitudes.push_back(lat);
        hadAltitude.push_back(static_cast<bool>(altitude));
        onDelivery = sensors_host::geolocatorOnDeliveryThread();
        return S_OK;
    }
    std::atomic<std::uint32_t> count{1};
    std::vector<double> latitudes;
    std::vector<bool> hadAltitude;
    bool onDelivery = false;
};

TEST_F(SensorStandIns, AGeolocatorIsMadeOnlyWhileInstalledAndLogsItsCallsInOrder) {
    auto f = factory<IActivationFactory>(sensors::kGeolocatorClassName);
    rt::ComPtr<IInspectable> instance;
    EXPECT_EQ(f->ActivateInstance(instance.put()), E_ACCESSDENIED);
    sensors_host::geolocatorInstall(true);
    ASSERT_EQ(f->ActivateInstance(instance.put()), S_OK);
    rt::ComPtr<IGeolocator> g;
    ASSERT_EQ(instance->QueryInterface(g.put()), S_OK);
    ASSERT_EQ(g->put_ReportInterval(1000), S_OK);
    ASSERT_EQ(g->put_MovementThreshold(2.5), S_OK);
    ASSERT_EQ(g->put_DesiredAccuracy(PositionAccuracy::High), S_OK);
    PositionAccuracy a = PositionAccuracy::Default;
    ASSERT_EQ(g->get_DesiredAccuracy(&a), S_OK);
    EXPECT_EQ(a, PositionAccuracy::High);
    PositionRecorder recorder;
    EventRegistrationToken token{};
    ASSERT_EQ(g->add_PositionChanged(&recorder, &token), S_OK);
    sensors_host::GeoFix fix;
    fix.latitude = 10;
    fix.altitude = 3;
    ASSERT_TRUE(sensors_host::geolocatorEmit(fix));
    fix.latitude = 11;
    fix.altitude.reset();
    ASSERT_TRUE(sensors_host::geolocatorEmit(fix));
    sensors_host::geolocatorAwaitDelivery();
    EXPECT_EQ(recorder.latitudes, (std::vector<double>{10, 11}));
    EXPECT_EQ(recorder.hadAltitude, (std::vector<bool>{true, false}));
    EXPECT_TRUE(recorder.onDelivery);
    rt::ComPtr<IClosable> closable;
    ASSERT_EQ(instance->QueryInterface(closable.put()), S_OK);
    ASSERT_EQ(g->remove_PositionChanged(token), S_OK);
    ASSERT_EQ(closable->Close(), S_OK);
    EXPECT_EQ(sensors_host::geolocatorOpenObjects(), 0);
    sensors_host::geolocatorEmit(fix);
    sensors_host::geolocatorAwaitDelivery();
    EXPECT_EQ(recorder.latitudes.size(), 2u) << "nothing after Close";
    std::vector<std::string> calls;
    for (const auto &c : sensors_host::geolocatorLog()) {
        calls.push_back(c.call);
        EXPECT_EQ(c.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"activate", "activate", "ReportInterval=1000", "MovementThreshold=2.5",
                                               "DesiredAccuracy=High", "DesiredAccuracy?", "PositionChanged+",
                                               "PositionChanged-", "Close"}));
}

TEST_F(SensorStandIns, FailingCallsFailUntilCleared) {
    sensors_host::geolocatorInstall(true);
    auto f = factory<IActivationFactory>(sensors::kGeolocatorClassName);
    rt::ComPtr<IInspectable> instance;
    ASSERT_EQ(f->ActivateInstance(instance.put()), S_OK);
    rt::ComPtr<IGeolocator> g;
    ASSERT_EQ(instance->QueryInterface(g.put()), S_OK);
    sensors_host::setFailing("Geolocator.ReportInterval", true);
    EXPECT_EQ(g->put_ReportInterval(1), E_FAIL);
    sensors_host::setFailing("Geolocator.ReportInterval", false);
    EXPECT_EQ(g->put_ReportInterval(1), S_OK);
    sensors_host::setFailing("Geolocator.Close", true);
    sensors_host::reset();
    rt::ComPtr<IClosable> closable;
    ASSERT_EQ(instance->QueryInterface(closable.put()), S_OK);
    EXPECT_EQ(closable->Close(), S_OK) << "the host's reset clears the failing calls";
}

} // namespace
