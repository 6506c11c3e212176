// How the recording fake GL library writes its log and chooses its answers (for its two sources).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

// Appends one line to the log (defined in fake_gl.cpp).
void fakeAppend(const std::string &line);

inline void fakePut(std::string &line, float v) {
    char t[48];
    std::snprintf(t, sizeof t, "%a", static_cast<double>(v));
    line += t;
}
template <typename T> void fakePut(std::string &line, T v) {
    if constexpr (std::is_pointer_v<T>) {
        char t[32];
        std::snprintf(t, sizeof t, "%p", reinterpret_cast<const void *>(v));
        line += t;
    } else if constexpr (std::is_signed_v<T>) {
        line += std::to_string(static_cast<long long>(v));
    } else {
        line += std::to_string(static_cast<unsigned long long>(v));
    }
}

inline uint64_t fakeNameHash(const char *name) {
    uint64_t h = 1469598103934665603ull;
    for (; *name != '\0'; ++name)
        h = (h ^ static_cast<uint8_t>(*name)) * 1099511628211ull;
    return h;
}

// One call: its line in the log.
template <typename... Args> void fakeRecord(const char *name, Args... args) {
    std::string line = name;
    line += "(";
    bool first = true;
    ((line += first ? "" : ", ", fakePut(line, args), first = false), ...);
    line += ")";
    fakeAppend(line);
}

// The fixed answer of a function: a value of its own type from its name's hash (never 0 for a number).
template <typename Result> Result fakeAnswer(const char *name) {
    if constexpr (std::is_void_v<Result>) {
        return;
    } else if constexpr (std::is_pointer_v<Result>) {
        return reinterpret_cast<Result>(static_cast<uintptr_t>(0x10000 + (fakeNameHash(name) & 0xFFFF) * 16));
    } else {
        const Result value = static_cast<Result>(fakeNameHash(name));
        return value != 0 ? value : static_cast<Result>(1);
    }
}
