// The runtime the sockets device runs on, brought up for a test: the event queue, the thread core (the calling
// thread becomes the application's main thread, with its yields), configuration, timers, extensions and the
// Socket module, over network stand-ins that reach only 127.0.0.1 and report an Ethernet profile. The main is
// marked running and errors are recorded on the calling thread with the API lock released, as inside an
// application's main; entries are called as the call glue calls them, under the API lock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_yield.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "net/socket_device.h"
#include "platform/net/host.h"
#include "support/core_module_rows.h"

namespace socket_test {

using namespace std::chrono_literals;

// Holds the API lock for its scope, as the call glue does around an entry.
class Locked {
public:
    Locked() { apiLockAcquire(); }
    ~Locked() { apiLockRelease(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// Runs an entry under the API lock.
template <class F> auto call(F &&f) {
    Locked lock;
    return f();
}

inline int64_t yield(int32_t ms) {
    return call([&] { return qorDeviceYield(ms); });
}

class SocketFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kModules =
        kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer | kModuleExt | kModuleSocket;

    // Settings the test wants before the modules start.
    virtual void configure() {}

    void SetUp() override {
        net::hostResetNetwork();
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        static const std::vector<DeviceModule> rows =
            testsupport::coreModuleRows(testsupport::WithExtensions::Yes,
                                        {{kModuleSocket, "DisableSocket", nullptr, nullptr, false, &kSocketModule}});
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows.data(), rows.size());
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModules & ~kModuleSocket)), 0);
        configure();
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleSocket)), 0);
        deviceCoreState().applicationMainRunning.store(1);
        errorRecordingResume();
        if (apiLockHeldByCurrentThread())
            apiLockRelease();
    }

    void TearDown() override {
        errorRecordingSuspend();
        deviceCoreState().applicationMainRunning.store(0);
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
        net::hostResetNetwork();
    }

    // Yields (10 ms at most each time, under the lock) until the predicate holds or about ten seconds pass.
    static bool yieldUntil(const std::function<bool()> &done, int rounds = 1000) {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            yield(10);
        }
        return done();
    }

    static int32_t lastError() {
        return call([] { return qorSocketGetError(); });
    }

private:
    static int32_t frontEndStarted() { return 0; }
};

} // namespace socket_test
