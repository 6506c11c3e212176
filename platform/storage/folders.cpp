/*
 * Keeps two process-wide folder paths, which the host writes as UTF-8 and the runtime reads as
 * UTF-16. Both setters go through setFolder, which resolves and checks a path before storing it,
 * and both runtime getters go through folderOf, which converts the stored text on each call. One
 * mutex guards the pair, so a reader on another thread gets either the old path or the new one
 * whole.
 */
#include "platform/storage/folders.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/rt/host_calls.h"
#include "platform/storage/host.h"
#include "platform/win32/path_fold.h"

namespace storage {

namespace {

struct Folders {
    std::mutex mutex;
    std::string package; // UTF-8, guarded by mutex
    std::string local;   // UTF-8, guarded by mutex
};

// Never destroyed: runtime threads may still ask while the process exits.
Folders &folders() { return rt::processSingleton<Folders>(); }

// The member pointer picks which folder to set, so both share the same checks. Storing is the last
// step: a failed check leaves the earlier value in place.
bool setFolder(std::string Folders::*field, const std::string &path, std::string *error) {
    auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (path.empty())
        return fail("empty path");
    std::u16string check;
    if (!qor::win32::utf16FromUtf8(path, check))
        return fail("path is not valid UTF-8: " + path);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        return fail("cannot resolve " + path + ": " + ec.message());
    if (!std::filesystem::is_directory(absolute, ec))
        return fail("not a directory: " + path);
    std::string text = absolute.string();
    // The size test lets the root keep its only slash: "/data/" becomes "/data", but "/" stays.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // The limit counts UTF-16 units of the resolved path, so a short relative path can still fail,
    // and a character above U+FFFF counts as two.
    if (!qor::win32::utf16FromUtf8(text, check) || check.size() > kMaxFolderPathLength)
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
        // Only the copy needs the lock; the conversion below works on the local text.
        std::lock_guard lock(f.mutex);
        text = f.*field;
    }
    std::u16string wide;
    qor::win32::utf16FromUtf8(text, wide); // checked when it was set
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
