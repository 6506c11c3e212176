// Windows.System.Launcher's LaunchUriAsync, and the host's record of launches and its failing of the next ones.
#include "platform/system/launcher.h"

#include <deque>
#include <mutex>
#include <new>

#include "platform/rt/host_calls.h"
#include "platform/system/host.h"
#include "platform/win32/path_fold.h"

namespace rt::system {

namespace {

struct LaunchHost {
    std::mutex mutex; // guards everything below
    std::vector<LaunchRecord> launches;
    std::deque<HRESULT> failures;
    std::function<void(const LaunchRecord &)> observer;
};

// Never destroyed: a launch may come while the process exits.
LaunchHost &launchHost() { return rt::processSingleton<LaunchHost>(); }

} // namespace

// A null argument or a URI that cannot be read returns before anything is recorded, so it uses up
// no queued failure. Past that point the launch is recorded and observed even when it is made to
// fail.
HRESULT Launcher::LaunchUriAsync(IUriRuntimeClass *uri, IAsyncOperation<bool> **operation) {
    if (!uri || !operation)
        return E_POINTER;
    *operation = nullptr;
    HString absolute;
    const HRESULT read = uri->get_AbsoluteUri(absolute.put());
    if (FAILED(read))
        return read;
    LaunchRecord record;
    qor::win32::utf8FromUtf16(absolute.view(), record.uri);
    record.thread = std::this_thread::get_id();
    record.result = S_OK;
    std::function<void(const LaunchRecord &)> observer;
    {
        LaunchHost &host = launchHost();
        // One lock covers taking the failure and adding the record, so two launches at once cannot
        // take the same failure, and failures are used in the order of the records.
        std::lock_guard lock(host.mutex);
        if (!host.failures.empty()) {
            record.result = host.failures.front();
            host.failures.pop_front();
        }
        host.launches.push_back(record);
        observer = host.observer;
    }
    // Runs on a copy and without the lock, so the observer may call hostLaunches or replace
    // itself; with the mutex held, that would lock it twice on one thread.
    if (observer)
        observer(record);
    if (FAILED(record.result))
        return record.result;
    auto *op = new (std::nothrow) rt::AsyncOperation<bool>();
    if (!op)
        return E_OUTOFMEMORY;
    // Completed before the caller receives it, so the operation is never seen pending.
    op->complete(true);
    *operation = op;
    return S_OK;
}

std::vector<LaunchRecord> hostLaunches() {
    LaunchHost &host = launchHost();
    std::lock_guard lock(host.mutex);
    return host.launches;
}

void hostResetLaunches() {
    LaunchHost &host = launchHost();
    std::lock_guard lock(host.mutex);
    host.launches.clear();
    // Unused failures go too, so they cannot hit a later launch; the observer stays set.
    host.failures.clear();
}

void hostFailNextLaunch(HRESULT hr) {
    LaunchHost &host = launchHost();
    std::lock_guard lock(host.mutex);
    host.failures.push_back(hr);
}

void hostSetLaunchObserver(std::function<void(const LaunchRecord &)> observer) {
    LaunchHost &host = launchHost();
    std::lock_guard lock(host.mutex);
    host.observer = std::move(observer);
}

} // namespace rt::system
