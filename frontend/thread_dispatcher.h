// The front end's UI thread and the dispatcher that runs the runtime's runnables on it. A synchronous run returns
// after the runnable has run (with its result code); an asynchronous run returns at once and the UI thread keeps a
// reference to the runnable until it has run. A synchronous run asked for on the UI thread itself runs at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

class UIThread {
public:
    UIThread();
    ~UIThread();
    UIThread(const UIThread &) = delete;
    UIThread &operator=(const UIThread &) = delete;

    // Queues the work; false once the thread has been stopped.
    bool post(std::function<void()> work);
    // Runs the remaining work, then ends the thread. Idempotent.
    void stop();
    std::thread::id id() const { return id_; }
    bool onThisThread() const { return std::this_thread::get_id() == id_; }

private:
    void loop();

    std::mutex mutex_; // guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id id_;
};

class ThreadDispatcher final : public rt::RuntimeClass<ThreadDispatcher, IFrontEndThreadDispatcher> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.ThreadDispatcher"; }

    explicit ThreadDispatcher(std::shared_ptr<UIThread> ui) : ui_(std::move(ui)) {}

    HRESULT RunOnUIThread(__IqorUIThreadRunnablePublicNonVirtuals *runnable, bool async) override;

private:
    std::shared_ptr<UIThread> ui_;
};

} // namespace frontend
