// The location extension. One mutex (the location lock) guards the handler's fields (the service object, its
// token, the settings the next service object gets) and the attached globals block. A position update reads the
// fix into a local record first, then stores it into the block and posts the callback under the lock, so no
// update touches a block after its term; the getters copy under the lock. The UI-thread bodies take only the
// location lock, never the API lock the waiting application thread holds, and the waiting thread does not hold
// the location lock while it waits.
#include "win8/sensors/location_extension.h"

#include <cstring>
#include <mutex>

#include "core/api/api_errors.h"
#include "core/config/config_settings.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_ui_thread.h"
#include "core/ext/ext_entries.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/sensors/activation.h"
#include "platform/sensors/geolocator.h"
#include "win8/sensors/sensor_handler.h"

namespace {

using PositionDelegate =
    sensors_room::WeakDelegate<IGeolocatorPositionChangedHandler, IGeolocator, IPositionChangedEventArgs>;

constexpr char kName[] = "qorLocation";
constexpr uint32_t kHash = extNameHash(kName);
constexpr char16_t kGeolocatorClass[] = u"Windows.Devices.Geolocation.Geolocator";
constexpr int32_t kCallbackIds = 1;

constexpr int32_t kBodyHeld = 1, kBodyNone = 2, kBodyFailed = 3;

struct Settings {
    uint32_t interval = 5000; // milliseconds
    double distance = 2;      // metres
    bool high = false;
};

// The handler object's fields (qorLocationHandler) and the attached block.
struct Handler {
    std::mutex mutex; // the location lock: guards everything below
    rt::ComPtr<IGeolocator> service;
    EventRegistrationToken token{0};
    Settings settings;
    LocationState *block = nullptr;
};

Handler &handler() {
    static auto *h = new Handler; // never destroyed: a late position may still ask for the lock
    return *h;
}

// The object the delegate holds weakly: made with the library, released when it unloads.
const rt::ComPtr<sensors_room::SensorHandler> gHandlerObject =
    rt::ComPtr<sensors_room::SensorHandler>::attach(rt::makeObject<sensors_room::SensorHandler>());

void recordError(int32_t code) { errorRecord(kHash, code, kSeverityNormal); }

// An optional value of a fix through its getter: 0 when absent; false when the getter failed.
template <class Getter> bool optionalValue(Getter getter, double *out) {
    *out = 0;
    rt::ComPtr<IDoubleReference> reference;
    if (FAILED(getter(reference.put())))
        return false;
    return !reference || SUCCEEDED(reference->get_Value(out));
}

struct Fix {
    qorLocationPosition position{};
    double speed = 0, heading = 0;
};

// The fix's fields in their read order; false when a platform call failed (the update is dropped).
bool readFix(IPositionChangedEventArgs *args, Fix *fix) {
    rt::ComPtr<IGeoposition> position;
    rt::ComPtr<IGeocoordinate> c;
    if (args == nullptr || FAILED(args->get_Position(position.put())) || !position ||
        FAILED(position->get_Coordinate(c.put())) || !c)
        return false;
    IGeocoordinate *coordinate = c.get();
    DateTime timestamp{0};
    qorLocationPosition &p = fix->position;
    if (FAILED(coordinate->get_Longitude(&p.longitude)) || FAILED(coordinate->get_Latitude(&p.latitude)) ||
        !optionalValue([=](IDoubleReference **r) { return coordinate->get_Altitude(r); }, &p.altitude) ||
        FAILED(coordinate->get_Accuracy(&p.horizontalAccuracy)) ||
        !optionalValue([=](IDoubleReference **r) { return coordinate->get_AltitudeAccuracy(r); },
                       &p.verticalAccuracy) ||
        FAILED(coordinate->get_Timestamp(&timestamp)) ||
        !optionalValue([=](IDoubleReference **r) { return coordinate->get_Speed(r); }, &fix->speed) ||
        !optionalValue([=](IDoubleReference **r) { return coordinate->get_Heading(r); }, &fix->heading))
        return false;
    p.timestamp = timestamp.UniversalTime;
    return true;
}

} // namespace

