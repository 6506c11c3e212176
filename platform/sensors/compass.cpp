// The compass stand-in: one installed sensor at a time, its interval and handler log, and readings delivered on
// its delivery thread.
#include "platform/sensors/compass.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/host_calls.h"
#include "platform/rt/runtime_class.h"
#include "platform/sensors/host.h"
#include "platform/sensors/host_state.h"

namespace {

// Keeps at most one installed sensor in process-wide state and hands it to callers through the
// statics object. A reading is made on the emitting thread, queued together with the sensor it is
// meant for, and raised to the handlers on the delivery thread. One mutex guards the installed
// sensor, the call log and the delivery count; it is not held while handlers run, so a handler may
// call back into the sensor. The reading never changes once built and serves as its own event
// arguments, so get_Reading returns the same object with one more reference.
class Reading final : public rt::RuntimeClass<Reading, ICompassReading, ICompassReadingChangedEventArgs> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Devices.Sensors.CompassReading"; }
    Reading(double magnetic, std::optional<double> trueNorth) : magnetic_(magnetic), trueNorth_(trueNorth) {}

    HRESULT get_Timestamp(DateTime *value) override {
        if (!value)
            return E_POINTER;
        value->UniversalTime = 0;
        return S_OK;
    }
    HRESULT get_HeadingMagneticNorth(double *value) override {
        if (!value)
            return E_POINTER;
        *value = magnetic_;
        return S_OK;
    }
    HRESULT get_HeadingTrueNorth(IDoubleReference **value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        if (!trueNorth_)
            return S_OK;
        *value = sensors::makeDoubleReference(*trueNorth_);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_Reading(ICompassReading **value) override {
        if (!value)
            return E_POINTER;
        *value = this;
        AddRef();
        return S_OK;
    }

private:
    const double magnetic_;
    const std::optional<double> trueNorth_;
};

class Compass;

struct HostState {
    std::mutex mutex;           // guards everything below
    rt::ComPtr<Compass> sensor; // the installed sensor, null when none
    std::vector<std::string> log;
    int delivered = 0;
};

// Never destroyed: the delivery thread may still run late.
HostState &host() { return rt::processSingleton<HostState>(); }

// This stand-in's own delivery thread (the host state's type tells it from the other stand-ins').
sensors::DeliveryThread &delivery() { return rt::processSingleton<sensors::DeliveryThread, HostState>(); }

// Takes the host mutex, which is not recursive, so code that already holds it must append to the
// log directly.
void logCall(std::string line) {
    std::lock_guard lock(host().mutex);
    host().log.push_back(std::move(line));
}

class Compass final : public rt::RuntimeClass<Compass, ICompass> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kCompassClassName; }
    explicit Compass(std::uint32_t minimum) : minimum_(minimum) {}

    HRESULT get_MinimumReportInterval(std::uint32_t *value) override {
        if (!value)
            return E_POINTER;
        if (sensors::callFails("Compass.MinimumReportInterval"))
            return E_FAIL;
        *value = minimum_;
        return S_OK;
    }
    // A call made to fail changes nothing and leaves no log entry. Otherwise the value is stored
    // as given: put 20 logs "interval 20", and the getter then answers 20.
    HRESULT put_ReportInterval(std::uint32_t value) override {
        if (sensors::callFails("Compass.ReportInterval"))
            return E_FAIL;
        interval_.store(value);
        logCall("interval " + std::to_string(value));
        return S_OK;
    }
    HRESULT get_ReportInterval(std::uint32_t *value) override {
        if (!value)
            return E_POINTER;
        *value = interval_.load();
        return S_OK;
    }
    HRESULT add_ReadingChanged(ICompassReadingChangedHandler *handler, EventRegistrationToken *token) override {
        if (sensors::callFails("Compass.AddReadingChanged"))
            return E_FAIL;
        const HRESULT hr = source_.add(handler, token);
        // Only a registration that succeeded is logged, while a removal is logged before its token
        // is looked up.
        if (SUCCEEDED(hr))
            logCall("add");
        return hr;
    }
    HRESULT remove_ReadingChanged(EventRegistrationToken token) override {
        if (sensors::callFails("Compass.RemoveReadingChanged"))
            return E_FAIL;
        logCall("remove");
        return source_.remove(token);
    }

    void raise(Reading *reading) { source_.invoke(static_cast<ICompass *>(this), reading); }
    std::uint32_t interval() const { return interval_.load(); }
    std::size_t handlers() const { return source_.size(); }

