// Media Foundation's work queues: the standard queue (one thread), the multithreaded callback queue (a pool),
// shared named queues locked and unlocked by count (one thread each), asynchronous results, and waiting work
// items that queue their callback when an event is signalled.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mf/com_object.h"
#include "platform/mf/mf_internal.h"
#include "platform/mf/mfapi.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/thread_name.h"
#include "platform/win32/handle.h"

namespace {

constexpr int kPoolThreads = 4;
constexpr DWORD kFirstSharedQueue = 0x10000;
constexpr DWORD kWaitSliceMs = 5;

// The callback an asynchronous result was made for: only results of this stand-in carry one.
struct IAsyncResultCallback : IUnknown {
    static constexpr GUID kIid{0x5B1E4C1A, 0x7D2E, 0x4E0C, {0x9A, 0x31, 0x6C, 0x0B, 0x5E, 0x22, 0x41, 0x7F}};
    virtual IMFAsyncCallback *callbackNoAddRef() = 0;

protected:
    ~IAsyncResultCallback() = default;
};

class AsyncResult final : public mf::ComObject<IMFAsyncResult, IAsyncResultCallback> {
public:
    AsyncResult(IUnknown *object, IMFAsyncCallback *callback, IUnknown *state)
        : object_(object), callback_(callback), state_(state) {}
    HRESULT GetState(IUnknown **state) override {
        if (state == nullptr)
            return E_POINTER;
        *state = state_.get();
        if (*state == nullptr)
            return E_POINTER;
        (*state)->AddRef();
        return S_OK;
    }
    HRESULT GetStatus() override { return status_.load(); }
    HRESULT SetStatus(HRESULT status) override {
        status_.store(status);
        return S_OK;
    }
    HRESULT GetObject(IUnknown **object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = object_.get();
        if (*object == nullptr)
            return E_POINTER;
        (*object)->AddRef();
        return S_OK;
    }
    IUnknown *GetStateNoAddRef() override { return state_.get(); }
    IMFAsyncCallback *callbackNoAddRef() override { return callback_.get(); }

private:
    rt::ComPtr<IUnknown> object_;
    rt::ComPtr<IMFAsyncCallback> callback_;
    rt::ComPtr<IUnknown> state_;
    std::atomic<HRESULT> status_{S_OK};
};

struct WorkItem {
    rt::ComPtr<IMFAsyncCallback> callback;
    rt::ComPtr<IMFAsyncResult> result;
};

// Threads that take items in order; with one thread the items run one at a time.
class Queue {
public:
    Queue(int threads, std::string name) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, name] {
                platformNameCurrentThread(name.c_str());
                run();
                if (orphaned_)
                    delete this; // ended by one of its own items, which left the queue to its thread
            });
    }
    void post(WorkItem item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
        wake_.notify_one();
    }
    // Runs what is queued, then ends the threads.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        for (auto &t : threads_) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach(); // unlocked from one of its own items: the thread ends after that item
            else if (t.joinable())
                t.join();
        }
    }
    // Called on the queue's only thread after stop() from one of its items: the thread deletes the queue once
    // that item and the rest of the queued ones have run.
    void orphan() { orphaned_ = true; }
    bool onThisQueue() const {
        for (const auto &t : threads_)
            if (t.get_id() == std::this_thread::get_id())
                return true;
        return false;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !items_.empty(); });
            if (items_.empty())
                return;
            WorkItem item = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            if (item.callback)
                item.callback->Invoke(item.result.get());
            item = WorkItem{};
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WorkItem> items_;
    bool stopping_ = false;
    bool orphaned_ = false; // written and read on the queue's own thread only
    std::vector<std::thread> threads_;
};

struct SharedQueue {
    std::u16string name;
    int locks = 0;
    std::unique_ptr<Queue> queue;
};

struct Waiting {
    HANDLE event = nullptr;
    rt::ComPtr<IMFAsyncResult> result;
    enum class State { Waiting, Fired, Cancelled } state = State::Waiting;
    bool waiterDone = false;
};

