/* The record the runtime hands to an application binary's entry and to each extension library's main
   entry: the platform function table. Its layout is fixed: application binaries read it by offset. */
#ifndef QOR_PLATFORM_TABLE_H
#define QOR_PLATFORM_TABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One byte per entry. */
typedef uint8_t ApiEntryFlags;
#define QOR_API_FLAG_RETURN_SIZE_MASK 0x0F /* bytes of the return value: 0, 1, 2, 4 or 8 */
#define QOR_API_FLAG_GLUE_A 0x10           /* for the call glue; the runtime only sets it */
#define QOR_API_FLAG_GL 0x20               /* EGL or GL entry: returns 0 while OpenGL ES is not ready */
#define QOR_API_FLAG_GLUE_B 0x40           /* for the call glue; the runtime only sets it */

#define QOR_API_ENTRY_COUNT 648

typedef struct qorPlatformFunctionTable {
    int32_t count;              /* always 648 */
    const char *const *names;   /* always null: no name table is provided */
    const uint32_t *hashes;     /* 648 name hashes (djb2 of each entry's name), index order */
    void **tableMemory;         /* the allocated array of 648 entry pointers */
    const ApiEntryFlags *flags; /* 648 flag bytes, index order */
    void **table;               /* the array in use (the same array as tableMemory) */
} qorPlatformFunctionTable;

#ifdef __cplusplus
}
#define QOR_TABLE_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QOR_TABLE_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

QOR_TABLE_ASSERT(offsetof(qorPlatformFunctionTable, count) == 0, "count at 0");
QOR_TABLE_ASSERT(offsetof(qorPlatformFunctionTable, names) == 8, "names at 8");
QOR_TABLE_ASSERT(offsetof(qorPlatformFunctionTable, hashes) == 16, "hashes at 16");
QOR_TABLE_ASSERT(offsetof(qorPlatformFunctionTable, tableMemory) == 24, "table memory at 24");
QOR_TABLE_ASSERT(offsetof(qorPlatformFunctionTable, flags) == 32, "flags at 32");
QOR_TABLE_ASSERT(offsetof(qorPlatformFunctionTable, table) == 40, "table at 40");
QOR_TABLE_ASSERT(sizeof(qorPlatformFunctionTable) == 48, "record size 48");

#undef QOR_TABLE_ASSERT

#endif
