// The geolocation stand-in: service objects made while the service is installed, their calls logged in order
// with the calling thread, and positions delivered on the service's delivery thread to the objects not closed.
#include "platform/sensors/geolocator.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/host_calls.h"
#include "platform/rt/runtime_class.h"
#include "platform/sensors/host.h"
#include "platform/sensors/host_state.h"

namespace {

// Creates service objects on activation, remembers them by weak reference, and sends each emitted
// position to those that are still alive and open. Activation is refused until the host installs
// the service; each object then keeps its own settings and handlers, while the call log, the
// object list and the count of objects made are shared under one mutex. An emitted position is
// queued to the delivery thread, which works out the receiving objects only when the job runs.
// Closing an object both marks it closed and takes it off the list. Object calls and handlers run
// without the shared mutex held, since logging a call locks it.
HRESULT boxed(const std::optional<double> &v, IDoubleReference **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!v)
        return S_OK;
    *out = sensors::makeDoubleReference(*v);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Writes a value that is always present; optional ones go through boxed, which answers S_OK with
// null when there is none.
template <class T> HRESULT plain(T v, T *out) {
    if (!out)
        return E_POINTER;
    *out = v;
    return S_OK;
}

// One object plays all three roles: a handler goes from the arguments to the position to the
// coordinate and gets the same object each time, with one more reference. The fix is copied in and
// constant, so handlers can read it without a lock.
class Position final : public rt::RuntimeClass<Position, IGeocoordinate, IGeoposition, IPositionChangedEventArgs> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Devices.Geolocation.Geoposition"; }
    explicit Position(const sensors_host::GeoFix &fix) : fix_(fix) {}

    HRESULT get_Latitude(double *value) override { return plain(fix_.latitude, value); }
    HRESULT get_Longitude(double *value) override { return plain(fix_.longitude, value); }
    HRESULT get_Altitude(IDoubleReference **value) override { return boxed(fix_.altitude, value); }
    HRESULT get_Accuracy(double *value) override { return plain(fix_.accuracy, value); }
    HRESULT get_AltitudeAccuracy(IDoubleReference **value) override { return boxed(fix_.altitudeAccuracy, value); }
    HRESULT get_Heading(IDoubleReference **value) override { return boxed(fix_.heading, value); }
    HRESULT get_Speed(IDoubleReference **value) override { return boxed(fix_.speed, value); }
    HRESULT get_Timestamp(DateTime *value) override {
        if (!value)
            return E_POINTER;
        value->UniversalTime = fix_.timestamp;
        return S_OK;
    }
    HRESULT get_Coordinate(IGeocoordinate **value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        // The out pointer is already null here, so a failure set by the host leaves the handler no
        // stale pointer.
        if (sensors::callFails("Geolocator.Coordinate"))
            return E_FAIL;
        *value = this;
        AddRef();
        return S_OK;
    }
    HRESULT get_Position(IGeoposition **value) override {
        if (!value)
            return E_POINTER;
        *value = this;
        AddRef();
        return S_OK;
    }

private:
    const sensors_host::GeoFix fix_;
};

struct HostState {
    std::mutex mutex; // guards everything below
    bool installed = false;
    std::vector<sensors_host::GeolocatorCall> log;
    // Weak, so the list does not keep an object alive that its owner has released. Such an entry
    // stays until the state is cleared, but no longer resolves.
    std::vector<rt::ComPtr<IWeakReference>> objects; // every object made and not closed
    int made = 0;
};

// Never destroyed: the delivery thread may still run late.
HostState &host() { return rt::processSingleton<HostState>(); }

// This stand-in's own delivery thread (the host state's type tells it from the other stand-ins').
sensors::DeliveryThread &delivery() { return rt::processSingleton<sensors::DeliveryThread, HostState>(); }

// The thread id is taken here, so this must run on the thread that made the call. The caller must
// not hold the host mutex, which is locked here.
void logCall(std::string call) {
    std::lock_guard lock(host().mutex);
    host().log.push_back({std::move(call), std::this_thread::get_id()});
}

const char *accuracyName(PositionAccuracy a) { return a == PositionAccuracy::High ? "High" : "Default"; }

