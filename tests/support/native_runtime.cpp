/*
 * Loads the library inside a static's initializer, which C++ runs once even with concurrent
 * callers; a failed load aborts, as there is no object to return a reference to.
 */
#include "support/native_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

std::string runtimeLibraryPath() { return std::string(QOR_BUILD_DIR) + "/libqor_native.so"; }

const frontend::RuntimeLibrary &nativeRuntime() {
    static frontend::RuntimeLibrary *library = [] {
        auto *lib = new frontend::RuntimeLibrary;
        std::string error;
        if (!lib->load(runtimeLibraryPath(), &error)) {
            ADD_FAILURE() << "cannot load " << runtimeLibraryPath() << ": " << error;
            std::abort();
        }
        return lib;
    }();
    return *library;
}

} // namespace testsupport
