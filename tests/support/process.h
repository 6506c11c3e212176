// Running a program of the build as a child process and reading what it printed.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1;    // exit status, or -1 when the process did not exit normally
    std::string output; // standard output and standard error, interleaved
};

// Runs `program` with `args` in `workingDir` (empty: the current one), with the extra environment settings.
ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args,
                         const std::string &workingDir = {}, const std::vector<std::string> &env = {});

// qor-run of this build.
std::string qorRunPath();
ProcessResult runQorRun(const std::vector<std::string> &args, const std::string &workingDir = {},
                        const std::vector<std::string> &env = {});

// A fresh directory that is removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string sub(const std::string &name) const; // creates path()/name and returns it

private:
    std::string path_;
};

} // namespace testsupport