struct Queues {
    std::mutex mutex;
    std::condition_variable changed;
    Queue *standard = nullptr;      // created on first use, never destroyed (threads may serve until exit)
    Queue *multithreaded = nullptr; // likewise
    std::map<DWORD, SharedQueue> shared;
    DWORD nextShared = kFirstSharedQueue;
    std::map<MFWORKITEM_KEY, std::shared_ptr<Waiting>> waiting;
    MFWORKITEM_KEY nextKey = 1;
};

Queues &queues() {
    static Queues *q = new Queues();
    return *q;
}

// The queue behind an identifier, or null; the standard and multithreaded queues are made on first use.
Queue *queueFor(Queues &q, DWORD id) {
    if (id == MFASYNC_CALLBACK_QUEUE_STANDARD) {
        if (q.standard == nullptr)
            q.standard = new Queue(1, "mfStandardQueue");
        return q.standard;
    }
    if (id == MFASYNC_CALLBACK_QUEUE_MULTITHREADED) {
        if (q.multithreaded == nullptr)
            q.multithreaded = new Queue(kPoolThreads, "mfCallbackPool");
        return q.multithreaded;
    }
    auto it = q.shared.find(id);
    return it != q.shared.end() ? it->second.queue.get() : nullptr;
}

// Posts the result's callback to the queue its parameters name.
HRESULT postResult(IMFAsyncCallback *callback, IMFAsyncResult *result) {
    if (callback == nullptr)
        return E_INVALIDARG;
    DWORD flags = 0;
    DWORD id = MFASYNC_CALLBACK_QUEUE_STANDARD;
    if (FAILED(callback->GetParameters(&flags, &id)))
        id = MFASYNC_CALLBACK_QUEUE_STANDARD;
    Queues &q = queues();
    std::lock_guard<std::mutex> lock(q.mutex);
    Queue *queue = queueFor(q, id);
    if (queue == nullptr)
        return E_INVALIDARG;
    queue->post(WorkItem{rt::ComPtr<IMFAsyncCallback>(callback), rt::ComPtr<IMFAsyncResult>(result)});
    return S_OK;
}

void waitFor(MFWORKITEM_KEY key, std::shared_ptr<Waiting> w) {
    Queues &q = queues();
    std::unique_lock<std::mutex> lock(q.mutex);
    while (w->state == Waiting::State::Waiting) {
        lock.unlock();
        const DWORD r = WaitForSingleObjectEx(w->event, kWaitSliceMs, FALSE);
        lock.lock();
        if (w->state != Waiting::State::Waiting)
            break;
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) {
            w->state = Waiting::State::Fired;
            w->result->SetStatus(r == WAIT_OBJECT_0 ? S_OK : E_FAIL);
            rt::ComPtr<IAsyncResultCallback> ours;
            w->result->QueryInterface(ours.put());
            IMFAsyncCallback *callback = ours ? ours->callbackNoAddRef() : nullptr;
            lock.unlock();
            postResult(callback, w->result.get());
            lock.lock();
        }
    }
    q.waiting.erase(key);
    w->waiterDone = true;
    w->event = nullptr;
    q.changed.notify_all();
}

} // namespace

HRESULT MFCreateAsyncResult(IUnknown *object, IMFAsyncCallback *callback, IUnknown *state, IMFAsyncResult **result) {
    if (result == nullptr)
        return E_POINTER;
    *result = new AsyncResult(object, callback, state);
    return S_OK;
}