class Geolocator final : public rt::RuntimeClass<Geolocator, IGeolocator, IClosable> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kGeolocatorClassName; }

    HRESULT get_DesiredAccuracy(PositionAccuracy *value) override {
        if (!value)
            return E_POINTER;
        if (sensors::callFails("Geolocator.GetDesiredAccuracy"))
            return E_FAIL;
        // This read is logged, unlike those of the threshold and the interval.
        logCall("DesiredAccuracy?");
        *value = accuracy_.load();
        return S_OK;
    }
    HRESULT put_DesiredAccuracy(PositionAccuracy value) override {
        if (sensors::callFails("Geolocator.DesiredAccuracy"))
            return E_FAIL;
        // Rejected before the store and the log, so accuracy_ holds only Default or High and
        // accuracyName needs no third case.
        if (value != PositionAccuracy::Default && value != PositionAccuracy::High)
            return E_INVALIDARG;
        accuracy_.store(value);
        logCall(std::string("DesiredAccuracy=") + accuracyName(value));
        return S_OK;
    }
    HRESULT get_MovementThreshold(double *value) override { return plain(threshold_.load(), value); }
    HRESULT put_MovementThreshold(double value) override {
        if (sensors::callFails("Geolocator.MovementThreshold"))
            return E_FAIL;
        threshold_.store(value);
        // The prefix takes 18 characters and %g at most about 13, as in -1.23457e+308, so the text
        // fits. The log keeps six significant digits while the stored value stays exact: 1234567
        // is logged as 1.23457e+06.
        char text[48];
        std::snprintf(text, sizeof text, "MovementThreshold=%g", value);
        logCall(text);
        return S_OK;
    }
    HRESULT get_ReportInterval(std::uint32_t *value) override { return plain(interval_.load(), value); }
    HRESULT put_ReportInterval(std::uint32_t value) override {
        if (sensors::callFails("Geolocator.ReportInterval"))
            return E_FAIL;
        interval_.store(value);
        logCall("ReportInterval=" + std::to_string(value));
        return S_OK;
    }
    HRESULT add_PositionChanged(IGeolocatorPositionChangedHandler *handler, EventRegistrationToken *token) override {
        if (closed_.load())
            return RO_E_CLOSED;
        if (sensors::callFails("Geolocator.AddPositionChanged"))
            return E_FAIL;
        const HRESULT hr = source_.add(handler, token);
        if (SUCCEEDED(hr))
            logCall("PositionChanged+");
        return hr;
    }
    // Works on a closed object too, so a handler can still be taken off after Close.
    HRESULT remove_PositionChanged(EventRegistrationToken token) override {
        if (sensors::callFails("Geolocator.RemovePositionChanged"))
            return E_FAIL;
        logCall("PositionChanged-");
        return source_.remove(token);
    }
    HRESULT Close() override {
        if (sensors::callFails("Geolocator.Close"))
            return E_FAIL;
        logCall("Close");
        // Set before the object leaves the list: a delivery that has already copied the list may
        // still reach this object, and raise then sees the flag and skips it. A second Close is
        // logged again and finds nothing to remove.
        closed_.store(true);
        forget();
        return S_OK;
    }

    // The flag is tested once, before the handlers are called, so a Close made during delivery
    // does not stop the round in progress.
    void raise(Position *position) {
        if (!closed_.load())
            source_.invoke(static_cast<IGeolocator *>(this), static_cast<IPositionChangedEventArgs *>(position));
    }
    std::size_t handlers() const { return source_.size(); }

