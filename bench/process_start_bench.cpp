// A whole qor-run process whose application returns at once (the front end's start, the runtime's start-up, the
// application's main, the teardown and the process's end), beside two floors: the same qor-run asked only for its
// help text (its libraries loaded, nothing started) and /bin/true (a process and nothing else). Each iteration is
// one process, spawned and waited for. QOR_BENCH_QOR_RUN_BUILD names another build folder to measure (its qor-run,
// its probe application and its hello sample's shaders), so that two builds can be compared with one benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string buildDir() {
    const char *other = std::getenv("QOR_BENCH_QOR_RUN_BUILD");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(QOR_BUILD_DIR);
}

// A package of the probe application (it logs one line and returns), made once per process.
struct ProbePackage {
    std::string root, package, local, error;
    ProbePackage() {
        std::error_code ec;
        char pattern[] = "/tmp/qor-start-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            error = "no temporary folder";
            return;
        }
        root = pattern;
        package = root + "/package";
        local = root + "/local";
        fs::create_directories(package, ec);
        fs::create_directories(local, ec);
        const fs::path build = buildDir();
        for (const char *file : {"qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
            fs::copy_file(build / "samples/hello/package" / file, fs::path(package) / file, ec);
        fs::copy_file(build / "tests/apps/probe.qbx", fs::path(package) / "probe.qbx", ec);
        if (ec) {
            error = "cannot make the package from " + build.string() + ": " + ec.message();
            return;
        }
        std::ofstream(package + "/qor.ubr") << "[QOR]\n";
        std::ofstream(package + "/app.ubr") << "[QOR]\n";
    }
    ~ProbePackage() {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};

// Spawns the program with its output on /dev/null and waits for it; its exit status, or -1 when it did not run.
int runProcess(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void runEach(benchmark::State &state, const std::vector<std::string> &args) {
    for (auto _ : state) {
        const int status = runProcess(args);
        if (status != 0) {
            state.SkipWithError(("the process ended with status " + std::to_string(status)).c_str());
            return;
        }
    }
}

void BM_QorRunAppReturnsAtOnce(benchmark::State &state) {
    static ProbePackage pkg;
    if (!pkg.error.empty()) {
        state.SkipWithError(pkg.error.c_str());
        return;
    }
    runEach(state, {buildDir() + "/qor-run", "--package", pkg.package, "--local", pkg.local, "--timeout", "60"});
}
BENCHMARK(BM_QorRunAppReturnsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceQorRunHelp(benchmark::State &state) { runEach(state, {buildDir() + "/qor-run", "--help"}); }
BENCHMARK(BM_ReferenceQorRunHelp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceTrueProcess(benchmark::State &state) { runEach(state, {"/bin/true"}); }
BENCHMARK(BM_ReferenceTrueProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
