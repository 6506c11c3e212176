#pragma once
// A running file module on two temporary folders: the package (rom://) and the local folder (ram://), with
// the calling thread recording errors as an application thread does.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/api/api_errors.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_loader_heap.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "platform/storage/host.h"
#include "support/text_file.h"

namespace vfs_test {

namespace fsys = std::filesystem;

inline int32_t frontEndStarted() { return 0; }

// Everything left in an open file, read through the file entries.
inline std::string readAll(int32_t handle) {
    std::string s;
    char buf[64];
    int32_t n;
    while ((n = qorFileRead(buf, 1, sizeof buf, handle)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// A host file's bytes, read past the file module; "<missing>" when it cannot be opened.
inline std::string fileContents(const fsys::path &p) {
    if (!std::ifstream(p, std::ios::binary))
        return "<missing>";
    return testsupport::readText(p.string());
}

class VfsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fsys::temp_directory_path() /
                ("qor_vfs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fsys::remove_all(root_);
        fsys::create_directories(root_ / "package");
        fsys::create_directories(root_ / "local");
        ASSERT_TRUE(storage::hostSetPackageFolder((root_ / "package").string()));
        ASSERT_TRUE(storage::hostSetLocalFolder((root_ / "local").string()));
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        // The file module as the runtime starts it: the drives, the two roots, and the door the core's rooms use.
        static const DeviceModule rows[] = {
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleFile, "DisableFile", nullptr, nullptr, true, deviceModuleOps(kModuleFile)},
        };
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows, 2);
        ASSERT_EQ(deviceModulesStart(kModuleConfig | kModuleFile), 0);
        ASSERT_NE(deviceThreadAttach(), nullptr);
        errorRecordingResume();
    }

    void TearDown() override {
        errorRecordingSuspend();
        deviceThreadDetach();
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
        storage::hostResetFolders();
        fsys::remove_all(root_);
    }

    void mountRoots() {
        vfsSetDriveRoot("rom://", pkg().c_str());
        vfsSetDriveRoot("ram://", local().c_str());
    }

    std::string pkg() const { return (root_ / "package").string(); }
    std::string local() const { return (root_ / "local").string(); }

    static void writeFile(const fsys::path &p, const std::string &bytes) {
        fsys::create_directories(p.parent_path());
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static std::string readFile(const fsys::path &p) { return fileContents(p); }

    fsys::path pkgPath(const std::string &rel) const { return root_ / "package" / rel; }
    fsys::path localPath(const std::string &rel) const { return root_ / "local" / rel; }

    fsys::path root_;
};

} // namespace vfs_test
