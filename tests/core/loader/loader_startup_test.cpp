// Steps of the start-up and of the application queue, in-process on a mounted file system with the front
// end's device object and debug dialog registered.
#include "core/loader/loader_startup.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "bridge/shim_classes.h"
#include "core/api/api_errors.h"
#include "core/device/device_core.h"
#include "core/loader/loader_app_binary.h"
#include "frontend/debug_dialog.h"
#include "frontend/device.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::VfsFixture;
namespace fsys = std::filesystem;

// Puts a device object and a debug dialog behind the shims, so the loader reads its properties
// from one and shows its messages in the other, where tests can inspect them.
class StartUpSteps : public VfsFixture {
protected:
    void SetUp() override {
        VfsFixture::SetUp();
        device_ = rt::ComPtr<frontend::Device>::attach(new frontend::Device());
        dialog_ = rt::ComPtr<frontend::DebugDialog>::attach(new frontend::DebugDialog(nullptr));
        ASSERT_TRUE(qor_native::qorDeviceShim::registerObject(device_.get()));
        ASSERT_TRUE(qor_native::qorDebugShim::registerObject(dialog_.get()));
    }
    // The pending queue outlives the fixture, so it is emptied here; leftover entries would take
    // up slots in the next test. The shims are unregistered before the file system goes down.
    void TearDown() override {
        while (loaderPendingGames().GetCount() > 0)
            loaderPendingGames().PopFront();
        qor_native::qorDebugShim::unregisterObject();
        qor_native::qorDeviceShim::unregisterObject();
        VfsFixture::TearDown();
    }
    std::string lastMessage() const {
        auto m = dialog_->messages();
        return m.empty() ? "" : m.back().text;
    }

    rt::ComPtr<frontend::Device> device_;
    rt::ComPtr<frontend::DebugDialog> dialog_;
};

// Mind the units: freeKb is in kilobytes, while required is configuration text in bytes. 512 KB is
// 524288 bytes, short of 1048576, and 2048 KB is 2097152 bytes, which is enough. A null field
// leaves that setting out.
struct MemoryCase {
    const char *name;
    int32_t freeKb;
    const char *required;
    const char *skip;
    const char *text;
    int32_t result;
    const char *message;
};

TEST_F(StartUpSteps, MemoryCheck) {
    const char *standard = "Insufficient memory to start application. Not enough memory to begin loading qor file.";
    const MemoryCase cases[] = {
        {"no figure", -1, "1073741824", nullptr, nullptr, 0, nullptr},
        {"too little", 512, "1048576", nullptr, nullptr, 1, standard},
        {"skipped", 512, "1048576", "1", nullptr, 0, nullptr},
        {"enough", 2048, "1048576", nullptr, nullptr, 0, nullptr},
        {"default requirement", 64, nullptr, nullptr, nullptr, 0, nullptr},
        {"own text verbatim", 512, "1048576", nullptr, "low %s%n%d", 1, "low %s%n%d"},
    };
    // The configuration is restarted for each case so that settings from an earlier row, such as
    // the skip flag, do not carry over.
    for (const MemoryCase &c : cases) {
        configModuleStop();
        configModuleStart();
        // A figure of -1 means that free memory is unknown, and the check then passes even against
        // a requirement of 1 GB.
        device_->setIntProperty(30, c.freeKb);
        if (c.required)
            configSetValue("QOR", "MemRequiredToRunApp", c.required, true);
        if (c.skip)
            configSetValue("QOR", "MemTooSmallSkipCheck", c.skip, true);
        if (c.text)
            configSetValue("QOR", "MemTooSmallToLoadApp", c.text, true);
        // The dialog keeps messages from earlier cases, so a silent case is recognised by an
        // unchanged count, not by an empty list.
        size_t before = dialog_->messages().size();
        EXPECT_EQ(loaderCheckMemory(), c.result) << c.name;
        // The text with %s and %n must come out exactly as configured; it is shown as plain text
        // and never used as a format.
        if (c.message) {
            EXPECT_EQ(lastMessage(), c.message) << c.name;
        } else {
            EXPECT_EQ(dialog_->messages().size(), before) << c.name;
        }
    }
}

