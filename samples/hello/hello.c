/* The smallest application binary: it exports the entry and the framework version it was built with. The
 * runtime calls the entry twice: first with the platform function table (a null result means the binary
 * accepts it), then to run the application's main, which here ends at once. */
#include <stddef.h>

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const void* g_table;

const char* _TzAppEntry(const void* argument) {
    if (!g_table) {
        g_table = argument;
        return NULL;
    }
    return NULL;
}
