// The front end's reader of the files it is given, over the platform's bounded read of regular files.
#include "frontend/file_reader.h"

#include "platform/system/regular_file.h"

namespace frontend {

namespace {

using rt::system::FileRead;

// The limit matters only for TooLarge; a script over its limit reads "larger than 16777216 bytes",
// which is 16 << 20.
std::string reason(FileRead answer, uint64_t limit) {
    switch (answer) {
    case FileRead::Ok:
        return {};
    case FileRead::NotRegular:
        return "not a regular file";
    case FileRead::TooLarge:
        return "larger than " + std::to_string(limit) + " bytes";
    case FileRead::Missing:
        return "no such file";
    case FileRead::Unreadable:
        // Leaves the switch for the general text below, which also serves any value outside the
        // listed ones.
        break;
    }
    return "cannot be read";
}

// A template so that the string and vector overloads share one limit and one wording of errors.
// *error is written only on failure.
template <typename Buffer> bool readWhole(const std::string &path, FileKind kind, Buffer *bytes, std::string *error) {
    const uint64_t limit = fileLimit(kind);
    const FileRead answer = rt::system::readRegularFile(path, limit, rt::system::ReadExtent::Whole, bytes);
    if (answer == FileRead::Ok)
        return true;
    // Building the message allocates and can throw, for instance when the read itself failed for
    // lack of memory. Catching it here keeps the failure a plain false.
    try {
        *error = path + ": " + reason(answer, limit);
    } catch (...) {
        error->clear(); // no room even for the message: the caller still sees the failure
    }
    return false;
}

} // namespace

// Every kind other than Script gets the media limit, so a new kind would start with 256 MiB unless
// it is handled here.
uint64_t fileLimit(FileKind kind) { return kind == FileKind::Script ? kScriptFileLimit : kMediaFileLimit; }

bool readFrontEndFile(const std::string &path, FileKind kind, std::string *text, std::string *error) {
    return readWhole(path, kind, text, error);
}

bool readFrontEndFile(const std::string &path, FileKind kind, std::vector<uint8_t> *bytes, std::string *error) {
    return readWhole(path, kind, bytes, error);
}

// The count takes the place of the kind's limit, and the Start extent asks for the beginning only.
// The reason comes without the path, unlike readFrontEndFile's.
bool readFileStart(const std::string &path, uint64_t count, std::vector<uint8_t> *bytes, std::string *why) {
    const FileRead answer = rt::system::readRegularFile(path, count, rt::system::ReadExtent::Start, bytes);
    if (answer == FileRead::Ok)
        return true;
    // The same guard as in readWhole: an empty reason still comes with false.
    try {
        *why = reason(answer, count);
    } catch (...) {
        why->clear();
    }
    return false;
}

} // namespace frontend
