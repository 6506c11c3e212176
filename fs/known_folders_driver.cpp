// The win8:// drive: files that only the front end can open (the user's known folders and the like), read
// through the front end's known-folders object as storage files and random-access streams. The drive is
// read-only and cannot be listed.
//
// Every operation runs on the application thread that made the file call, under the API lock. A front-end
// failure of any kind answers as a file the front end does not have: nothing is allowed to unwind through the
// file layer, which would leave its records taken and the API lock held.
#include "fs/known_folders_driver.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "core/shims/shim_front_end.h"
#include "core/text/str_convert.h"
#include "core/text/str_util.h"
#include "core/threads/thread_records.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"
#include "fs/vfs_path.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/delegate.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/streams.h"

namespace {

// How long a read may stay unanswered before it is cancelled and returns what it has (nothing): the thread
// waits holding the API lock, so a front end that never answers must not freeze the application for good.
constexpr int32_t kReadTimeoutMs = 5000;
constexpr int32_t kReadPollMs = 1;

struct KnownFolderFile {
    rt::ComPtr<IStorageFile> file;
    rt::ComPtr<IRandomAccessStream> stream; // null until first read or seek
};

rt::ComPtr<IFrontEndKnownFolders> frontEnd() { return frontEndObject<IFrontEndKnownFolders>(); }

// Only unprefixed paths and win8:// paths go to the front end: a path of another drive is never its to answer.
bool forFrontEnd(const char *path) {
    return path != nullptr && (!pathHasScheme(path) || vfsFindDriveByPrefix(path) == kDriveKnownFolders);
}

rt::ComPtr<IStorageFile> getFile(IFrontEndKnownFolders *fe, intptr_t pathArg) {
    const char *path = reinterpret_cast<const char *>(pathArg);
    rt::ComPtr<IStorageFile> file;
    if (fe == nullptr || !forFrontEnd(path))
        return file;
    try {
        rt::HString wide = convUtf8ToString(path);
        if (FAILED(fe->GetFile(wide.get(), file.put())))
            file = nullptr;
    } catch (const rt::PlatformException &) {
        file = nullptr;
    }
    return file;
}

rt::ComPtr<IRandomAccessStream> openStream(IFrontEndKnownFolders *fe, IStorageFile *file) {
    rt::ComPtr<IRandomAccessStream> stream;
    if (fe == nullptr || file == nullptr || FAILED(fe->OpenFile(file, stream.put())))
        stream = nullptr;
    return stream;
}

KnownFolderFile *fileOf(intptr_t handle) { return reinterpret_cast<KnownFolderFile *>(handle); }

// The file's stream, opened on first use; null when the front end cannot give one.
IRandomAccessStream *streamOf(KnownFolderFile *f) {
    if (f == nullptr)
        return nullptr;
    if (!f->stream)
        f->stream = openStream(frontEnd().get(), f->file.get());
    return f->stream.get();
}

// Wakes the reading thread when its operation ends; shared with the operation's completion handler, which may
// run after the read gave up.
struct CompletionSignal {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false; // guarded by mutex

    void notify() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
    }
    // Waits until the operation ends, at most ms.
    void waitFor(int32_t ms) {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; });
    }
};

using ReadCompletedHandler = IAsyncOperationWithProgressCompletedHandler<IBuffer *, uint32_t>;

// Gives the operation a handler that signals its end; null when it cannot have one (the waits then sleep).
std::shared_ptr<CompletionSignal> signalOnCompletion(IBufferReadOperation *op) {
    try {
        auto signal = std::make_shared<CompletionSignal>();
        rt::ComPtr<ReadCompletedHandler> handler =
            rt::makeDelegate<ReadCompletedHandler>([signal](IBufferReadOperation *, AsyncStatus) { signal->notify(); });
        if (!handler || FAILED(op->put_Completed(handler.get())))
            return nullptr;
        return signal;
    } catch (...) {
        return nullptr;
    }
}

// Waits for the operation while it runs, cancelling it once it has run too long. True when it completed. The
// status is asked first; while it stays Started the thread waits for the operation's end, never longer than
// the poll interval before it asks again.
bool awaitCompletion(IBufferReadOperation *op) {
    rt::ComPtr<IAsyncInfo> info;
    if (FAILED(op->QueryInterface(info.put())) || !info)
        return false;
    AsyncStatus first = AsyncStatus::Error;
    if (FAILED(info->get_Status(&first)))
        return false;
    if (first != AsyncStatus::Started)
        return first == AsyncStatus::Completed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    std::shared_ptr<CompletionSignal> signal;
    bool signalAsked = false;
    for (;;) {
        AsyncStatus status = AsyncStatus::Error;
        if (FAILED(info->get_Status(&status)))
            return false;
        if (status != AsyncStatus::Started)
            return status == AsyncStatus::Completed;
        if (std::chrono::steady_clock::now() >= deadline) {
            info->Cancel();
            // A completion that won the race with the cancel is still good.
            return SUCCEEDED(info->get_Status(&status)) && status == AsyncStatus::Completed;
        }
        if (!signalAsked) {
            // The handler may run at once when the operation ended meanwhile; the status is asked again.
            signalAsked = true;
            signal = signalOnCompletion(op);
            continue;
        }
        if (signal)
            signal->waitFor(kReadPollMs);
        else
            threadSleep(kReadPollMs);
    }
}

