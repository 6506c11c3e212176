// Storage files over the host's files, as a front end hands them out or the runtime asks for them by path: a file
// has a path and opens as a readable random-access stream whose reads complete on the platform's thread pool.
// Opening is synchronous here (the platform's OpenAsync would be waited for by the same callers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/string.h"
#include "platform/rt/vector_view.h"
#include "platform/storage/streams.h"

struct IStorageFile : IInspectable {
    static constexpr GUID kIid{0xFA3F6186, 0x4214, 0x428C, {0xA6, 0x4C, 0x14, 0xC9, 0xAC, 0x73, 0x15, 0xEA}};
    // The host path, UTF-16.
    virtual HRESULT get_Path(HSTRING *value) = 0;
    // A new stream at position 0; E_ACCESSDENIED or E_FAIL when the file cannot be opened for reading.
    virtual HRESULT OpenReadStream(IRandomAccessStream **stream) = 0;

protected:
    ~IStorageFile() = default;
};

template <> struct AsyncOperationIid<IStorageFile *> {
    static constexpr GUID value{0x5E52F8CE, 0xACED, 0x5A42, {0x95, 0xB4, 0xF6, 0x74, 0xDD, 0x84, 0x88, 0x5E}};
};
template <> struct VectorViewIid<IStorageFile *> {
    static constexpr GUID value{0x80646519, 0x5E2A, 0x595D, {0xA8, 0xCD, 0x2A, 0x24, 0xB4, 0x06, 0x7F, 0x1B}};
};

namespace storage {

// How a file asked for by path fails: the platform's codes for a path that is not absolute or not a valid name,
// and for one that names no regular file.
inline constexpr HRESULT kStorageErrorInvalidPath = static_cast<HRESULT>(0x8007007Bu);  // ERROR_INVALID_NAME
inline constexpr HRESULT kStorageErrorFileNotFound = static_cast<HRESULT>(0x80070002u); // ERROR_FILE_NOT_FOUND

class StorageFile final : public rt::RuntimeClass<StorageFile, IStorageFile> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.StorageFile"; }

    // The file at a host path (UTF-8), or null when the path names no regular file.
    static rt::ComPtr<IStorageFile> fromPath(const std::string &path);

    // StorageFile.GetFileFromPathAsync: the file at an absolute path (UTF-16, '\\' or '/' between parts, looked up
    // case folded as the platform's files are), found on the platform's thread pool. The operation fails with
    // kStorageErrorInvalidPath or kStorageErrorFileNotFound; the call itself fails only for a null out pointer or
    // without memory.
    static HRESULT GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile *> **operation);

    HRESULT get_Path(HSTRING *value) override;
    HRESULT OpenReadStream(IRandomAccessStream **stream) override;

private:
    explicit StorageFile(std::string path) : path_(std::move(path)) {}
    const std::string path_;
};

} // namespace storage
