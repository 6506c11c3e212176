#pragma once
// The file module running for a fuzz target, as an application thread sees it: the configuration and file
// modules started, the calling thread recording errors, and a temporary folder of the target's own for the
// drives' roots (/tmp/qor_<name>_<number>: removed at exit, kept when the run stops at a finding, so that the
// files can be looked at). A harness works only inside that folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "core/api/api_errors.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_loader_heap.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "fuzz/support/fuzz_modules.h"
#include "platform/storage/host.h"

namespace fuzz_fs {

namespace fsys = std::filesystem;

inline int32_t frontEndStarted() { return 0; }

inline std::string &temporaryFolderPath() {
    static std::string path;
    return path;
}

inline void removeTemporaryFolder() {
    std::error_code ec;
    if (!temporaryFolderPath().empty())
        fsys::remove_all(temporaryFolderPath(), ec);
}

// A fresh folder below the system's temporary folder, made once per process; aborts when it cannot be made,
// since a harness must not fall back to working anywhere else.
inline const std::string &temporaryFolder(const char *name) {
    std::string &path = temporaryFolderPath();
    if (path.empty()) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            fsys::path candidate =
                fsys::temp_directory_path() / (std::string("qor_") + name + "_" + std::to_string(random()));
            std::error_code ec;
            // Only a folder this call made is used: never one that was there before.
            if (fsys::create_directory(candidate, ec) && !ec)
                path = fsys::canonical(candidate).string();
        }
        if (path.empty()) {
            std::fprintf(stderr, "no temporary folder could be made\n");
            std::abort();
        }
        std::atexit(removeTemporaryFolder);
    }
    return path;
}

// Starts the configuration and file modules once and attaches the calling thread; later calls only restart
// the file module, so that every input begins with no open file, no listing and the fixed drives unmounted.
inline void startFileModule() {
    static bool started = false;
    static const DeviceModule rows[] = {
        {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
        // As the runtime starts it: the drives and the door through which the core's rooms reach the files.
        {kModuleFile, "DisableFile", nullptr, nullptr, true, deviceModuleOps(kModuleFile)},
    };
    if (!started) {
        if (qor::loaderHeapCreate() != 0)
            fuzzSetUpFailed("the loader heap", 1, 0);
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows, 2);
        fuzzStartModules(rows, 2, kModuleConfig | kModuleFile);
        // Kept in a global so that the leak checker sees the thread's record as reachable.
        static ThreadApiState *thread = nullptr;
        if ((thread = deviceThreadAttach()) == nullptr)
            fuzzSetUpFailed("the calling thread's record (deviceThreadAttach)", 1, 0);
        errorRecordingResume();
        started = true;
        return;
    }
    deviceModulesStop(kModuleFile);
    fuzzStartModules(rows, 2, kModuleFile);
}

inline void writeFile(const fsys::path &p, const std::string &bytes) {
    std::error_code ec;
    fsys::create_directories(p.parent_path(), ec);
    if (FILE *f = std::fopen(p.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline std::string readFile(const fsys::path &p) {
    std::string s;
    if (FILE *f = std::fopen(p.c_str(), "rb")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// Empties a directory and makes it again (the folder itself stays where it is).
inline void emptyFolder(const fsys::path &p) {
    std::error_code ec;
    fsys::remove_all(p, ec);
    fsys::create_directories(p, ec);
}

} // namespace fuzz_fs
