#include "platform/rt/task_pool.h"

#include "platform/rt/thread_name.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rt {
namespace {

constexpr int kWorkers = 4;

class TaskPool {
public:
    ~TaskPool() {
        std::multimap<Key, std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            t.join();
        // Destroyed outside the lock: a capture's release may queue nothing more, but may take other locks.
        dropped.clear();
    }

    // The task's number (never 0), or 0 when the pool has stopped.
    std::uint64_t post(std::chrono::steady_clock::time_point due, std::function<void()> task, bool cancellable) {
        std::uint64_t number = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return 0;
            if (workers_.empty()) {
                for (int i = 0; i < kWorkers; ++i)
                    workers_.emplace_back([this] { work(); });
            }
            number = ++next_;
            queue_.emplace(Key{due, number}, std::move(task));
            if (cancellable)
                cancellable_.emplace(number, due);
            // Woken under the lock: a poster that has queued never touches the pool after the stop has taken
            // the lock (at process exit the pool goes while detached threads may still be posting).
            wake_.notify_all();
        }
        return number;
    }

    bool cancel(std::uint64_t number) {
        std::function<void()> withdrawn; // destroyed outside the lock
        {
            std::lock_guard lock(mutex_);
            auto it = cancellable_.find(number);
            if (it == cancellable_.end())
                return false;
            auto queued = queue_.find(Key{it->second, number});
            cancellable_.erase(it);
            if (queued == queue_.end())
                return false;
            withdrawn = std::move(queued->second);
            queue_.erase(queued);
        }
        return true;
    }

private:
    // Due time first, then the order of posting, so tasks due together run in the order they were given.
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void work() {
        // A new thread inherits its creator's name; a worker must not pass for the thread that happened to
        // post first (hosts watch for named threads to end).
        platformNameCurrentThread("qorTaskPool");
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = queue_.begin();
            // A copy: another worker may take the task, and free its key, while this one waits.
            const std::chrono::steady_clock::time_point due = first->first.first;
            if (due > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, due);
                continue;
            }
            std::function<void()> task = std::move(first->second);
            cancellable_.erase(first->first.second);
            queue_.erase(first);
            lock.unlock();
            task();
            task = nullptr; // its captures go before the lock is taken again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Key, std::function<void()>> queue_; // guarded by mutex_
    std::uint64_t next_ = 0;                          // guarded by mutex_
    // Due times of the tasks that can still be withdrawn, by number; guarded by mutex_.
    std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> cancellable_;
    bool stopping_ = false;            // guarded by mutex_
    std::vector<std::thread> workers_; // started on the first post, under mutex_
};

TaskPool &pool() {
    static TaskPool p;
    return p;
}

} // namespace

void taskPoolRun(std::function<void()> task) { pool().post(std::chrono::steady_clock::now(), std::move(task), false); }

void taskPoolRunAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    pool().post(std::chrono::steady_clock::now() + delay, std::move(task), false);
}

std::uint64_t taskPoolRunAfterCancellable(std::chrono::milliseconds delay, std::function<void()> task) {
    return pool().post(std::chrono::steady_clock::now() + delay, std::move(task), true);
}

bool taskPoolCancel(std::uint64_t timer) { return timer != 0 && pool().cancel(timer); }

} // namespace rt
