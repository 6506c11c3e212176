/*
 * Sets and reads the calling thread's name through pthread, using 16-byte buffers that include the
 * terminator.
 */
#include "platform/win32/thread_name.h"

#include <pthread.h>

#include <cstring>

bool setCurrentThreadName(const char *name) {
    if (name == nullptr)
        return false;
    char cut[16];
    std::strncpy(cut, name, sizeof cut - 1);
    // strncpy adds no terminator when it fills all 15 bytes.
    cut[sizeof cut - 1] = '\0';
    return pthread_setname_np(pthread_self(), cut) == 0;
}

std::string currentThreadName() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return std::string();
    return name;
}
