// Every option of qor-run and every services-script line that names a file for the front end to read, given what
// is not a small regular file: a folder, a FIFO without a writer, /dev/zero, a file over the kind's size limit and a
// missing file. Each ends the run at once with status 2 and a message naming the file, before the loader starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kScriptLimit = uint64_t(16) << 20;
constexpr uint64_t kMediaLimit = uint64_t(256) << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// qor-run with the arguments, ended after two minutes at the latest, and (outside the sanitizers, which reserve
// vast address ranges) held to 4 GiB of address space, so that a reader that blocks or fills memory fails the test
// rather than the machine.
testsupport::ProcessResult runBounded(const std::vector<std::string> &args) {
    std::vector<std::string> all = {
        "-c", std::string(kSanitized ? "" : "ulimit -v 4194304; ") + "exec timeout -k 10 120 \"$0\" \"$@\"",
        testsupport::qorRunPath()};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::runProcess("sh", all);
}

struct Namer {
    const char *label;
    uint64_t limit;
    // The arguments that make qor-run read `file`; `dir` is the test's folder for any script it needs.
    std::function<std::vector<std::string>(const std::string &dir, const std::string &file)> args;
    const char *prefix; // what the message carries before "FILE: ...", after the test's folder for a script line
};

std::vector<std::string> servicesLine(const std::string &dir, const std::string &line) {
    const std::string script = dir + "/services.txt";
    std::ofstream(script) << line << "\n";
    return {"--services", script};
}

const Namer kNamers[] = {
    {"--services", kScriptLimit,
     [](const std::string &, const std::string &f) -> std::vector<std::string> {
         return {"--services", f};
     },
     ""},
    {"--store", kScriptLimit,
     [](const std::string &, const std::string &f) -> std::vector<std::string> {
         return {"--store", f};
     },
     ""},
    {"--input", kScriptLimit,
     [](const std::string &, const std::string &f) -> std::vector<std::string> {
         return {"--input", f};
     },
     ""},
    {"--hosts", kScriptLimit,
     [](const std::string &, const std::string &f) -> std::vector<std::string> {
         return {"--hosts", f};
     },
     "--hosts: "},
    {"--capture wav:", kMediaLimit,
     [](const std::string &, const std::string &f) -> std::vector<std::string> {
         return {"--capture", "wav:" + f};
     },
     ""},
    {"camera frames", kMediaLimit,
     [](const std::string &d, const std::string &f) { return servicesLine(d, "camera frames NV12 4x2 \"" + f + "\""); },
     "/services.txt:1: "},
    {"capture bytes", kMediaLimit,
     [](const std::string &d, const std::string &f) { return servicesLine(d, "capture bytes \"" + f + "\""); },
     "/services.txt:1: "},
    {"picker bytes", kMediaLimit,
     [](const std::string &d, const std::string &f) { return servicesLine(d, "picker bytes 1 \"" + f + "\""); },
     "/services.txt:1: "},
};

TEST(NamedFiles, WhatIsNotASmallRegularFileEndsTheRunWithStatusTwo) {
    testsupport::TempDir dir;
    const std::string folder = dir.sub("folder");
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string missing = dir.path() + "/missing";
    for (const Namer &namer : kNamers) {
        // Sparse: one byte over the limit costs no disk.
        const std::string over = dir.path() + "/over";
        std::ofstream(over, std::ios::binary).put('#');
        fs::resize_file(over, namer.limit + 1);
        const struct {
            const char *kind;
            std::string file;
            std::string why;
        } files[] = {
            {"a folder", folder, "not a regular file"},
            {"a FIFO", fifo, "not a regular file"},
            {"/dev/zero", "/dev/zero", "not a regular file"},
            {"an over-size file", over, "larger than " + std::to_string(namer.limit) + " bytes"},
            {"a missing file", missing, "no such file"},
        };
        for (const auto &f : files) {
            SCOPED_TRACE(std::string(namer.label) + " given " + f.kind);
            std::vector<std::string> args = {"--package",      dir.sub("package"), "--local",
                                             dir.sub("local"), "--timeout",        "60"};
            const std::vector<std::string> naming = namer.args(dir.path(), f.file);
            args.insert(args.end(), naming.begin(), naming.end());
            const auto r = runBounded(args);
            EXPECT_EQ(r.status, 2) << r.output;
            const std::string prefix = namer.prefix[0] == '/' ? dir.path() + namer.prefix : namer.prefix;
            EXPECT_NE(r.output.find("qor-run: " + prefix + f.file + ": " + f.why + "\n"), std::string::npos)
                << r.output;
            EXPECT_EQ(r.output.find("loader started"), std::string::npos) << r.output;
        }
        fs::remove(over);
    }
}

TEST(NamedFiles, TheHelpGivesTheLimits) {
    const auto r = testsupport::runQorRun({"--help"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("regular file of at\nmost 16 MiB (the scripts, the Store and hosts files) or 256 MiB"),
              std::string::npos)
        << r.output;
}

} // namespace
