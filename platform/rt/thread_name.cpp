#include "platform/rt/thread_name.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The system holds at most 15 bytes of a name; a longer one is cut rather than refused.
void nameThread(pthread_t thread, const char *name) {
    if (!name)
        return;
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(thread, cut);
}

// One reading of the process's thread list: whether a thread carried the name, and the ids listed.
bool scanThreads(const char *name, std::vector<long> *ids) {
    ids->clear();
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return false;
    bool found = false;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        ids->push_back(std::strtol(entry->d_name, nullptr, 10));
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        FILE *f = std::fopen(path.c_str(), "r");
        if (!f)
            continue; // the thread ended while we looked
        char comm[64] = {};
        if (std::fgets(comm, sizeof comm, f)) {
            comm[std::strcspn(comm, "\n")] = 0;
            if (std::strcmp(comm, name) == 0)
                found = true;
        }
        std::fclose(f);
        if (found)
            break;
    }
    closedir(dir);
    return found;
}

} // namespace

void platformNameCurrentThread(const char *name) { nameThread(pthread_self(), name); }

void platformNameThread(std::thread &thread, const char *name) {
    if (thread.joinable())
        nameThread(thread.native_handle(), name);
}

bool platformThreadNamedExists(const char *name) {
    // A thread that ends while the list is read makes the system skip the thread after it. A thread found was
    // there; "not there" is believed only from two readings in a row that list the same threads, since a
    // reading that skipped one also listed the thread that ended, which the next reading no longer has.
    constexpr int kMostReadings = 100;
    std::vector<long> last, ids;
    for (int reading = 0; reading < kMostReadings; ++reading) {
        if (scanThreads(name, &ids))
            return true;
        if (reading > 0 && ids == last)
            return false;
        last.swap(ids);
    }
    return false;
}

namespace {

// One reading of the process's threads: every id listed, and the start time (in clock ticks since boot) of each
// listed thread that carries the name.
void scanNamed(const char *name, std::vector<long> *ids, std::map<long, unsigned long long> *named) {
    ids->clear();
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const long id = std::strtol(entry->d_name, nullptr, 10);
        ids->push_back(id);
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        char comm[64] = {};
        if (FILE *f = std::fopen((task + "/comm").c_str(), "r")) {
            if (!std::fgets(comm, sizeof comm, f))
                comm[0] = 0;
            std::fclose(f);
        }
        comm[std::strcspn(comm, "\n")] = 0;
        if (std::strcmp(comm, name) != 0)
            continue;
        // The start time is the 22nd field of stat; the name (field 2) is in parentheses and may hold anything,
        // so the fields are counted from its closing parenthesis on.
        unsigned long long start = ~0ULL;
        if (FILE *f = std::fopen((task + "/stat").c_str(), "r")) {
            char stat[1024] = {};
            const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
            std::fclose(f);
            stat[n] = 0;
            if (const char *p = std::strrchr(stat, ')')) {
                ++p;
                for (int field = 3; field < 22 && p; ++field)
                    p = std::strchr(p + 1, ' ');
                if (p)
                    start = std::strtoull(p + 1, nullptr, 10);
            }
        }
        (*named)[id] = start;
    }
    closedir(dir);
}

bool taskExists(long id) {
    struct stat st;
    return ::stat(("/proc/self/task/" + std::to_string(id)).c_str(), &st) == 0;
}

// pidfd_open's flag for a descriptor of one thread rather than of its whole process (Linux 6.9).
constexpr unsigned kPidfdThread = O_EXCL;

} // namespace

std::thread platformStartNamedThread(const char *name, std::function<void()> body) {
    const bool named = name != nullptr;
    std::string held = named ? name : "";
    return std::thread([named, held = std::move(held), body = std::move(body)] {
        if (named)
            nameThread(pthread_self(), held.c_str());
        body();
    });
}

long platformThreadNamedId(const char *name) {
    if (!name)
        return 0;
    // As above, a reading can skip a thread; the threads named in every reading are gathered until two readings
    // in a row list the same threads.
    constexpr int kMostReadings = 100;
    std::map<long, unsigned long long> named;
    std::vector<long> last, ids;
    for (int reading = 0; reading < kMostReadings; ++reading) {
        scanNamed(name, &ids, &named);
        if (reading > 0 && ids == last)
            break;
        last.swap(ids);
    }
    long best = 0;
    unsigned long long bestStart = 0;
    for (const auto &[id, start] : named) {
        if (!taskExists(id))
            continue;
        if (best == 0 || start < bestStart) {
            best = id;
            bestStart = start;
        }
    }
    return best;
}

bool platformThreadAwaitEnd(long id, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    if (id <= 0)
        return true;
    const bool limited = timeout.count() >= 0;
    const Clock::time_point deadline = limited ? Clock::now() + timeout : Clock::time_point::max();
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), kPidfdThread));
    if (fd < 0 && errno == ESRCH)
        return true;
    bool ended = false; // told so by the thread's descriptor
    if (fd >= 0) {
        // The descriptor names the thread as it is now: a thread of this process, or one that has ended.
        if (!taskExists(id)) {
            ::close(fd);
            return true;
        }
        for (;;) {
            int waitMs = -1;
            if (limited) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                waitMs = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
            }
            pollfd watch{fd, POLLIN, 0};
            const int ready = ::poll(&watch, 1, waitMs);
            if (ready > 0) {
                ended = true; // the look below sees it leave the thread list
                break;
            }
            if (ready == 0) {
                if (Clock::now() >= deadline) {
                    ::close(fd);
                    return false;
                }
                continue;
            }
            if (errno != EINTR)
                break;
        }
        ::close(fd);
    }
    // Without a descriptor for the thread, or once it has said the thread ended: the thread's entry in the
    // process's thread list, with its name, goes a moment after the end (the system tells a descriptor first).
    constexpr std::chrono::microseconds kLook{50};
    while (taskExists(id)) {
        if (!ended && Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLook);
    }
    return true;
}