private:
    const std::uint32_t minimum_;
    // Atomic because the host can read it from one thread while a caller sets it on another; the
    // host mutex does not cover it.
    std::atomic<std::uint32_t> interval_{0};
    rt::EventSource<ICompassReadingChangedHandler> source_;
};

class Statics final : public rt::RuntimeClass<Statics, ICompassStatics, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kCompassClassName; }
    HRESULT GetDefault(ICompass **result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (sensors::callFails("Compass.GetDefault"))
            return E_FAIL;
        std::lock_guard lock(host().mutex);
        // Appended directly, since logCall would lock the mutex already held here. The call is
        // logged even when no sensor is installed and the answer is null.
        host().log.emplace_back("default");
        if (host().sensor) {
            *result = host().sensor.get();
            (*result)->AddRef();
        }
        return S_OK;
    }
    HRESULT ActivateInstance(IInspectable **instance) override {
        if (instance)
            *instance = nullptr;
        return E_NOTIMPL;
    }
};

// Copies the pointer under the lock, so the caller's reference keeps the sensor alive even if
// another one is installed or the state is cleared right after.
rt::ComPtr<Compass> installed() {
    std::lock_guard lock(host().mutex);
    return host().sensor;
}

} // namespace

namespace sensors {

// One for the process, never released.
IActivationFactory *compassFactory() { return &rt::processSingleton<Statics>(); }

void compassClearHostState() {
    // Done before taking the lock: a queued delivery locks the same mutex to count itself, so
    // waiting for it with the lock held could deadlock.
    delivery().stop();
    // Declared before the lock so that it is destroyed after it: the sensor's last reference, and
    // with it its handlers, is then released with the mutex free.
    rt::ComPtr<Compass> dropped;
    std::lock_guard lock(host().mutex);
    dropped = std::move(host().sensor);
    host().log.clear();
    host().delivered = 0;
}

} // namespace sensors

namespace sensors_host {

// Interval and handlers belong to the sensor object, so a newly installed one starts with interval
// 0 and no handlers. The log and the delivery count carry on.
void compassInstall(std::uint32_t minimumIntervalMs) {
    auto sensor = rt::ComPtr<Compass>::attach(new Compass(minimumIntervalMs));
    std::lock_guard lock(host().mutex);
    host().sensor = sensor;
}

bool compassEmit(double magneticNorth, std::optional<double> trueNorth) {
    rt::ComPtr<Compass> sensor = installed();
    if (!sensor)
        return false;
    auto reading = rt::ComPtr<Reading>::attach(new Reading(magneticNorth, trueNorth));
    // The job holds its own references to both objects. A reading emitted before a replacement
    // still goes to the old sensor.
    delivery().post([sensor, reading] {
        sensor->raise(reading.get());
        std::lock_guard lock(host().mutex);
        // Counted after the handlers have returned, once per reading: one reading with three
        // handlers adds 1, and with no handlers it adds 1 as well.
        ++host().delivered;
    });
    return true;
}

void compassAwaitDelivery() { delivery().drain(); }

int compassDelivered() {
    std::lock_guard lock(host().mutex);
    return host().delivered;
}

// The answer 0 means either that no sensor is installed or that its interval was not set.
std::uint32_t compassReportInterval() {
    rt::ComPtr<Compass> sensor = installed();
    return sensor ? sensor->interval() : 0;
}

int compassHandlerCount() {
    rt::ComPtr<Compass> sensor = installed();
    return sensor ? static_cast<int>(sensor->handlers()) : 0;
}

std::vector<std::string> compassLog() {
    std::lock_guard lock(host().mutex);
    return host().log;
}

bool compassOnDeliveryThread() { return delivery().onThread(); }

} // namespace sensors_host
