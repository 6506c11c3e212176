// The runtime a service extension runs on, brought up for a test: the event queue, the thread core (the calling
// thread becomes the application's main thread, with its records and yields), configuration, timers and the
// extensions module with the built-in rows, and on request the file module over temporary folders; the main
// marked running, errors recorded on the calling thread and the API lock released, as inside an application's
// main.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/shims/shim_front_end.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "platform/storage/host.h"
#include "support/core_module_rows.h"

namespace service_test {

class ServiceFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kModules =
        kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer | kModuleExt;

    void SetUp() override { startRuntime(false); }

    // With files, also the file module over two temporary folders: the package (rom://) and the local folder
    // (ram://), made fresh for the test.
    void startRuntime(bool withFiles) {
        if (withFiles) {
            const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string leaf = "qor_service_" + std::string(test->test_suite_name()) + "_" + test->name();
            for (char &c : leaf)
                if (c == '/')
                    c = '_'; // parameterised names hold '/'
            // Another build's run of the same test may be under way: the folder's name is this run's own.
            root_ = std::filesystem::temp_directory_path() / (leaf + "_" + std::to_string(std::random_device()()));
            std::filesystem::remove_all(root_);
            std::filesystem::create_directories(root_ / "package");
            std::filesystem::create_directories(root_ / "local");
            ASSERT_TRUE(storage::hostSetPackageFolder((root_ / "package").string()));
            ASSERT_TRUE(storage::hostSetLocalFolder((root_ / "local").string()));
        }
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        static const std::vector<DeviceModule> rows = testsupport::coreModuleRows(
            testsupport::WithExtensions::Yes,
            {{kModuleFile, "DisableFile", nullptr, nullptr, true, deviceModuleOps(kModuleFile)}});
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows.data(), rows.size());
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(withFiles ? kModules | kModuleFile : kModules)), 0);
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
        if (!root_.empty()) {
            storage::hostResetFolders();
            std::filesystem::remove_all(root_);
        }
    }

    // The folders of a runtime started with files.
    std::filesystem::path packageDir() const { return root_ / "package"; }
    std::filesystem::path localDir() const { return root_ / "local"; }

    // The extension's table, started by the lookup (false when its start failed).
    template <size_t N> static bool lookUp(const char *name, void *(&members)[N]) {
        return qorExtGetFunctions(name, members, static_cast<int32_t>(sizeof members)) == 0;
    }

private:
    static int32_t frontEndStarted() { return 0; }
    std::filesystem::path root_;
};

} // namespace service_test
