// Sequential reads of a 64 KiB file in 512-byte pieces through the file entries: from win8:// (the front end's
// stream, its reads completing on the thread pool while the reading thread polls every millisecond) beside the
// same file on rom:// (the native driver).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/shim_classes.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_loader_heap.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "platform/rt/runtime_class.h"
#include "platform/storage/host.h"
#include "platform/storage/storage_file.h"
#include "qor_native/front_end.h"

namespace {

constexpr int kFileSize = 64 * 1024;
constexpr int kPiece = 512;

// A front end with one known file.
class OneFile final : public rt::RuntimeClass<OneFile, IFrontEndKnownFolders> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.OneFile"; }
    explicit OneFile(std::string path) : path_(std::move(path)) {}
    HRESULT BufferToBytes(IBuffer *buffer, std::uint32_t *length, std::uint8_t **bytes) override {
        *length = storage::bufferLength(buffer);
        *bytes = static_cast<std::uint8_t *>(CoTaskMemAlloc(*length));
        std::memcpy(*bytes, storage::bufferBytes(buffer), *length);
        return S_OK;
    }
    HRESULT ReservedSlot2() override { return E_NOTIMPL; }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    // The requested name is ignored, so the Docs part of the benchmark's path needs no real
    // folder. detach passes the reference on to the caller.
    HRESULT GetFile(HSTRING, IStorageFile **file) override {
        *file = storage::StorageFile::fromPath(path_).detach();
        return S_OK;
    }
    HRESULT OpenFile(IStorageFile *file, IRandomAccessStream **stream) override { return file->OpenReadStream(stream); }

private:
    std::string path_;
};

int32_t noFrontEnd() { return 0; }

// A running file module whose rom:// holds data.bin, with the front end registered.
struct FileModule {
    FileModule() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qor_bench_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so dir can be set only after it has succeeded.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a module can open it.
        std::ofstream(dir + "/data.bin") << std::string(kFileSize, 'k');
        storage::hostSetPackageFolder(dir);
        storage::hostSetLocalFolder(dir);
        qor::loaderHeapCreate();
        static const DeviceModule rows[] = {
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleFile, "DisableFile", vfsModuleStart, vfsModuleStop, true},
        };
        deviceCoreSetFrontEndStart(noFrontEnd);
        deviceModulesInjectTable(rows, 2);
        deviceModulesStart(kModuleConfig | kModuleFile);
        deviceThreadAttach();
        vfsSetDriveRoot("rom://", dir.c_str());
        vfsSetDriveRoot("ram://", dir.c_str());
        auto *fe = new OneFile(dir + "/data.bin");
        qor_native::qorKnownFoldersFSShim::registerObject(fe);
        // Gives up the reference that came with new, leaving the object to the registration.
        fe->Release();
    }
    std::string dir;
};

// Built on the first call and kept until the process ends, so repeated runs of either benchmark
// share one set of modules and one file.
FileModule &fileModule() {
    static FileModule m;
    return m;
}

void readWhole(benchmark::State &state, const char *path) {
    fileModule();
    char piece[kPiece];
    for (auto _ : state) {
        int32_t h = qorFileOpen(path, "rb");
        if (h == 0) {
            state.SkipWithError("open failed");
            return;
        }
        int64_t total = 0;
        int32_t n;
        // With an element size of 1 the result counts bytes. A full pass is 65536 / 512 = 128
        // reads and a last one that returns nothing. An error also ends the loop, and the total
        // below then shows the pass as short.
        while ((n = qorFileRead(piece, 1, kPiece, h)) > 0)
            total += n;
        qorFileClose(h);
        if (total != kFileSize) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_KnownFolderSequentialRead(benchmark::State &state) { readWhole(state, "win8://Docs/data.bin"); }
BENCHMARK(BM_KnownFolderSequentialRead)->Unit(benchmark::kMillisecond);

void BM_ReferenceNativeSequentialRead(benchmark::State &state) { readWhole(state, "rom://data.bin"); }
BENCHMARK(BM_ReferenceNativeSequentialRead)->Unit(benchmark::kMillisecond);

} // namespace
