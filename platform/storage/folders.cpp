#include "platform/storage/folders.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/storage/host.h"

namespace storage {

namespace {

struct Folders {
    std::mutex mutex;
    std::string package; // UTF-8, guarded by mutex
    std::string local;   // UTF-8, guarded by mutex
};

Folders &folders() {
    // Never destroyed: runtime threads may still ask while the process exits.
    static auto *f = new Folders;
    return *f;
}

// Strict UTF-8 to UTF-16; false on malformed input (overlong forms, surrogates, truncated sequences).
bool utf8ToUtf16(const std::string &in, std::u16string *out) {
    out->clear();
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp;
        std::size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= in.size())
            return false; // truncated sequence
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

bool setFolder(std::string Folders::*field, const std::string &path, std::string *error) {
    auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (path.empty())
        return fail("empty path");
    std::u16string check;
    if (!utf8ToUtf16(path, &check))
        return fail("path is not valid UTF-8: " + path);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        return fail("cannot resolve " + path + ": " + ec.message());
    if (!std::filesystem::is_directory(absolute, ec))
        return fail("not a directory: " + path);
    std::string text = absolute.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (!utf8ToUtf16(text, &check) || check.size() > kMaxFolderPathLength)
        return fail("path longer than " + std::to_string(kMaxFolderPathLength) + " characters: " + text);
    Folders &f = folders();
    std::lock_guard lock(f.mutex);
    f.*field = std::move(text);
    return true;
}

StorageFolder folderOf(std::string Folders::*field) {
    Folders &f = folders();
    std::string text;
    {
        std::lock_guard lock(f.mutex);
        text = f.*field;
    }
    std::u16string wide;
    utf8ToUtf16(text, &wide); // checked when it was set
    return StorageFolder(rt::HString(wide));
}

} // namespace

StorageFolder Package::InstalledLocation() const { return folderOf(&Folders::package); }

StorageFolder ApplicationData::LocalFolder() const { return folderOf(&Folders::local); }

bool hostSetPackageFolder(const std::string &path, std::string *error) {
    return setFolder(&Folders::package, path, error);
}

bool hostSetLocalFolder(const std::string &path, std::string *error) { return setFolder(&Folders::local, path, error); }

std::string hostPackageFolder() {
    std::lock_guard lock(folders().mutex);
    return folders().package;
}

std::string hostLocalFolder() {
    std::lock_guard lock(folders().mutex);
    return folders().local;
}

void hostResetFolders() {
    std::lock_guard lock(folders().mutex);
    folders().package.clear();
    folders().local.clear();
}

} // namespace storage
