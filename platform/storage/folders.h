// The package's installed folder and the app's local folder, as the runtime asks for them:
//   storage::Package::Current().InstalledLocation().Path()
//   storage::ApplicationData::Current().LocalFolder().Path()
// The host sets both before it starts the runtime (platform/storage/host.h). Paths are absolute, UTF-16, with
// "/" between parts and no trailing separator; a folder the host has not set has an empty path.
#pragma once

#include "platform/rt/string.h"

namespace storage {

class StorageFolder {
public:
    explicit StorageFolder(rt::HString path) : path_(std::move(path)) {}
    rt::HString Path() const { return path_; }

private:
    rt::HString path_;
};

class Package {
public:
    static Package Current() { return Package(); }
    StorageFolder InstalledLocation() const;
};

class ApplicationData {
public:
    static ApplicationData Current() { return ApplicationData(); }
    StorageFolder LocalFolder() const;
};

} // namespace storage
