#include "frontend/known_folders.h"

#include <cstring>
#include <filesystem>

#include "platform/storage/storage_file.h"
#include "platform/storage/streams.h"
#include "platform/win32/path_fold.h"

namespace frontend {

namespace {

namespace fsys = std::filesystem;

constexpr std::string_view kPrefix = "win8://";

std::vector<std::string> partsOf(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

bool inside(const std::string &path, const std::string &directory) {
    const bool rooted = !directory.empty() && directory.back() == '/';
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           (rooted || path[directory.size()] == '/');
}

} // namespace

bool KnownFolders::addFolder(const std::string &name, const std::string &directory, std::string *error) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
        *error = "a known folder needs a plain name, not \"" + name + "\"";
        return false;
    }
    std::error_code ec;
    fsys::path canonical = fsys::canonical(directory, ec);
    if (ec || !fsys::is_directory(canonical, ec)) {
        *error = "known folder " + name + ": " + directory + " is not a directory";
        return false;
    }
    std::lock_guard lock(mutex_);
    for (const auto &f : folders_) {
        if (qor::win32::namesEqualIgnoringCase(f.first, name)) {
            *error = "known folder " + name + " is given twice";
            return false;
        }
    }
    folders_.emplace_back(name, canonical.string());
    return true;
}

std::string KnownFolders::hostPathOf(const std::string &path) const {
    std::string_view rest = path;
    if (rest.size() >= kPrefix.size() && qor::win32::namesEqualIgnoringCase(rest.substr(0, kPrefix.size()), kPrefix))
        rest.remove_prefix(kPrefix.size());
    std::vector<std::string> parts = partsOf(rest);
    if (parts.size() < 2)
        return {};
    std::string directory;
    {
        std::lock_guard lock(mutex_);
        for (const auto &f : folders_) {
            if (qor::win32::namesEqualIgnoringCase(f.first, parts[0])) {
                directory = f.second;
                break;
            }
        }
    }
    if (directory.empty())
        return {};
    std::string candidate = directory;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == ".." || parts[i].find(':') != std::string::npos)
            return {};
        candidate += '/';
        candidate += parts[i];
    }
    // Names match with case folded, as the platform's folders do; a link may not lead out of the folder.
    std::error_code ec;
    fsys::path real = fsys::canonical(qor::win32::resolvePathIgnoringCase(candidate), ec);
    if (ec || !inside(real.string(), directory) || !fsys::is_regular_file(real, ec))
        return {};
    return real.string();
}

HRESULT KnownFolders::BufferToBytes(IBuffer *buffer, std::uint32_t *length, std::uint8_t **bytes) {
    if (!length || !bytes)
        return E_POINTER;
    *length = 0;
    *bytes = nullptr;
    if (!buffer)
        return E_INVALIDARG;
    const std::uint8_t *source = storage::bufferBytes(buffer);
    const std::uint32_t n = storage::bufferLength(buffer);
    if (!source)
        return E_INVALIDARG;
    if (n == 0)
        return S_OK;
    auto *copy = static_cast<std::uint8_t *>(CoTaskMemAlloc(n));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, source, n);
    *length = n;
    *bytes = copy;
    return S_OK;
}

HRESULT KnownFolders::GetFile(HSTRING path, IStorageFile **file) {
    if (!file)
        return E_POINTER;
    *file = nullptr;
    std::uint32_t n = 0;
    const char16_t *wide = WindowsGetStringRawBuffer(path, &n);
    std::string utf8;
    if (!qor::win32::utf8FromUtf16(std::u16string_view(wide, n), utf8))
        return S_OK;
    std::string host = hostPathOf(utf8);
    if (host.empty())
        return S_OK;
    *file = storage::StorageFile::fromPath(host).detach();
    return S_OK;
}

HRESULT KnownFolders::OpenFile(IStorageFile *file, IRandomAccessStream **stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    if (!file)
        return E_INVALIDARG;
    return file->OpenReadStream(stream);
}

} // namespace frontend