int64_t opOpen(DriveRecord *, intptr_t path, intptr_t, intptr_t, intptr_t) {
    rt::ComPtr<IStorageFile> file = getFile(frontEnd().get(), path);
    if (!file)
        return 0;
    auto *f = new (std::nothrow) KnownFolderFile{std::move(file), nullptr};
    return reinterpret_cast<intptr_t>(f);
}

int64_t opRead(DriveRecord *, intptr_t buffer, intptr_t count, intptr_t handle, intptr_t) {
    KnownFolderFile *f = fileOf(handle);
    if (buffer == 0 || count <= 0 || count > UINT32_MAX)
        return 0;
    IRandomAccessStream *stream = streamOf(f);
    rt::ComPtr<IFrontEndKnownFolders> fe = frontEnd();
    if (stream == nullptr || !fe)
        return 0;
    rt::ComPtr<IInputStream> input;
    if (FAILED(stream->QueryInterface(input.put())) || !input)
        return 0;
    rt::ComPtr<IBuffer> target = storage::StreamBuffer::create(static_cast<uint32_t>(count));
    if (!target)
        return 0;
    rt::ComPtr<IBufferReadOperation> op;
    if (FAILED(input->ReadAsync(target.get(), static_cast<uint32_t>(count), InputStreamOptions::None, op.put())) || !op)
        return 0;
    if (!awaitCompletion(op.get()))
        return 0;
    rt::ComPtr<IBuffer> filled;
    if (FAILED(op->GetResults(filled.put())) || !filled)
        return 0;
    uint32_t length = 0;
    uint8_t *bytes = nullptr;
    if (FAILED(fe->BufferToBytes(filled.get(), &length, &bytes)))
        length = 0;
    // The caller's buffer holds count bytes, whatever the front end hands back.
    int64_t n = bytes == nullptr ? 0 : (length < count ? length : count);
    if (n > 0)
        memCopy(reinterpret_cast<void *>(buffer), bytes, static_cast<size_t>(n));
    CoTaskMemFree(bytes);
    return n;
}

int64_t opSeek(DriveRecord *, intptr_t handle, intptr_t offset, intptr_t origin, intptr_t) {
    IRandomAccessStream *stream = streamOf(fileOf(handle));
    // No stream is a failed seek, not a seek to the start.
    if (stream == nullptr)
        return -1;
    const int64_t delta = static_cast<int32_t>(offset);
    uint64_t base = 0;
    switch (origin) {
    case 0:
        break;
    case 1:
        if (FAILED(stream->get_Position(&base)))
            return -1;
        break;
    case 2:
        if (FAILED(stream->get_Size(&base)))
            return -1;
        break;
    default:
        base = UINT64_MAX;
        break; // does not move
    }
    if (base != UINT64_MAX) {
        const int64_t target = static_cast<int64_t>(base) + delta;
        if (target < 0 || FAILED(stream->Seek(static_cast<uint64_t>(target))))
            return -1;
    }
    uint64_t position = 0;
    if (FAILED(stream->get_Position(&position)))
        return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(position));
}

int64_t opClose(DriveRecord *, intptr_t handle, intptr_t, intptr_t, intptr_t) {
    delete fileOf(handle);
    return 0;
}

int64_t opFileExists(DriveRecord *, intptr_t path, intptr_t, intptr_t, intptr_t) {
    return getFile(frontEnd().get(), path) ? 1 : 0;
}

int64_t opSize(DriveRecord *, intptr_t path, intptr_t, intptr_t, intptr_t) {
    rt::ComPtr<IFrontEndKnownFolders> fe = frontEnd();
    rt::ComPtr<IStorageFile> file = getFile(fe.get(), path);
    if (!file)
        return -1;
    rt::ComPtr<IRandomAccessStream> stream = openStream(fe.get(), file.get());
    uint64_t size = 0;
    if (!stream || FAILED(stream->get_Size(&size)) || size > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return static_cast<int64_t>(size);
}

int64_t opNothing(DriveRecord *, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
int64_t opRefused(DriveRecord *, intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }

} // namespace

void vfsInitKnownFoldersDriver() {
    FileModuleState &s = vfsState();
    FileDriverOps &ops = s.knownFoldersOps;
    ops.kind = FILE_DRIVER_KNOWN_FOLDERS;
    ops.callsApplication = 0;
    ops.set(kOpOpen, opOpen);
    ops.set(kOpRead, opRead);
    ops.set(kOpSeek, opSeek);
    ops.set(kOpClose, opClose);
    ops.set(kOpFindFirst, opNothing);
    ops.set(kOpFindNext, opRefused);
    ops.set(kOpFindClose, opRefused);
    ops.set(kOpWrite, opNothing);
    for (int slot : {kOpRemove, kOpMakeDirectory, kOpRemoveDirectory, kOpTruncate, kOpFlush, kOpRename})
        ops.set(slot, opRefused);
    ops.set(kOpDirectoryExists, opNothing);
    ops.set(kOpModifiedTime, opNothing);
    ops.set(kOpFileExists, opFileExists);
    ops.set(kOpSize, opSize);
    ops.set(kOpFreeSpace, opNothing);
    ops.set(kOpTotalSpace, opNothing);
    DriveRecord r{};
    r.driver = &ops;
    // Read-only: nothing written to this drive could ever reach the file, so write-opens are refused outright.
    r.readOnly = 1;
    strCopyBounded(r.prefix, "win8://", sizeof r.prefix);
    vfsMountDrive(&r, kDriveKnownFolders);
}
