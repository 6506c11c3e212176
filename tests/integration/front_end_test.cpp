// The reference front end in this process, against the real runtime library: its service objects reach the
// runtime's shims, the loader starts and ends, and its registrations go when it lets go.
#include "frontend/front_end.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    frontend::FrontEndConfig config() {
        frontend::FrontEndConfig c;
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

} // namespace
