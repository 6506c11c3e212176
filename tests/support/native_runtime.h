// The runtime library of this build, loaded once per test process and reached only through its exports.
#pragma once

#include <string>
#include <string_view>

#include "frontend/runtime_library.h"

namespace testsupport {

// Fails the calling test (fatally) when the library cannot be loaded.
const frontend::RuntimeLibrary &nativeRuntime();

std::string runtimeLibraryPath();

} // namespace testsupport
