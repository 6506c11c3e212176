// The sockets device's host lookups: immediate, or on a thread of their own whose result the poll delivers.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/api/api_yield_pending.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "net/socket_internal.h"

namespace socket_internal {

namespace {

// The one lookup in flight, shared by the module and the threads it started: the threads write only here,
// under its lock; the poll copies a finished result into the application's record.
struct LookupShared {
    std::mutex lock;
    int32_t generation = 0;
    int32_t finished = 0; // the generation whose result waits; 0: none
    uint32_t address = 0;
    qorInetAddress *target = nullptr; // read and written on application threads only, under the lock
    ThreadRecord *thread = nullptr;   // the thread that started it
};
std::shared_ptr<LookupShared> &lookupShared() {
    static auto *shared = new std::shared_ptr<LookupShared>(std::make_shared<LookupShared>());
    return *shared;
}

} // namespace

std::atomic<int32_t> gLookupThreads{0};

thread_local qorSocketCallback tLookupCallback = nullptr;

int32_t lookupDeliver(qorSocket, void *payload, void *userData) {
    qorSocketCallback callback = tLookupCallback;
    return callback != nullptr ? callback(0, payload, userData) : 0;
}

void *lookupTarget(ThreadRecord *thread) { return thread; }

bool lookupRegistered() {
    ThreadRecord *me = threadGetCurrentRecord();
    return callbackIsRegistered(kDeviceSocket, QOR_SOCKET_CB_LOOKUP, lookupTarget(me), me);
}

namespace {

void fillText(qorInetAddress *a) { qorInetToString(a); }

uint32_t firstAddress(const ws::hostent *h) {
    if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr)
        return 0;
    uint32_t address = 0;
    std::memcpy(&address, h->h_addr_list[0], sizeof address);
    return address;
}

void lookupThread(std::shared_ptr<LookupShared> shared, std::string name, int32_t generation) {
    uint32_t address = firstAddress(ws::gethostbyname(name.c_str()));
    {
        std::lock_guard<std::mutex> lock(shared->lock);
        if (shared->generation == generation) {
            shared->address = address;
            shared->finished = generation;
        }
    }
    shared.reset();
    // Wake the yields, so the poll delivers soon.
    threadWakeThreads(kWakeAllThreads);
    gLookupThreads.fetch_sub(1, std::memory_order_release);
}

} // namespace

void lookupDeliverFinished() {
    std::shared_ptr<LookupShared> shared = lookupShared();
    qorInetAddress *target = nullptr;
    ThreadRecord *thread = nullptr;
    uint32_t address = 0;
    {
        std::lock_guard<std::mutex> lock(shared->lock);
        if (shared->finished == 0 || shared->finished != shared->generation)
            return;
        shared->finished = 0;
        target = shared->target;
        thread = shared->thread;
        address = shared->address;
        shared->target = nullptr;
    }
    pollBitUpdate();
    if (target == nullptr)
        return;
    void *systemData = nullptr;
    if (address != 0) {
        target->address = address;
        fillText(target);
        systemData = target;
    }
    callbackPost(kDeviceSocket, QOR_SOCKET_CB_LOOKUP, systemData, 0, lookupTarget(thread), true, nullptr, nullptr);
}

void lookupAdvance() {
    std::shared_ptr<LookupShared> shared = lookupShared();
    std::lock_guard<std::mutex> lock(shared->lock);
    ++shared->generation;
    shared->finished = 0;
    shared->target = nullptr;
    yieldPendingSet(kYieldPendingPoll); // the next poll settles it
}

bool lookupWaiting() {
    std::shared_ptr<LookupShared> shared = lookupShared();
    std::lock_guard<std::mutex> lock(shared->lock);
    return shared->target != nullptr;
}

int32_t lookupNow(const char *name, qorInetAddress *address) {
    address->address = firstAddress(ws::gethostbyname(name));
    if (address->address == 0) {
        record(QOR_SOCKET_ERR_HOST_NOT_FOUND);
        return 1;
    }
    fillText(address);
    return 0;
}

int32_t lookupStart(const char *name, qorInetAddress *address) {
    std::shared_ptr<LookupShared> shared = lookupShared();
    std::string copy(name, strnlen(name, kNameChars - 1));
    int32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(shared->lock);
        shared->target = address;
        shared->thread = threadGetCurrentRecord();
        shared->finished = 0;
        generation = ++shared->generation;
    }
    yieldPendingSet(kYieldPendingPoll);
    gLookupThreads.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(lookupThread, shared, std::move(copy), generation).detach();
    } catch (...) {
        gLookupThreads.fetch_sub(1, std::memory_order_release);
        return 1;
    }
    return 0;
}

} // namespace socket_internal
