// Values the sensor stand-ins hand out: a boxed optional double (a reading's value that a sensor may not have),
// the platform's date-time (100-nanosecond ticks) and the delivery thread on which a sensor raises its events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/rt/unknown.h"

struct DateTime {
    std::int64_t UniversalTime; // 100-nanosecond ticks since 1601-01-01
};

// A value that is present: a reading field that is absent is a null reference.
struct IDoubleReference : IInspectable {
    static constexpr GUID kIid{0x2F2D6C29, 0x5473, 0x5F3E, {0x92, 0xE7, 0x96, 0x57, 0x2B, 0xB9, 0x90, 0xE2}};
    virtual HRESULT get_Value(double *value) = 0;

protected:
    ~IDoubleReference() = default;
};

namespace sensors {

// A new boxed value with its one reference, or null when memory runs out.
IDoubleReference *makeDoubleReference(double value);

// One thread that runs posted work in order, as a sensor raises its events on a thread of its own. It starts with
// the first post; drain waits until everything posted before has run; stop runs what is queued and joins.
class DeliveryThread {
public:
    DeliveryThread() = default;
    ~DeliveryThread() { stop(); }
    DeliveryThread(const DeliveryThread &) = delete;
    DeliveryThread &operator=(const DeliveryThread &) = delete;

    void post(std::function<void()> work);
    void drain();
    void stop();
    // True on the delivery thread itself.
    bool onThread() const;

private:
    void run();

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false; // a piece of work is being run
    bool stopping_ = false;
    std::thread thread_;
};

// Failure injection for the host: whether the named call ("Compass.GetDefault", "Geolocator.ReportInterval",
// ...) is to fail.
bool callFails(const char *call);

} // namespace sensors
