/* An extension library that registers two tables through the runtime's registration entry. */
#include <stddef.h>
#include <stdint.h>

#include "qor/api_index.h"
#include "qor/extension.h"

#define EXPORT __attribute__((visibility("default")))

/* The table handed to _TzMain is freed when it returns: the entry is kept, not the record. */
static qorExtRegisterFn registerEntry;
static int32_t startsOfA;

static int32_t memberA0(void) { return 100; }
static int32_t memberA1(void) { return 101; }
static int32_t memberA2(void) { return startsOfA; }
static int32_t memberB0(void) { return 200; }
static int32_t memberB1(void) { return 201; }

static void *const tableA[] = {(void *)memberA0, (void *)memberA1, (void *)memberA2};
static void *const tableB[] = {(void *)memberB0, (void *)memberB1};

static int32_t startA(void) {
    ++startsOfA;
    return 0;
}
static void stopB(void) {}

EXPORT const char *_TzMain(const qorPlatformFunctionTable *table) {
    if (table == NULL || table->count != QOR_API_ENTRY_COUNT)
        return "GoodExtension: no platform table";
    registerEntry = (qorExtRegisterFn)table->table[QOR_INDEX_qorExtRegister];
    return NULL;
}

EXPORT void RegisterExt(void) {
    registerEntry("GoodExtA", tableA, (int32_t)sizeof tableA, NULL, startA, NULL, 16);
    registerEntry("GoodExtB", tableB, (int32_t)sizeof tableB, NULL, NULL, stopB, 0);
}
