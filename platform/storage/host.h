// The host's control surface over the package and local folders (the front end and tests use it; the runtime
// never includes this). Paths are UTF-8 as the host has them; they are made absolute, and must name existing
// directories of at most kMaxFolderPathLength characters.
#pragma once

#include <cstddef>
#include <string>

namespace storage {

constexpr std::size_t kMaxFolderPathLength = 260;

// Both return false, and change nothing, when the path is not an existing directory, is too long or is not UTF-8;
// `error` then says why.
bool hostSetPackageFolder(const std::string &path, std::string *error = nullptr);
bool hostSetLocalFolder(const std::string &path, std::string *error = nullptr);

// The folders as set (UTF-8), empty when not set.
std::string hostPackageFolder();
std::string hostLocalFolder();

// Forgets both folders.
void hostResetFolders();

} // namespace storage