private:
    // Drops this object from the host's list.
    void forget() {
        // Entries are matched by pointer, which relies on GetWeakReference giving the same weak
        // reference object as it did at activation.
        rt::ComPtr<IWeakReference> mine;
        if (FAILED(GetWeakReference(mine.put())))
            return;
        // Declared before the lock, so the removed references are released after the mutex is
        // freed.
        std::vector<rt::ComPtr<IWeakReference>> dropped;
        std::lock_guard lock(host().mutex);
        auto &objects = host().objects;
        for (auto it = objects.begin(); it != objects.end();) {
            if (it->get() == mine.get()) {
                dropped.push_back(std::move(*it));
                it = objects.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::atomic<PositionAccuracy> accuracy_{PositionAccuracy::Default};
    std::atomic<double> threshold_{0.0};
    std::atomic<std::uint32_t> interval_{0};
    std::atomic<bool> closed_{false};
    rt::EventSource<IGeolocatorPositionChangedHandler> source_;
};

// Copies the weak list under the lock and resolves it outside, because dropping a resolved
// reference may destroy the object. Of three objects made, with one closed and one released by its
// owner, one is returned.
std::vector<rt::ComPtr<Geolocator>> liveObjects() {
    std::vector<rt::ComPtr<IWeakReference>> weak;
    {
        std::lock_guard lock(host().mutex);
        weak = host().objects;
    }
    std::vector<rt::ComPtr<Geolocator>> live;
    for (auto &w : weak) {
        rt::ComPtr<IGeolocator> object;
        // Resolve can succeed with a null result when the object is gone, so both are checked. The
        // cast back holds because only Geolocator objects are put on the list.
        if (SUCCEEDED(w->Resolve(object.put())) && object)
            live.push_back(rt::ComPtr<Geolocator>(static_cast<Geolocator *>(object.get())));
    }
    return live;
}

class Factory final : public rt::RuntimeClass<Factory, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kGeolocatorClassName; }
    HRESULT ActivateInstance(IInspectable **instance) override {
        if (!instance)
            return E_POINTER;
        *instance = nullptr;
        {
            std::lock_guard lock(host().mutex);
            // Logged before the installed check, so refused activations show up as well. It is
            // appended directly because the mutex is already held.
            host().log.push_back({"activate", std::this_thread::get_id()});
            if (!host().installed)
                return E_ACCESSDENIED; // no location service, or location is turned off
        }
        if (sensors::callFails("Geolocator.Activate"))
            return E_FAIL;
        auto object = rt::ComPtr<Geolocator>::attach(rt::makeObject<Geolocator>());
        if (!object)
            return E_OUTOFMEMORY;
        rt::ComPtr<IWeakReference> weak;
        if (FAILED(object->GetWeakReference(weak.put())))
            return E_FAIL;
        {
            std::lock_guard lock(host().mutex);
            // Reached only when nothing can fail any more, so made counts successful activations
            // and the list holds no half-made object.
            host().objects.push_back(weak);
            ++host().made;
        }
        *instance = object->asInspectable();
        (*instance)->AddRef();
        return S_OK;
    }
};

} // namespace

namespace sensors {

// One for the process, never released.
IActivationFactory *geolocatorFactory() { return &rt::processSingleton<Factory>(); }

void geolocatorClearHostState() {
    // Comes before the lock, since delivery jobs lock the same mutex to find their objects.
    delivery().stop();
    std::vector<rt::ComPtr<IWeakReference>> dropped;
    std::lock_guard lock(host().mutex);
    // Objects still held by their owners live on and are not marked closed, but they are off the
    // list and get no further positions.
    dropped.swap(host().objects);
    host().installed = false;
    host().log.clear();
    host().made = 0;
}

} // namespace sensors

namespace sensors_host {

// Affects later activations only; objects made earlier stay on the list and still receive
// positions.
void geolocatorInstall(bool installed) {
    std::lock_guard lock(host().mutex);
    host().installed = installed;
}

bool geolocatorEmit(const GeoFix &fix) {
    auto position = rt::ComPtr<Position>::attach(rt::makeObject<Position>(fix));
    if (!position)
        return false;
    // The receivers are looked up when the job runs, so an object activated after the emit but
    // before delivery gets the position too. They all share one position object, which the job
    // keeps alive.
    delivery().post([position] {
        for (auto &object : liveObjects())
            object->raise(position.get());
    });
    // True means the position was queued, even if no object exists to receive it.
    return true;
}

void geolocatorAwaitDelivery() { delivery().drain(); }

bool geolocatorOnDeliveryThread() { return delivery().onThread(); }

std::vector<GeolocatorCall> geolocatorLog() {
    std::lock_guard lock(host().mutex);
    return host().log;
}

int geolocatorObjectsMade() {
    std::lock_guard lock(host().mutex);
    return host().made;
}

int geolocatorOpenObjects() { return static_cast<int>(liveObjects().size()); }

// Sums over the objects alive and not closed: two objects with 2 handlers and 1 handler give 3.
int geolocatorHandlerCount() {
    int n = 0;
    for (auto &object : liveObjects())
        n += static_cast<int>(object->handlers());
    return n;
}

} // namespace sensors_host
