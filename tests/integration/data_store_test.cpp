// The application data store the real way: qor-run runs an application that puts 60,000-byte blocks into the
// secure storage until the test kills the whole process with SIGKILL at a random moment. The next run's
// application must read back the block of the last put that finished or of the one that was cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_package.h"
#include "support/piped_child.h"
#include "support/process.h"

namespace {

// A qor-run child whose standard output and error come back through a pipe, line by line. It is killed with
// SIGKILL when the object goes, whatever happened to the test.
class QorRunChild {
public:
    explicit QorRunChild(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {testsupport::qorRunPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> raw;
        for (std::string &a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        child_.start([&](int out) {
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::close(out);
            ::execv(raw[0], raw.data());
        });
    }

    bool running() const { return child_.running(); }
    // The next whole line, without its newline; false at the end of the output.
    bool nextLine(std::string *line) {
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                *line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                all_ += *line + "\n";
                return true;
            }
            char buffer[4096];
            const ssize_t n = ::read(child_.fd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    // True when the process was still running and died of the kill.
    bool kill() { return child_.kill(); }
    const std::string &output() const { return all_; }

private:
    testsupport::PipedChild child_;
    std::string pending_;
    std::string all_;
};

// What the application says of the store: "held N" / "put N" / "lost E" / "failed E".
bool storeLine(const std::string &line, std::string *what, long long *value) {
    std::istringstream in(line);
    std::string word;
    return (in >> word) && word == "store" && (in >> *what >> *value);
}

// Reads lines up to the application's report of the block it found; false when the run ended first.
bool readHeld(QorRunChild &child, long long *held) {
    std::string line, what;
    long long value;
    while (child.nextLine(&line)) {
        if (storeLine(line, &what, &value)) {
            if (what != "held")
                return false;
            *held = value;
            return true;
        }
    }
    return false;
}

// Reads lines up to the application's n-th put announcement; its number, or -1 when the run ended first.
long long readPuts(QorRunChild &child, int n) {
    std::string line, what;
    long long value;
    while (child.nextLine(&line))
        if (storeLine(line, &what, &value) && what == "put" && --n == 0)
            return value;
    return -1;
}

TEST(DataStoreRun, AKilledPutLeavesTheOldBlockOrTheNew) {
    testsupport::AppPackage app("datastore", "");
    const std::vector<std::string> args = {"--package", app.package(), "--local", app.local(), "--timeout", "120"};
    // A first run that is killed after some puts, timed to spread the kills over a few puts.
    std::chrono::steady_clock::duration perPut;
    long long lastPut;
    {
        QorRunChild child(args);
        ASSERT_TRUE(child.running());
        long long held = 0;
        ASSERT_TRUE(readHeld(child, &held)) << child.output();
        ASSERT_EQ(held, -1) << "a new local folder holds no block";
        ASSERT_EQ(readPuts(child, 1), 0) << child.output();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(readPuts(child, 10), 10) << child.output();
        perPut = (std::chrono::steady_clock::now() - start) / 10;
        ASSERT_TRUE(child.kill());
        lastPut = 10;
        for (long long put; (put = readPuts(child, 1)) >= 0;)
            lastPut = put;
    }
    const int64_t spreadUs =
        std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(perPut * 3).count(), 200, 50000);
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());

    constexpr int kKills = 200;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QorRunChild child(args);
        ASSERT_TRUE(child.running());
        long long held = -2;
        ASSERT_TRUE(readHeld(child, &held)) << "the application read back no whole block after a kill in the put "
                                            << "of block " << lastPut << "\n"
                                            << child.output();
        // The last put announced before the kill was cut short or finished: the store holds it or the one
        // before it.
        if (held != lastPut && held != lastPut - 1)
            FAIL() << "the store holds block " << held << " after a kill in the put of block " << lastPut << "\n"
                   << child.output();
        ASSERT_EQ(readPuts(child, 1), held + 1) << child.output();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<uint32_t>(spreadUs)));
        ASSERT_TRUE(child.kill()) << "qor-run ended by itself\n" << child.output();
        lastPut = held + 1;
        for (long long put; (put = readPuts(child, 1)) >= 0;)
            lastPut = put;
    }
}

} // namespace
