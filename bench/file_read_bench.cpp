// Reads of 4 KiB and of 100 bytes through the file entries (the file cache in front of the native driver),
// beside fread of the same bytes from the same file in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_loader_heap.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "platform/storage/host.h"

namespace {

namespace fsys = std::filesystem;

// Times sequential reads of a 4 MiB file in pieces of 4096 and 100 bytes, through the project's
// file calls and through fread. The file is written once per process into a temporary folder, and
// both benchmarks read that same copy. For the project's side, FileModule brings up the folders,
// the loader heap and the config and file modules before the loop and takes them down afterwards.
// Both loops go back to the start when the file runs out, so they can run for any number of
// iterations.
constexpr size_t kFileBytes = 4u << 20;
constexpr const char *kFileName = "bench.bin";

int32_t frontEndStarts() { return 0; }

// A file of kFileBytes in a fresh local folder, written once for the process.
const fsys::path &benchFolder() {
    static const fsys::path folder = [] {
        fsys::path root = fsys::temp_directory_path() / "qor_file_read_bench";
        // Clears what an earlier run may have left, so that the folders start empty.
        fsys::remove_all(root);
        fsys::create_directories(root / "package");
        fsys::create_directories(root / "local");
        std::vector<unsigned char> bytes(kFileBytes);
        // i * 131 alone repeats every 256 bytes; adding i >> 9 shifts the pattern by one for each
        // 512-byte block. Byte 0 is 0, while byte 512 is 1.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
        if (FILE *f = std::fopen((root / "local" / kFileName).c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return root;
    }();
    return folder;
}

// The file module as the runtime starts it, over the bench folder, for one benchmark; undone at its end.
class FileModule {
public:
    FileModule() {
        const fsys::path &root = benchFolder();
        // Each failing step leaves a message and returns, so the object still counts as
        // constructed and its destructor undoes the steps already taken. Callers have to look at
        // failure() before they use the file calls.
        if (!storage::hostSetPackageFolder((root / "package").string()) ||
            !storage::hostSetLocalFolder((root / "local").string())) {
            failure_ = "the package and local folders could not be set";
            return;
        }
        if (qor::loaderHeapCreate() != 0) {
            failure_ = "the loader heap could not be created";
            return;
        }
        static const DeviceModule rows[] = {
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleFile, "DisableFile", nullptr, nullptr, true, deviceModuleOps(kModuleFile)},
        };
        // The front-end start and the module table have to be in place before deviceModulesStart,
        // which works from them.
        deviceCoreSetFrontEndStart(frontEndStarts);
        deviceModulesInjectTable(rows, 2);
        if (deviceModulesStart(static_cast<int32_t>(kModuleConfig | kModuleFile)) != 0) {
            failure_ = "the file module did not start";
            return;
        }
        deviceThreadAttach();
        errorRecordingResume();
        vfsSetDriveRoot("ram://", (root / "local").string().c_str());
        started_ = true;
    }
    ~FileModule() {
        // The thread's part is undone only if the constructor got as far as setting it up. The
        // rest runs after a failed start too, with the modules stopped before the loader heap is
        // destroyed.
        if (started_) {
            errorRecordingSuspend();
            deviceThreadDetach();
        }
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
        moduleStateResetAll();
        storage::hostResetFolders();
    }
    const char *failure() const { return failure_; }

private:
    const char *failure_ = nullptr;
    bool started_ = false;
};

void BM_FileRead(benchmark::State &state) {
    const int32_t request = static_cast<int32_t>(state.range(0));
    // Declared before the handle is opened, so its teardown comes after qorFileClose at the end of
    // the function.
    FileModule module;
    if (module.failure() != nullptr) {
        state.SkipWithError(module.failure());
        return;
    }
    const int32_t handle = qorFileOpen((std::string("ram://") + kFileName).c_str(), "rb");
    if (handle == 0) {
        state.SkipWithError("qorFileOpen failed");
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(request));
    for (auto _ : state) {
        int32_t n = qorFileRead(buffer.data(), 1, request, handle);
        // A short read means the end of the file. With 4096 bytes, 1024 reads use it up and the
        // next returns 0; with 100 bytes, 41943 reads leave a last one of 4. The read is then
        // repeated in full from the start, so each iteration delivers a whole request.
        if (n < request) {
            if (qorFileSeek(handle, 0, SEEK_SET) != 0) {
                state.SkipWithError("qorFileSeek failed");
                break;
            }
            n = qorFileRead(buffer.data(), 1, request, handle);
            if (n != request) {
                state.SkipWithError("qorFileRead read less than the file holds");
                break;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    qorFileClose(handle);
    // Counts one full request per iteration; the few bytes of a short read at the end of the file
    // are left out.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * request);
}
BENCHMARK(BM_FileRead)->Arg(4096)->Arg(100);

// The reference: the C library's buffered reads of the same file.
void BM_ReferenceFread(benchmark::State &state) {
    const size_t request = static_cast<size_t>(state.range(0));
    // benchFolder() writes the file if no other benchmark has done so yet, so this one can also
    // run alone.
    FILE *f = std::fopen((benchFolder() / "local" / kFileName).c_str(), "rb");
    if (f == nullptr) {
        state.SkipWithError("fopen failed");
        return;
    }
    std::vector<char> buffer(request);
    for (auto _ : state) {
        size_t n = std::fread(buffer.data(), 1, request, f);
        if (n < request) {
            // Besides going back to the start, rewind clears the end-of-file mark that the short
            // read left on the stream.
            std::rewind(f);
            n = std::fread(buffer.data(), 1, request, f);
            if (n != request) {
                state.SkipWithError("fread read less than the file holds");
                break;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request));
}
BENCHMARK(BM_ReferenceFread)->Arg(4096)->Arg(100);

} // namespace
