/*
 * Finds regular files by host path and opens them as read streams. The asynchronous lookup checks
 * and converts a UTF-16 path on a pool thread, resolves its case and hands the result to fromPath,
 * which makes the file object. That object holds just the path, not a descriptor, so each
 * OpenReadStream opens the file anew and can fail if the file has gone since.
 */
#include "platform/storage/storage_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/rt/task_pool.h"
#include "platform/storage/file_stream.h"
#include "platform/win32/path_fold.h"

namespace storage {

rt::ComPtr<IStorageFile> StorageFile::fromPath(const std::string &path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    auto *file = new (std::nothrow) StorageFile(path);
    return file ? rt::ComPtr<IStorageFile>::attach(file) : nullptr;
}

HRESULT StorageFile::GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile *> **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    auto op =
        rt::ComPtr<rt::AsyncOperation<IStorageFile *>>::attach(new (std::nothrow) rt::AsyncOperation<IStorageFile *>());
    if (!op)
        return E_OUTOFMEMORY;
    // The task may run after the caller has released its string, so it captures its own copy,
    // along with a reference that keeps the operation alive.
    rt::HString wide = rt::HString::copyOf(path);
    rt::taskPoolRun([op, wide] {
        std::string native;
        DWORD error = 0;
        // A path holding a NUL would name another file than the one asked for.
        const bool holdsNul = wide.view().find(u'\0') != std::u16string_view::npos;
        if (wide.empty() || holdsNul ||
            !qor::win32::nativePathFromWide(WindowsGetStringRawBuffer(wide.get(), nullptr), native, error) ||
            native.empty() || native[0] != '/') {
            op->fail(kStorageErrorInvalidPath);
            return;
        }
        rt::ComPtr<IStorageFile> file = fromPath(qor::win32::resolvePathIgnoringCase(native));
        if (file)
            op->complete(file.get());
        else
            op->fail(kStorageErrorFileNotFound);
    });
    *operation = op.detach();
    // Success here means only that the lookup was handed to the pool; a bad path or a missing file
    // is reported through the operation.
    return S_OK;
}

HRESULT StorageFile::get_Path(HSTRING *value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    std::u16string wide;
    if (!qor::win32::utf16FromUtf8(path_, wide))
        return E_FAIL;
    return WindowsCreateString(wide.data(), static_cast<std::uint32_t>(wide.size()), value);
}

HRESULT StorageFile::OpenReadStream(IRandomAccessStream **stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? E_ACCESSDENIED : E_FAIL;
    auto *s = new (std::nothrow) FileRandomAccessStream(fd);
    // No stream took over the descriptor, so it has to be closed here or it would leak.
    if (!s) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *stream = s;
    return S_OK;
}

} // namespace storage