void locationOnPositionChanged(IPositionChangedEventArgs *args) {
    Fix fix;
    if (!readFix(args, &fix))
        return;
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    LocationState *s = h.block;
    if (s == nullptr)
        return;
    s->fix = 1;
    s->position = fix.position;
    s->course.speed = fix.speed;
    s->course.heading = fix.heading;
    s->type = kLocationTypeFix;
    std::memset(s->extended.cleared, 0, sizeof s->extended.cleared);
    // The payload is the block itself, not a copy: the callback finds the fix's position at its start.
    callbackPost(static_cast<int32_t>(kHash), QOR_LOCATION_CALLBACK_FIX, s, 0, nullptr, false, nullptr, nullptr);
}

namespace {

// Locked.
void resetMarkers(LocationState *s) {
    s->fix = 0;
    for (double &d : s->course.unused)
        d = -1.0;
    for (int32_t &n : s->extended.counts)
        n = -1;
    s->extended.value = -1.0;
}

// Locked: lets go of a service object that start could not finish.
void dropService(rt::ComPtr<IGeolocator> &service, bool subscribed, EventRegistrationToken token) {
    if (subscribed)
        service->remove_PositionChanged(token);
    rt::ComPtr<IClosable> closable;
    if (SUCCEEDED(service->QueryInterface(closable.put())) && closable)
        closable->Close();
    service = nullptr;
}

bool holdsService() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    return static_cast<bool>(h.service);
}

} // namespace

int32_t locationStartOnUIThread() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.service)
        return kBodyHeld;
    const rt::HString name{std::u16string_view(kGeolocatorClass)};
    rt::ComPtr<IActivationFactory> factory;
    rt::ComPtr<IInspectable> instance;
    rt::ComPtr<IGeolocator> service;
    if (FAILED(sensorsGetActivationFactory(name.get(), IActivationFactory::kIid,
                                           reinterpret_cast<void **>(factory.put()))) ||
        !factory || FAILED(factory->ActivateInstance(instance.put())) || !instance ||
        FAILED(instance->QueryInterface(service.put())) || !service)
        return kBodyNone;
    PositionAccuracy accuracy = PositionAccuracy::Default;
    if (FAILED(service->put_ReportInterval(h.settings.interval)) ||
        FAILED(service->put_MovementThreshold(h.settings.distance)) ||
        FAILED(service->put_DesiredAccuracy(h.settings.high ? PositionAccuracy::High : PositionAccuracy::Default)) ||
        FAILED(service->get_DesiredAccuracy(&accuracy))) {
        dropService(service, false, {});
        return kBodyFailed;
    }
    rt::ComPtr<IGeolocatorPositionChangedHandler> delegate =
        PositionDelegate::make(gHandlerObject.get(), locationOnPositionChanged);
    EventRegistrationToken token{0};
    if (!delegate || FAILED(service->add_PositionChanged(delegate.get(), &token))) {
        dropService(service, false, {});
        return kBodyFailed;
    }
    h.service = service;
    h.token = token;
    return kBodyHeld;
}

int32_t locationStopOnUIThread() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (!h.service)
        return kBodyHeld;
    if (FAILED(h.service->remove_PositionChanged(h.token)))
        return kBodyFailed;
    rt::ComPtr<IClosable> closable;
    if (FAILED(h.service->QueryInterface(closable.put())) || !closable || FAILED(closable->Close()))
        return kBodyFailed;
    h.service = nullptr;
    h.token = {0};
    return kBodyHeld;
}

bool locationHoldsService() { return holdsService(); }

int32_t qorLocationInit() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block != nullptr)
        return 0;
    h.block = static_cast<LocationState *>(qorExtGetGlobals(kHash));
    if (h.block == nullptr)
        return 1;
    resetMarkers(h.block);
    return 0;
}

void qorLocationTerminate() {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block != nullptr)
        h.block->fix = 0;
    h.block = nullptr;
}

