// A package of one test application for qor-run: the hello sample's shaders, the application binary from
// tests/apps, a qor.ubr and the application's own app.ubr. The application writes NAME.log into the local folder;
// a script for qor-run goes beside the package as NAME.txt.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace testsupport {

// Fills the package folder `pkg` with the hello sample's qor.ubr and shaders and the test application `binary`
// (NAME.qbx): all a package needs but its app.ubr and the application's own files.
inline void copyHelloBaseAndApp(const std::filesystem::path &pkg, const std::string &binary) {
    namespace fs = std::filesystem;
    const fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    for (const char *file : {"qor.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        fs::copy_file(hello / file, pkg / file);
    fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps" / binary, pkg / binary);
}

class AppPackage {
public:
    // NAME.qbx is copied from the test applications' folder; appSettings follows "[QOR]\n" in app.ubr.
    AppPackage(std::string name, const std::string &appSettings)
        : name_(std::move(name)), pkg_(dir_.sub("package")), local_(dir_.sub("local")) {
        namespace fs = std::filesystem;
        fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
        for (const char *file : {"qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
            fs::copy_file(hello / file, fs::path(pkg_) / file);
        const std::string binary = name_ + ".qbx";
        fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps" / binary, fs::path(pkg_) / binary);
        file(pkg_ + "/qor.ubr", "[QOR]\n");
        file(pkg_ + "/app.ubr", "[QOR]\n" + appSettings);
    }
    static void file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    // Writes the script and returns its path.
    std::string script(const std::string &text) const {
        const std::string path = dir_.path() + "/" + name_ + ".txt";
        file(path, text);
        return path;
    }
    ProcessResult run(const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"--package", pkg_, "--local", local_, "--timeout", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runQorRun(args);
    }
    const std::string &package() const { return pkg_; }
    const std::string &local() const { return local_; }
    std::string log() const {
        std::ifstream in(local_ + "/" + name_ + ".log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    TempDir dir_;
    std::string name_;
    std::string pkg_;
    std::string local_;
};

} // namespace testsupport
