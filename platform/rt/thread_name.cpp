#include "platform/rt/thread_name.h"

#include <dirent.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
