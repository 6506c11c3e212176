// Storage files over the host's files, as a front end hands them out: a file has a path and opens as a readable
// random-access stream whose reads complete on the platform's thread pool. Opening is synchronous here (the
// platform's OpenAsync would be waited for by the same callers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/string.h"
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

namespace storage {

class StorageFile final : public rt::RuntimeClass<StorageFile, IStorageFile> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.StorageFile"; }

    // The file at a host path (UTF-8), or null when the path names no regular file.
    static rt::ComPtr<IStorageFile> fromPath(const std::string &path);

    HRESULT get_Path(HSTRING *value) override;
    HRESULT OpenReadStream(IRandomAccessStream **stream) override;

private:
    explicit StorageFile(std::string path) : path_(std::move(path)) {}
    const std::string path_;
};

} // namespace storage
