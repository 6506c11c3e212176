#pragma once
// The folded-name tables of recently searched directories, so that a name spelt in another case costs a hash
// probe instead of a read of the whole directory. A table belongs to one state of one directory: it is keyed
// by the directory's device and inode and kept only while its change and modification times stay as they were
// when it was read, so an entry made, renamed or removed by anyone (this process or another) is seen by the
// next lookup. A directory changed too recently for its times to tell a later change apart is read but not
// kept. The file calls of this process also drop the table of a directory they change. The cache holds a
// bounded number of directories and names; the least recently used go first.

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace qor::win32 {

// The byte-wise smallest entry of the directory open as dirFd (any descriptor of it, O_PATH too) whose name
// equals want with case folded; empty when none (or when want is not well-formed UTF-8).
std::string foldedEntryOfDirectory(int dirFd, const std::string &want);

// The same for a directory named by a native path ("" for the working directory).
std::string foldedEntryOfPath(const std::string &dir, const std::string &want);

// Drops the table of the directory that holds the entry `name` of dirFd (AT_FDCWD for a plain path), after a
// call of this process made, renamed or removed that entry.
void forgetFoldedNamesOfParent(int dirFd, const char *name) noexcept;

// What the cache holds and how often a directory was read, for tests.
struct FoldedNameStats {
    size_t directories;
    size_t names;
    size_t directoryReads;
};
FoldedNameStats foldedNameStats() noexcept;

} // namespace qor::win32
