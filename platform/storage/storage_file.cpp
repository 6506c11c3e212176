#include "platform/storage/storage_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/storage/file_stream.h"
#include "platform/win32/path_fold.h"

namespace storage {

rt::ComPtr<IStorageFile> StorageFile::fromPath(const std::string &path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    auto *file = new (std::nothrow) StorageFile(path);
    return file ? rt::ComPtr<IStorageFile>::attach(file) : nullptr;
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
    if (!s) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *stream = s;
    return S_OK;
}

} // namespace storage