// New entries go to the front: after a, b and c the order is c, b, a. The fourth is refused while
// the queue is full.
TEST_F(StartUpSteps, QueueHoldsThreeAndRefusesLongPaths) {
    for (const char *name : {"a.qbx", "b.qbx", "c.qbx", "d.qbx"})
        writeFile(pkgPath(name), "x");
    EXPECT_EQ(loaderQueueGame("a.qbx", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(loaderQueueGame("b", nullptr, nullptr, nullptr), 0) << "a name without extension gets .qbx";
    EXPECT_EQ(loaderQueueGame("c.qbx", nullptr, "[A]\nk=1\n", "[A]\nk=0\n"), 0);
    EXPECT_EQ(loaderQueueGame("d.qbx", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(qorDeviceGetError(), kErrorTooMany);
    PendingGameQueue &q = loaderPendingGames();
    ASSERT_EQ(q.GetCount(), 3);
    EXPECT_STREQ(q.entries[0].path, "c.qbx") << "the last queued runs first";
    EXPECT_STREQ(q.entries[1].path, "b.qbx");
    EXPECT_STREQ(q.entries[0].appendText, "[A]\nk=1\n");
    EXPECT_STREQ(q.entries[0].prependText, "[A]\nk=0\n");
    // Removing c also frees a slot, so the refusals that follow come from the path itself and not
    // from a full queue.
    q.PopFront();
    EXPECT_STREQ(q.entries[0].path, "b.qbx");
    // A path of 260 characters is too long for an entry, and it is reported with the same code as
    // a full queue.
    EXPECT_EQ(loaderQueueGame(std::string(260, 'p').c_str(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(qorDeviceGetError(), kErrorTooMany);
    EXPECT_EQ(loaderQueueGame("missing.qbx", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(loaderQueueGame(nullptr, nullptr, nullptr, nullptr), 1) << "nothing runs that could queue itself";
}

// Both checks read entry 0, because the second call puts its entry in front of the first.
TEST_F(StartUpSteps, QueuedSubfolderBecomesTheDataDirectory) {
    writeFile(pkgPath("levels/two/game.qbx"), "x");
    ASSERT_EQ(loaderQueueGame("levels/two/game.qbx", nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(loaderPendingGames().entries[0].dataDirectory, "levels/two");
    std::string raw = "raw://" + pkgPath("levels/two/game.qbx").string();
    ASSERT_EQ(loaderQueueGame(raw.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(loaderPendingGames().entries[0].dataDirectory, "") << "raw paths give no data directory";
}

// Loads a real binary from the package folder. It must be copied there first, since the loader
// looks the name up in the mounted file system.
TEST_F(StartUpSteps, LoadedBinaryIsReallyUnloaded) {
    fsys::copy_file(std::string(QOR_BUILD_DIR) + "/tests/apps/probe.qbx", pkgPath("probe.qbx"));
    LoadedApplication *app = loaderLoadGame("probe.qor");
    ASSERT_NE(app, nullptr) << lastMessage();
    EXPECT_STREQ(app->path, "probe.qbx") << "the older extension is looked up as .qbx";
    // Loading copies the binary's version, 4.39, and its architecture into the device core state.
    EXPECT_EQ(deviceCoreState().appVersionMajor, 4);
    EXPECT_EQ(deviceCoreState().appVersionMinor, 39);
    EXPECT_EQ(deviceCoreState().appArchitecture, 9);
    std::string native = pkgPath("probe.qbx").string();
    loaderUnloadGame(app);
    // RTLD_NOLOAD returns a handle only if the library is still resident, so null shows that
    // unloading dropped the last reference and did not merely free the record.
    EXPECT_EQ(dlopen(native.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(loaderLoadGame("gone.qbx"), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text after "Error" is left open because it can vary.
    EXPECT_EQ(lastMessage().rfind("Couldn't load .qbx file: gone.qbx. Error ", 0), 0u) << lastMessage();
}

} // namespace
