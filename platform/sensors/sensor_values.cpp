// The boxed double, the delivery thread and the failing-call set of the sensor stand-ins.
#include "platform/sensors/sensor_values.h"

#include <set>
#include <string>

#include "platform/rt/host_calls.h"
#include "platform/rt/runtime_class.h"
#include "platform/sensors/host.h"
#include "platform/sensors/host_state.h"

namespace {

class DoubleReference final : public rt::RuntimeClass<DoubleReference, IDoubleReference> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.IReference`1<Double>"; }
    explicit DoubleReference(double value) : value_(value) {}
    HRESULT get_Value(double *value) override {
        if (!value)
            return E_POINTER;
        *value = value_;
        return S_OK;
    }

private:
    const double value_;
};

struct Failing {
    std::mutex mutex; // guards calls
    std::set<std::string> calls;
};

// Never destroyed: sensor threads may ask late.
Failing &failing() { return rt::processSingleton<Failing>(); }

} // namespace

namespace sensors {

IDoubleReference *makeDoubleReference(double value) { return rt::makeObject<DoubleReference>(value); }

void DeliveryThread::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    queue_.push_back(std::move(work));
    // True for the first post and again after stop has moved the thread away, so the object can be
    // reused. The new thread waits in run for the mutex held here.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void DeliveryThread::drain() {
    std::unique_lock lock(mutex_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        return; // the thread cannot wait for itself
    // An empty queue is not enough, since the last piece leaves the queue before it runs. Work
    // posted while this waits is waited for too.
    idle_.wait(lock, [this] { return queue_.empty() && !running_; });
}

// Must be called from another thread, as a thread cannot join itself. The thread is moved out so
// that the join happens without the mutex, which run needs to finish the queue. Until the join is
// over, stopping_ makes post drop new work.
void DeliveryThread::stop() {
    std::thread joined;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
        joined = std::move(thread_);
    }
    if (joined.joinable())
        joined.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

bool DeliveryThread::onThread() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void DeliveryThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Tests the queue and not stopping_, so work queued before stop still runs.
        if (queue_.empty()) {
            idle_.notify_all();
            return; // stopping with nothing left
        }
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        // Run without the lock, so the work may post more.
        lock.unlock();
        work();
        // Destroys what the work captured while the lock is still free and before running_ drops,
        // so it is gone when drain returns.
        work = nullptr;
        lock.lock();
        running_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

bool callFails(const char *call) {
    std::lock_guard lock(failing().mutex);
    return failing().calls.count(call) != 0;
}

void failingClear() {
    std::lock_guard lock(failing().mutex);
    failing().calls.clear();
}

} // namespace sensors

namespace sensors_host {

// Names are kept in a set: setting one twice still takes a single clearing to undo.
void setFailing(const std::string &call, bool fails) {
    std::lock_guard lock(failing().mutex);
    if (fails)
        failing().calls.insert(call);
    else
        failing().calls.erase(call);
}

} // namespace sensors_host
