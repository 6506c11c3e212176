// Reading a file a user names (a script, a settings file, a picture or a sound) when it must be an ordinary file
// of bounded size: the open never waits (a FIFO without a writer, a device), only a regular file is read, and never
// more than a limit of bytes, so a folder, /dev/zero or a huge file cannot stall or exhaust the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::system {

enum class FileRead {
    Ok,
    Missing,    // no such file (or a part of the path is no folder)
    NotRegular, // a folder, a FIFO, a device or a socket
    TooLarge,   // a whole read of a file larger than the limit
    Unreadable, // the open or a read failed, or the bytes did not fit in memory
};

enum class ReadExtent {
    Whole, // the whole file, which must hold at most the limit
    Start, // the file's first bytes, up to the limit
};

// Reads the regular file at `path` into `bytes` (replacing what they held). On a failure `bytes` is left empty and
// `errorNumber`, when given, gets the errno behind a Missing or Unreadable answer. Never throws.
FileRead readRegularFile(const std::string &path, uint64_t limit, ReadExtent extent, std::string *bytes,
                         int *errorNumber = nullptr) noexcept;
FileRead readRegularFile(const std::string &path, uint64_t limit, ReadExtent extent, std::vector<uint8_t> *bytes,
                         int *errorNumber = nullptr) noexcept;

} // namespace rt::system
