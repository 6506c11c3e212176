// The front end's known-folders object: named folders of the host (given as --known-folder NAME=DIR) whose
// files the runtime reads as win8://NAME/... or, unprefixed, as NAME/.... A path is answered only when it
// stays inside its folder: "." and ".." parts and links that lead out are not followed.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace frontend {

class KnownFolders final : public rt::RuntimeClass<KnownFolders, IFrontEndKnownFolders> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.KnownFolders"; }

    // False with a reason when the name is empty or holds '/', '\' or ':', when another folder has the name
    // (names compare with case folded), or when the directory does not exist.
    bool addFolder(const std::string &name, const std::string &directory, std::string *error);
    HRESULT BufferToBytes(IBuffer *buffer, std::uint32_t *length, std::uint8_t **bytes) override;
    HRESULT ReservedSlot2() override { return E_NOTIMPL; }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT GetFile(HSTRING path, IStorageFile **file) override;
    HRESULT OpenFile(IStorageFile *file, IRandomAccessStream **stream) override;

private:
    // The host file a runtime path names (UTF-8), or empty when it names none.
    std::string hostPathOf(const std::string &path) const;

    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> folders_; // name, canonical directory; guarded by mutex_
};

} // namespace frontend
