#include "platform/win32/semaphore.h"

#include <condition_variable>
#include <mutex>

#include "platform/win32/wait_deadline.h"

namespace {

class Semaphore final : public KernelObject {
public:
    Semaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}

    DWORD wait(DWORD milliseconds) override { return take(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

    bool take(DWORD milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!waitWithTimeout(available_, lock, milliseconds, [this] { return count_ > 0; }))
            return false;
        --count_;
        return true;
    }

    bool release(LONG amount, LONG *previous) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (amount <= 0 || amount > maximum_ - count_)
            return false;
        if (previous != nullptr)
            *previous = count_;
        count_ += amount;
        if (amount == 1)
            available_.notify_one();
        else
            available_.notify_all();
        return true;
    }

    LONG drain() {
        std::lock_guard<std::mutex> guard(mutex_);
        LONG taken = count_;
        count_ = 0;
        return taken;
    }

    bool holdsSignal() {
        std::lock_guard<std::mutex> guard(mutex_);
        return count_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable available_;
    LONG count_; // guarded by mutex_
    const LONG maximum_;
};

Semaphore *semaphoreFrom(HANDLE handle) { return dynamic_cast<Semaphore *>(kernelObjectFromHandle(handle)); }

} // namespace

HANDLE CreateSemaphoreExW(void *, LONG initialCount, LONG maximumCount, LPCWSTR, DWORD, DWORD) {
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount)
        return nullptr;
    return new Semaphore(initialCount, maximumCount);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG *previousCount) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->release(releaseCount, previousCount) ? TRUE : FALSE;
}

bool SemaphoreTryTake(HANDLE semaphore) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->take(0);
}

LONG SemaphoreDrain(HANDLE semaphore) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr ? object->drain() : 0;
}

bool SemaphoreHoldsSignal(HANDLE semaphore) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->holdsSignal();
}

bool SemaphoreTake(HANDLE semaphore, DWORD milliseconds) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->take(milliseconds);
}
