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

// Runs a sample as `make run` does (scripts/run-sample.sh), in a build folder of its own (`dir`/build) that links to
// this build's qor-run and the sample's package, so that the script's frames, sound and local folder land there.
ProcessResult runSample(const TempDir &dir, const std::string &sample);

// The rest of the line after the first `label` in `output`; empty when there is none.
std::string lineAfter(const std::string &output, const std::string &label);

} // namespace testsupport
