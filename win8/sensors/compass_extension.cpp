// The compass extension. One mutex (the compass lock) guards the handler's fields and the attached globals block:
// readings arrive on the sensor's thread and write the heading record under it, the members read it under it, and
// a term detaches the block under it, so that no reading writes into a block after its term. Platform calls that
// subscribe and unsubscribe are made under it too; the sensor never holds its own lock while it delivers.
#include "win8/sensors/compass_extension.h"

#include <cmath>
#include <mutex>

#include "core/api/api_errors.h"
#include "core/device/device_properties.h"
#include "core/ext/ext_entries.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/sensors/activation.h"
#include "platform/sensors/compass.h"
#include "win8/sensors/accelerometer_device.h"
#include "win8/sensors/sensor_handler.h"

namespace {

using ReadingDelegate =
    sensors_room::WeakDelegate<ICompassReadingChangedHandler, ICompass, ICompassReadingChangedEventArgs>;

constexpr char kName[] = "qorCompass";
constexpr uint32_t kHash = extNameHash(kName);
constexpr char16_t kCompassClass[] = u"Windows.Devices.Sensors.Compass";
constexpr uint32_t kShortestInterval = 16; // milliseconds
constexpr double kPi = 3.141592653589793;

// The handler object's fields (qorCompassHandler), the object itself and the attached block.
struct Handler {
    std::mutex mutex; // the compass lock: guards everything below
    bool subscribed = false;
    rt::ComPtr<ICompass> sensor;
    EventRegistrationToken token{0};
    CompassState *block = nullptr;
};

Handler &handler() {
    static auto *h = new Handler; // never destroyed: a late reading may still ask for the lock
    return *h;
}

// The object the delegate holds weakly: made with the library, released when it unloads.
const rt::ComPtr<sensors_room::SensorHandler> gHandlerObject =
    rt::ComPtr<sensors_room::SensorHandler>::attach(rt::makeObject<sensors_room::SensorHandler>());

void recordError(int32_t code) { errorRecord(kHash, code, kSeverityNormal); }

// Locked.
bool checkSensorLocked(Handler &h) {
    if (h.sensor)
        return true;
    const rt::HString name{std::u16string_view(kCompassClass)};
    rt::ComPtr<ICompassStatics> statics;
    if (FAILED(
            sensorsGetActivationFactory(name.get(), ICompassStatics::kIid, reinterpret_cast<void **>(statics.put()))) ||
        !statics)
        return false;
    rt::ComPtr<ICompass> sensor;
    if (FAILED(statics->GetDefault(sensor.put())))
        return false;
    h.sensor = sensor;
    return static_cast<bool>(h.sensor);
}

void onReading(ICompassReadingChangedEventArgs *args) {
    rt::ComPtr<ICompassReading> reading;
    double heading = 0;
    if (args == nullptr || FAILED(args->get_Reading(reading.put())) || !reading ||
        FAILED(reading->get_HeadingMagneticNorth(&heading)))
        return;
    rt::ComPtr<IDoubleReference> trueNorth;
    if (SUCCEEDED(reading->get_HeadingTrueNorth(trueNorth.put())) && trueNorth) {
        double value = 0;
        if (SUCCEEDED(trueNorth->get_Value(&value)))
            heading = value;
    }
    const uint32_t turns =
        static_cast<uint32_t>(deviceGetSurfaceRotation()) + static_cast<uint32_t>(accelerometerRotation());
    qorCompassHeadingData record{};
    if (!compassHeadingRecord(heading, static_cast<int32_t>(turns & 3u), &record))
        return;
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block != nullptr && h.subscribed)
        h.block->heading = record;
}

// Locked. 0, 1 without a sensor, 2 when a platform call failed.
int32_t subscribeLocked(Handler &h) {
    if (!h.sensor)
        return 1;
    if (h.subscribed)
        return 0;
    uint32_t minimum = 0;
    if (FAILED(h.sensor->get_MinimumReportInterval(&minimum)))
        return 2;
    if (FAILED(h.sensor->put_ReportInterval(minimum <= kShortestInterval ? kShortestInterval : minimum)))
        return 2;
    rt::ComPtr<ICompassReadingChangedHandler> delegate = ReadingDelegate::make(gHandlerObject.get(), onReading);
    EventRegistrationToken token{0};
    if (!delegate || FAILED(h.sensor->add_ReadingChanged(delegate.get(), &token))) {
        h.sensor->put_ReportInterval(0);
        return 2;
    }
    h.token = token;
    h.subscribed = true;
    return 0;
}

