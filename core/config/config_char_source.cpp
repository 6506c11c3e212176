#include "core/config/config_char_source.h"

#include <atomic>

namespace {
// Installed once by the file module, read by the loader thread when it parses: atomic, no lock.
std::atomic<const ConfigFileAccess *> gFileAccess{nullptr};
} // namespace

void configSetFileAccess(const ConfigFileAccess *access) { gFileAccess.store(access); }

ConfigFileSource::ConfigFileSource(int32_t handle) : handle_(handle), access_(gFileAccess.load()) {}

bool ConfigFileSource::atEnd() { return access_ != nullptr && access_->atEnd(handle_) != 0; }

int32_t ConfigFileSource::getChar() { return access_ != nullptr ? access_->getChar(handle_) : -1; }