extern "C" {

int32_t qorLocationRegister(int32_t callbackId, qorLocationCallback fn, void *userData) {
    return qorExtRegisterCallback(static_cast<int32_t>(kHash), kCallbackIds, callbackId, fn, userData, false);
}

int32_t qorLocationUnregister(int32_t callbackId, qorLocationCallback fn) {
    return qorExtUnregisterCallback(static_cast<int32_t>(kHash), kCallbackIds, callbackId, fn, nullptr);
}

int32_t qorLocationReserved() { return 0; }

int32_t qorLocationGetError() { return errorGetAndClear(kHash); }

int32_t qorLocationStart() {
    Handler &h = handler();
    {
        std::lock_guard lock(h.mutex);
        if (h.block == nullptr)
            return 1;
        if (h.block->started != 0)
            return 0;
    }
    // Read here, on the application's thread: the body that makes the service object runs on the UI thread.
    Settings settings;
    const int32_t interval = configRead(qor::setting::LocUpdateInterval);
    settings.interval = interval < 0 ? 0u : static_cast<uint32_t>(interval);
    settings.distance = static_cast<double>(configRead(qor::setting::LocUpdateDistance));
    settings.high = configRead(qor::setting::LocUseHighPositionAccuracy) == 1;
    {
        std::lock_guard lock(h.mutex);
        h.settings = settings;
    }
    const int32_t body = threadCallOnUIThread(reinterpret_cast<void *>(&locationStartOnUIThread), 0);
    if (body == kBodyFailed)
        recordError(kErrorFailed);
    std::lock_guard lock(h.mutex);
    if (!h.service || h.block == nullptr)
        return 1;
    h.block->started = 1;
    return 0;
}

int32_t qorLocationStop() {
    Handler &h = handler();
    {
        std::lock_guard lock(h.mutex);
        if (h.block == nullptr || h.block->started == 0)
            return 1;
    }
    const int32_t body = threadCallOnUIThread(reinterpret_cast<void *>(&locationStopOnUIThread), 0);
    if (body == kBodyFailed)
        recordError(kErrorFailed);
    std::lock_guard lock(h.mutex);
    if (h.service)
        return 1;
    if (h.block != nullptr)
        h.block->started = 0;
    return 0;
}

int32_t qorLocationGet(qorLocationPosition *out) {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block == nullptr || h.block->started == 0)
        return 1;
    if (out == nullptr) {
        recordError(kErrorBadParameter);
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    if (h.block->fix == 0)
        return 1;
    *out = h.block->position;
    return 0;
}

int32_t qorLocationGetInt(int32_t property) {
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    const LocationState *s = h.block;
    switch (property) {
    case QOR_LOCATION_TYPE:
        return s != nullptr ? s->type : 0;
    case QOR_LOCATION_STARTED:
        return s != nullptr && s->started != 0 ? 1 : 0;
    case QOR_LOCATION_HAS_FIX:
        return s != nullptr && s->fix != 0 ? 1 : 0;
    default:
        recordError(kErrorBadParameter);
        return -1;
    }
}

int32_t qorLocationGetExtendedData(qorLocationExtendedData *out) {
    if (out == nullptr) {
        recordError(kErrorBadParameter);
        return 1;
    }
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block == nullptr || h.block->fix == 0)
        return 1;
    std::memcpy(out, &h.block->extended, sizeof *out);
    return 0;
}

int32_t qorLocationGetCourse(qorLocationCourse *out) {
    if (out == nullptr) {
        recordError(kErrorBadParameter);
        return 1;
    }
    Handler &h = handler();
    std::lock_guard lock(h.mutex);
    if (h.block == nullptr || h.block->fix == 0)
        return 1;
    *out = h.block->course;
    return 0;
}

} // extern "C"

// The qorLocation row of the built-in extensions (and its second name, Location).
namespace {
void *const kMembers[QOR_LOCATION_MEMBERS] = {reinterpret_cast<void *>(&qorLocationRegister),
                                              reinterpret_cast<void *>(&qorLocationUnregister),
                                              reinterpret_cast<void *>(&qorLocationReserved),
                                              reinterpret_cast<void *>(&qorLocationGetError),
                                              reinterpret_cast<void *>(&qorLocationStart),
                                              reinterpret_cast<void *>(&qorLocationStop),
                                              reinterpret_cast<void *>(&qorLocationGet),
                                              reinterpret_cast<void *>(&qorLocationGetInt),
                                              reinterpret_cast<void *>(&qorLocationGetExtendedData),
                                              reinterpret_cast<void *>(&qorLocationGetCourse)};
const intptr_t kFlags[QOR_LOCATION_MEMBERS] = {};
} // namespace
extern const ExtBuiltInRow kLocationExtension{kName,
                                              "Location",
                                              kMembers,
                                              QOR_LOCATION_MEMBERS,
                                              kFlags,
                                              qorLocationInit,
                                              qorLocationTerminate,
                                              kLocationGlobalsSize};
