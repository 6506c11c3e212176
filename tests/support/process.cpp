/*
 * Joins quoted words into one shell command, runs it through popen and reads until end of file
 * before pclose collects the status. The qor-run and sample helpers go through the same path. A
 * sample runs in a build folder made of links inside the caller's temporary directory.
 */
#include "support/process.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args,
                         const std::string &workingDir, const std::vector<std::string> &env) {
    std::string cmd;
    if (!workingDir.empty())
        cmd += "cd " + quote(workingDir) + " && ";
    if (!env.empty()) {
        cmd += "env";
        for (const auto &e : env)
            cmd += " " + quote(e);
        cmd += " ";
    }
    cmd += quote(program);
    for (const auto &a : args)
        cmd += " " + quote(a);
    cmd += " 2>&1";
    ProcessResult result;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return result;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        result.output.append(buf, n);
    int status = pclose(p);
    // On any other ending the status keeps its initial -1.
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

std::string qorRunPath() { return std::string(QOR_BUILD_DIR) + "/qor-run"; }

ProcessResult runQorRun(const std::vector<std::string> &args, const std::string &workingDir,
                        const std::vector<std::string> &env) {
    return runProcess(qorRunPath(), args, workingDir, env);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qor_test_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::sub(const std::string &name) const {
    std::string p = path_ + "/" + name;
    std::filesystem::create_directories(p);
    return p;
}

ProcessResult runSample(const TempDir &dir, const std::string &sample) {
    namespace fs = std::filesystem;
    const fs::path build = fs::path(dir.path()) / "build";
    fs::create_directories(build / "samples" / sample);
    // Throws when the link already exists, so each TempDir serves one runSample call.
    fs::create_symlink(fs::path(QOR_BUILD_DIR) / "qor-run", build / "qor-run");
    fs::create_directory_symlink(fs::path(QOR_BUILD_DIR) / "samples" / sample / "package",
                                 build / "samples" / sample / "package");
    return runProcess(std::string(QOR_SOURCE_DIR) + "/scripts/run-sample.sh", {build.string(), sample});
}

std::string lineAfter(const std::string &output, const std::string &label) {
    const size_t at = output.find(label);
    if (at == std::string::npos)
        return {};
    const size_t from = at + label.size();
    // With output "port: 80\nok" and label "port: ", from is 6 and the newline is at 8, giving
    // "80". Without a newline the length is huge and substr stops at the end of the text.
    return output.substr(from, output.find('\n', from) - from);
}

} // namespace testsupport
