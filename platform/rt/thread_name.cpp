#include "platform/rt/thread_name.h"

#include <dirent.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The system holds at most 15 bytes of a name; a longer one is cut rather than refused.
void nameThread(pthread_t thread, const char *name) {
    if (!name)
        return;
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(thread, cut);
}

} // namespace

void platformNameCurrentThread(const char *name) { nameThread(pthread_self(), name); }

void platformNameThread(std::thread &thread, const char *name) {
    if (thread.joinable())
        nameThread(thread.native_handle(), name);
}

bool platformThreadNamedExists(const char *name) {
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return false;
    bool found = false;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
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
