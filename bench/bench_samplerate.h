// libsamplerate, the resampling reference of the sound benchmarks, loaded at run time where its header exists:
// QOR_BENCH_HAS_SAMPLERATE is defined then, and Samplerate holds the three functions the benchmarks call.
#pragma once

#if __has_include(<samplerate.h>)
#include <samplerate.h>

#include <dlfcn.h>

#define QOR_BENCH_HAS_SAMPLERATE 1

namespace bench {

struct Samplerate {
    decltype(&src_new) create = nullptr;
    decltype(&src_process) process = nullptr;
    decltype(&src_delete) destroy = nullptr;
    Samplerate() {
        void *lib = dlopen("libsamplerate.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        create = reinterpret_cast<decltype(&src_new)>(dlsym(lib, "src_new"));
        process = reinterpret_cast<decltype(&src_process)>(dlsym(lib, "src_process"));
        destroy = reinterpret_cast<decltype(&src_delete)>(dlsym(lib, "src_delete"));
    }
    bool ok() const { return create != nullptr && process != nullptr && destroy != nullptr; }
};

} // namespace bench

#endif
