#include "frontend/thread_dispatcher.h"

#include "platform/rt/thread_name.h"

namespace frontend {

UIThread::UIThread() {
    thread_ = std::thread([this] { loop(); });
    id_ = thread_.get_id();
    platformNameThread(thread_, "qorUIThread");
}

UIThread::~UIThread() { stop(); }

bool UIThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
    return true;
}

void UIThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        if (onThisThread())
            thread_.detach(); // the last owner let go on the UI thread itself
        else
            thread_.join();
    }
}

void UIThread::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopping, and everything queued has run
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

HRESULT ThreadDispatcher::RunOnUIThread(__IqorUIThreadRunnablePublicNonVirtuals *runnable, bool async) {
    if (!runnable)
        return E_POINTER;
    if (async) {
        rt::ComPtr<__IqorUIThreadRunnablePublicNonVirtuals> keep(runnable);
        return ui_->post([keep] { keep->Run(); }) ? S_OK : RO_E_CLOSED;
    }
    if (ui_->onThisThread())
        return runnable->Run();

    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        HRESULT hr = S_OK;
    };
    auto done = std::make_shared<Done>();
    // The caller's reference carries the runnable through a run it waits for. The UI thread takes none of its own:
    // one it let go only after the caller went on would keep the runtime's object alive past the call (the runtime
    // counts its live objects to say whether it can be unloaded).
    bool queued = ui_->post([runnable, done] {
        HRESULT hr = runnable->Run();
        std::lock_guard lock(done->mutex);
        done->hr = hr;
        done->done = true;
        done->cv.notify_all();
    });
    if (!queued)
        return RO_E_CLOSED;
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    return done->hr;
}

} // namespace frontend