// Locked.
void unsubscribeLocked(Handler &h) {
    if (!h.sensor || !h.subscribed)
        return;
    h.subscribed = false;
    h.sensor->remove_ReadingChanged(h.token);
    h.sensor->put_ReportInterval(0);
}

} // namespace

bool compassHeadingRecord(double heading, int32_t r, qorCompassHeadingData *out) {
    if (!std::isfinite(heading))
        return false;
    const double a = heading * kPi / 180;
    int32_t x = static_cast<int32_t>(std::sin(a) * 1000);
    int32_t y = static_cast<int32_t>(std::cos(a) * 1000);
    // The remainder is exact, so truncating it gives the truncated heading's remainder without the conversion of
    // a heading too large for 32 bits.
    int32_t h = static_cast<int32_t>(std::fmod(heading, 360.0));
    switch (r & 3) {
    case 1: {
        const int32_t t = x;
        x = -y;
        y = t;
        h += 90;
        break;
    }
    case 2:
        x = -x;
        y = -y;
        h += 180;
        break;
    case 3: {
        const int32_t t = x;
        x = y;
        y = -t;
        h += 270;
        break;
    }
    default:
        break;
    }
    *out = {x, y, 0, ((h % 360) + 360) % 360};
    return true;
}

bool compassCheckSensor() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    return checkSensorLocked(h);
}

int32_t compassSubscribe() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    return subscribeLocked(h);
}

void compassUnsubscribe() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    unsubscribeLocked(h);
}

bool compassSubscribed() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    return h.subscribed;
}

void compassForgetSensor() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    unsubscribeLocked(h);
    h.sensor = nullptr;
}

int32_t qorCompassInit() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (!checkSensorLocked(h))
        return 1;
    if (h.block == nullptr) {
        h.block = static_cast<CompassState *>(qorExtGetGlobals(kHash));
        if (h.block == nullptr)
            return 1;
    }
    return 0;
}

void qorCompassTerminate() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    unsubscribeLocked(h);
    h.block = nullptr;
}

extern "C" {

int32_t qorCompassStart() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block == nullptr)
        return 1;
    const int32_t result = subscribeLocked(h);
    if (result == 2)
        recordError(kErrorFailed);
    if (result != 0)
        return 1;
    h.block->started = 1;
    h.block->heading.heading = -1;
    return 0;
}

void qorCompassStop() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    unsubscribeLocked(h);
    if (h.block != nullptr)
        h.block->started = 0;
}

int32_t qorCompassGetHeading() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block == nullptr || h.block->started == 0)
        return -1;
    return h.block->heading.heading;
}

int32_t qorCompassGetHeadingData(qorCompassHeadingData *out) {
    if (out == nullptr) {
        recordError(kErrorBadParameter);
        return 1;
    }
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block == nullptr || h.block->started == 0 || h.block->heading.heading == -1)
        return 1;
    *out = h.block->heading;
    return 0;
}

} // extern "C"

// The qorCompass row of the built-in extensions (and its second name, Compass).
namespace {
void *const kMembers[QOR_COMPASS_MEMBERS] = {
    reinterpret_cast<void *>(&qorCompassStart), reinterpret_cast<void *>(&qorCompassStop),
    reinterpret_cast<void *>(&qorCompassGetHeading), reinterpret_cast<void *>(&qorCompassGetHeadingData)};
const intptr_t kFlags[QOR_COMPASS_MEMBERS] = {};
} // namespace
extern const ExtBuiltInRow kCompassExtension{
    kName, "Compass", kMembers, QOR_COMPASS_MEMBERS, kFlags, qorCompassInit, qorCompassTerminate, kCompassGlobalsSize};