HRESULT MFPutWorkItem2(DWORD queue, LONG, IMFAsyncCallback *callback, IUnknown *state) {
    if (callback == nullptr)
        return E_INVALIDARG;
    if (HRESULT hr = mf::injected(mf_host::Call::PutWorkItem); FAILED(hr))
        return hr;
    if (!mf::started())
        return MF_E_SHUTDOWN;
    rt::ComPtr<IMFAsyncResult> result = rt::ComPtr<IMFAsyncResult>::attach(new AsyncResult(nullptr, callback, state));
    Queues &q = queues();
    std::lock_guard<std::mutex> lock(q.mutex);
    Queue *target = queueFor(q, queue);
    if (target == nullptr)
        return E_INVALIDARG;
    target->post(WorkItem{rt::ComPtr<IMFAsyncCallback>(callback), result});
    return S_OK;
}

HRESULT MFPutWaitingWorkItem(HANDLE event, LONG, IMFAsyncResult *result, MFWORKITEM_KEY *key) {
    if (event == nullptr || result == nullptr)
        return E_INVALIDARG;
    if (!mf::started())
        return MF_E_SHUTDOWN;
    rt::ComPtr<IAsyncResultCallback> ours;
    if (FAILED(result->QueryInterface(ours.put())) || ours->callbackNoAddRef() == nullptr)
        return E_INVALIDARG;
    auto w = std::make_shared<Waiting>();
    w->event = event;
    w->result = rt::ComPtr<IMFAsyncResult>(result);
    Queues &q = queues();
    MFWORKITEM_KEY k = 0;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        k = q.nextKey++;
        q.waiting.emplace(k, w);
    }
    if (key != nullptr)
        *key = k;
    std::thread([k, w] {
        platformNameCurrentThread("mfWaitingItem");
        waitFor(k, w);
    }).detach();
    return S_OK;
}

HRESULT MFCancelWorkItem(MFWORKITEM_KEY key) {
    Queues &q = queues();
    std::unique_lock<std::mutex> lock(q.mutex);
    auto it = q.waiting.find(key);
    if (it == q.waiting.end() || it->second->state != Waiting::State::Waiting)
        return MF_E_NOT_FOUND;
    std::shared_ptr<Waiting> w = it->second;
    w->state = Waiting::State::Cancelled;
    // Once this returns the waiter no longer touches the event: its owner may close it.
    q.changed.wait(lock, [&] { return w->waiterDone; });
    return S_OK;
}

HRESULT MFLockSharedWorkQueue(const char16_t *className, LONG, DWORD *taskId, DWORD *queue) {
    if (className == nullptr || queue == nullptr)
        return E_POINTER;
    if (!mf::started())
        return MF_E_SHUTDOWN;
    Queues &q = queues();
    std::lock_guard<std::mutex> lock(q.mutex);
    const std::u16string name(className);
    for (auto &entry : q.shared) {
        if (entry.second.name == name) {
            ++entry.second.locks;
            *queue = entry.first;
            if (taskId != nullptr)
                *taskId = entry.first;
            return S_OK;
        }
    }
    const DWORD id = q.nextShared++;
    std::string threadName = "mfQueue";
    for (char16_t c : name)
        if (threadName.size() < 15)
            threadName.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    q.shared.emplace(id, SharedQueue{name, 1, std::make_unique<Queue>(1, threadName)});
    *queue = id;
    if (taskId != nullptr)
        *taskId = id;
    return S_OK;
}

HRESULT MFUnlockWorkQueue(DWORD queue) {
    Queues &q = queues();
    std::unique_ptr<Queue> ending;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (queue == MFASYNC_CALLBACK_QUEUE_STANDARD || queue == MFASYNC_CALLBACK_QUEUE_MULTITHREADED)
            return S_OK; // the platform's own queues are never ended
        auto it = q.shared.find(queue);
        if (it == q.shared.end())
            return E_INVALIDARG;
        if (--it->second.locks > 0)
            return S_OK;
        ending = std::move(it->second.queue);
        q.shared.erase(it);
    }
    const bool fromItsOwnItem = ending->onThisQueue();
    ending->stop();
    if (fromItsOwnItem) {
        // Its detached thread still runs the item that unlocked it, then ends and deletes the queue.
        ending->orphan();
        (void)ending.release();
    }
    return S_OK;
}
