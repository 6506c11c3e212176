// The one way the front end reads a file it is given: the services and input scripts, the Store file, the hosts
// file, the camera frames, captured and picked pictures a services script names, the WAV file a capture plays and
// the videos the app asks the player to play. Only a regular file is read, its open never waits (a FIFO, a device),
// and each kind of file has a size limit, so that what is not a small ordinary file gives a clear error instead
// of a hang, an abort or an exhausted memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

enum class FileKind {
    Script, // a script, the Store file, the hosts file
    Media,  // frames, pictures and sound
};

constexpr uint64_t kScriptFileLimit = uint64_t(16) << 20;
constexpr uint64_t kMediaFileLimit = uint64_t(256) << 20;

uint64_t fileLimit(FileKind kind);

// The whole file. False with the reason in `error`: "PATH: not a regular file", "PATH: larger than N bytes" (N the
// kind's limit), "PATH: no such file" or "PATH: cannot be read" (the open or a read failed, or memory ran out).
bool readFrontEndFile(const std::string &path, FileKind kind, std::string *text, std::string *error);
bool readFrontEndFile(const std::string &path, FileKind kind, std::vector<uint8_t> *bytes, std::string *error);

// At most the first `count` bytes of a regular file, for a look at its header. False with the reason alone ("not
// a regular file", "no such file" or "cannot be read") in `why`.
bool readFileStart(const std::string &path, uint64_t count, std::vector<uint8_t> *bytes, std::string *why);

} // namespace frontend
