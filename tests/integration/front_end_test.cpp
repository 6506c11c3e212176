// The reference front end in this process, against the real runtime library: its service objects reach the
// runtime's shims, the loader starts and ends, and its registrations go when it lets go.
#include "frontend/front_end.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/rt/com_ptr.h"
#include "platform/storage/host.h"
#include "qor_native/runtime_classes.h"
#include "support/fake_service.h"
#include "support/native_runtime.h"
#include "support/process.h"

namespace {

using rt::ComPtr;

template <class Statics, class I> ComPtr<I> registeredWith(const char16_t *shim) {
    auto statics = testsupport::nativeRuntime().statics<Statics>(shim);
    ComPtr<I> object;
    EXPECT_EQ(statics->GetRegistered(object.put()), S_OK);
    return object;
}

class FrontEndRun : public ::testing::Test {
protected:
    void SetUp() override { cwd = std::filesystem::current_path(); }
    void TearDown() override {
        std::filesystem::current_path(cwd);
        storage::hostResetFolders();
    }
    frontend::RunOptions config() {
        frontend::RunOptions c;
        c.libraryPath = testsupport::runtimeLibraryPath();
        c.packageDir = dir.sub("package");
        c.localDir = dir.path() + "/local";
        c.timeout = std::chrono::seconds(60);
        c.log = nullptr;
        return c;
    }
    std::filesystem::path cwd;
    testsupport::TempDir dir;
};

TEST_F(FrontEndRun, RegistersItsObjectsStartsTheLoaderAndLetsGo) {
    frontend::FrontEnd fe(config());
    std::string error;
    ASSERT_TRUE(fe.prepareFolders(&error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path() + "/package"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/local"));
    ASSERT_TRUE(fe.loadRuntime(&error)) << error;
    ASSERT_TRUE(fe.registerServices(&error)) << error;

    auto device = registeredWith<__IqorDeviceShimStatics, IFrontEndDevice>(u"qor_native.qorDeviceShim");
    auto dialog = registeredWith<__IqorDebugShimStatics, IFrontEndDebugDialog>(u"qor_native.qorDebugShim");
    auto dispatcher = registeredWith<__IqorThreadShimStatics, IFrontEndThreadDispatcher>(u"qor_native.qorThreadShim");
    EXPECT_TRUE(testsupport::sameObject(device.get(), static_cast<IFrontEndDevice *>(&fe.device())));
    EXPECT_TRUE(testsupport::sameObject(dialog.get(), static_cast<IFrontEndDebugDialog *>(&fe.debugDialog())));
    ASSERT_TRUE(dispatcher);
    device = nullptr;
    dialog = nullptr;

    // The runtime's own runnable, run through the registered dispatcher on the front end's UI thread.
    static std::atomic<bool> ranOnUi{false};
    static frontend::UIThread *ui = &fe.uiThread();
    auto fn = +[]() -> std::int32_t {
        ranOnUi = ui->onThisThread();
        return 5;
    };
    auto factory =
        testsupport::nativeRuntime().statics<__IqorUIThreadRunnableFactory>(u"qor_native.qorUIThreadRunnable");
    ComPtr<__IqorUIThreadRunnablePublicNonVirtuals> runnable;
    ASSERT_EQ(factory->CreateInstance(reinterpret_cast<std::intptr_t>(fn), runnable.put()), S_OK);
    ASSERT_EQ(dispatcher->RunOnUIThread(runnable.get(), false), S_OK);
    std::int32_t result = 0;
    ASSERT_EQ(runnable->Result(&result), S_OK);
    EXPECT_EQ(result, 5);
    EXPECT_TRUE(ranOnUi.load());
    dispatcher = nullptr;

    ASSERT_TRUE(fe.startLoader(&error)) << error;
    EXPECT_TRUE(fe.waitForLoaderEnd());
    fe.unregisterServices();
    EXPECT_FALSE((registeredWith<__IqorDeviceShimStatics, IFrontEndDevice>(u"qor_native.qorDeviceShim")));
    runnable = nullptr;
    factory = nullptr;
    // Once the runtime's last helper thread has ended (the front end gives it a moment), it can be unloaded.
    EXPECT_TRUE(fe.runtimeCanUnload(frontend::kUnloadPatience));
    EXPECT_EQ(testsupport::nativeRuntime().canUnloadNow(), S_OK);
}

TEST_F(FrontEndRun, AnOccupiedDeviceShimIsASetUpFailure) {
    const auto &runtime = testsupport::nativeRuntime();
    auto shim = runtime.activate<__IqorDeviceShimPublicNonVirtuals>(u"qor_native.qorDeviceShim");
    auto other = ComPtr<frontend::Device>::attach(new frontend::Device());
    bool ok = false;
    ASSERT_EQ(shim->Register(other.get(), &ok), S_OK);
    ASSERT_TRUE(ok);

    frontend::FrontEnd fe(config());
    std::string error;
    ASSERT_TRUE(fe.prepareFolders(&error)) << error;
    ASSERT_TRUE(fe.loadRuntime(&error)) << error;
    EXPECT_FALSE(fe.registerServices(&error));
    EXPECT_NE(error.find("qorDeviceShim"), std::string::npos) << error;
    fe.unregisterServices();
    // The front end drops only its own registrations.
    auto still = registeredWith<__IqorDeviceShimStatics, IFrontEndDevice>(u"qor_native.qorDeviceShim");
    EXPECT_TRUE(testsupport::sameObject(still.get(), static_cast<IFrontEndDevice *>(other.get())));
    shim->Unregister(&ok);
}

// A clipboard that, from the runtime's first call, starts a thread of its own and keeps it until the test lets it
// go, as a front-end object that works in the background does. Started from the application's main, which runs on
// the loader thread, the thread carries the loader thread's name until it names itself; this one never does.
class BackgroundClipboard final : public rt::RuntimeClass<BackgroundClipboard, IFrontEndClipboard> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.BackgroundClipboard"; }
    ~BackgroundClipboard() override { letGo(); }

    HRESULT SetText(HSTRING, bool *accepted) override {
        if (accepted)
            *accepted = false;
        return S_OK;
    }
    HRESULT GetText(HSTRING *text) override {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        std::lock_guard lock(mutex_);
        if (!worker_.joinable()) {
            worker_ = std::thread([this] {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                std::unique_lock lock(mutex_);
                workerName_ = name;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        }
        return S_OK;
    }
    // The name the background thread started with, once it has started.
    std::string workerName() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !workerName_.empty() || !worker_.joinable(); });
        return workerName_;
    }
    bool started() {
        std::lock_guard lock(mutex_);
        return worker_.joinable();
    }
    void letGo() {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            released_ = true;
            worker.swap(worker_);
        }
        changed_.notify_all();
        if (worker.joinable())
            worker.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    std::string workerName_;
    bool released_ = false;
};

TEST_F(FrontEndRun, TheWaitEndsWithTheLoaderThreadWhileAThreadStartedFromItRuns) {
    const std::filesystem::path built(QOR_BUILD_DIR);
    const std::filesystem::path package = dir.sub("package");
    for (const char *file : {"qor.ubr", "app.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        std::filesystem::copy_file(built / "samples/hello/package" / file, package / file);
    std::filesystem::copy_file(built / "tests/apps/services.qbx", package / "services.qbx");

    frontend::RunOptions c = config();
    c.timeout = std::chrono::seconds(30);
    frontend::FrontEnd fe(c);
    std::string error;
    ASSERT_TRUE(fe.prepareFolders(&error)) << error;
    ASSERT_TRUE(fe.loadRuntime(&error)) << error;
    ASSERT_TRUE(fe.registerServices(&error)) << error;
    auto clipboard = ComPtr<BackgroundClipboard>::attach(new BackgroundClipboard());
    auto shim =
        testsupport::nativeRuntime().activate<__IqorClipboardShimPublicNonVirtuals>(u"qor_native.qorClipboardShim");
    bool registered = false;
    ASSERT_EQ(shim->Register(clipboard.get(), &registered), S_OK);
    ASSERT_TRUE(registered);

    ASSERT_TRUE(fe.startLoader(&error)) << error;
    // The time-out would end a wait that also waited for the clipboard's thread.
    EXPECT_TRUE(fe.waitForLoaderEnd());
    std::string why;
    EXPECT_FALSE(fe.noApplicationRan(&why)) << why;
    EXPECT_TRUE(clipboard->started());
    EXPECT_EQ(clipboard->workerName(), "qorLoader");
    // The application ran to its end: its report is written before its last call.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/local/services.txt"));
    clipboard->letGo();
    bool ok = false;
    shim->Unregister(&ok);
    fe.unregisterServices();
}

} // namespace
