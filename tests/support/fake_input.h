// Front-end input objects for tests: a keyboard and a pointer object that log their calls and fail on demand, and
// a front-end driver, a thread of its own on which tests run the calls a front end's input thread makes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace testsupport {

// The names of the calls an object received, in order.
class CallLog {
public:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int count(const std::string &call) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string &c : calls_)
            n += c == call;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

template <class Derived> class FakeKeyboardBase : public rt::RuntimeClass<Derived, IFrontEndKeyboard> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeKeyboard"; }

    CallLog log;                           // "Show", "Hide"
    std::atomic<HRESULT> showResult{S_OK}; // what ShowInputPanel answers
    std::atomic<HRESULT> hideResult{S_OK}; // what HideInputPanel answers

    HRESULT ShowInputPanel() override {
        log.add("Show");
        return showResult.load();
    }
    HRESULT HideInputPanel() override {
        log.add("Hide");
        return hideResult.load();
    }
};

template <class Derived> class FakePointerBase : public rt::RuntimeClass<Derived, IFrontEndPointer> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakePointer"; }

    CallLog log; // "Start", "Stop", "SetFlag 0|1", "GetFlag"
    std::atomic<bool> flag{false};
    std::atomic<HRESULT> startResult{S_OK}, stopResult{S_OK}, setFlagResult{S_OK}, getFlagResult{S_OK};

    HRESULT Start() override {
        log.add("Start");
        return startResult.load();
    }
    HRESULT Stop() override {
        log.add("Stop");
        return stopResult.load();
    }
    HRESULT SetFlag(bool value) override {
        log.add(value ? "SetFlag 1" : "SetFlag 0");
        if (FAILED(setFlagResult.load()))
            return setFlagResult.load();
        flag = value;
        return S_OK;
    }
    HRESULT GetFlag(bool *value) override {
        log.add("GetFlag");
        if (FAILED(getFlagResult.load()))
            return getFlagResult.load();
        *value = flag.load();
        return S_OK;
    }
};

class FakeKeyboard final : public FakeKeyboardBase<FakeKeyboard> {};
class FakePointer final : public FakePointerBase<FakePointer> {};

template <class I> class FakeService;
template <> class FakeService<IFrontEndKeyboard> final : public FakeKeyboardBase<FakeService<IFrontEndKeyboard>> {};
template <> class FakeService<IFrontEndPointer> final : public FakePointerBase<FakeService<IFrontEndPointer>> {};

// A front-end input thread: runs the work it is given in order, on its own thread.
class FrontEndDriver {
public:
    FrontEndDriver() : thread_([this] { loop(); }) {}
    ~FrontEndDriver() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FrontEndDriver(const FrontEndDriver &) = delete;
    FrontEndDriver &operator=(const FrontEndDriver &) = delete;

    // Queues the work and returns at once.
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_all();
    }
    // Runs the work on the driver's thread and returns once it has run.
    void run(std::function<void()> work) {
        std::mutex doneMutex;
        std::condition_variable doneWake;
        bool done = false;
        post([&] {
            work();
            std::lock_guard lock(doneMutex);
            done = true;
            doneWake.notify_all();
        });
        std::unique_lock lock(doneMutex);
        doneWake.wait(lock, [&] { return done; });
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

    std::mutex mutex_; // guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace testsupport
