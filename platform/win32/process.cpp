/*
 * Reports the process's id and, from the kernel's status text, whether a tracer is attached.
 */
#include "platform/win32/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

long tracerPidFromStatusText(const char *text) {
    static const char kField[] = "TracerPid:";
    const char *line = text;
    while (line != nullptr && *line != '\0') {
        if (std::strncmp(line, kField, sizeof kField - 1) == 0) {
            const char *p = line + sizeof kField - 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            long pid = 0;
            bool digits = false;
            while (*p >= '0' && *p <= '9') {
                // Tested before each digit is added, so pid peaks at 1000000009, which fits even a
                // 32-bit long.
                if (pid > 100000000L)
                    return 0; // not a pid
                pid = pid * 10 + (*p - '0');
                digits = true;
                ++p;
            }
            return digits ? pid : 0;
        }
        // The field is matched at line starts only; a last line without a newline gives null and
        // ends the loop.
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return 0;
}

BOOL IsDebuggerPresent() {
    std::FILE *file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return FALSE;
    char buffer[4096];
    // One byte is kept back for the terminator that the parser's scan relies on.
    size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = '\0';
    return tracerPidFromStatusText(buffer) != 0 ? TRUE : FALSE;
}
