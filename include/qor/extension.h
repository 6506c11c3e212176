/* What an extension library sees of the runtime: its two exports and the shapes of the registration entry.
   An extension library exports
     const char* _TzMain(const qorPlatformFunctionTable* table);   null, or an error text that is shown
     void RegisterExt(void);                                        registers its tables through qorExtRegister
   The table handed to _TzMain is freed when _TzMain returns: keep the entries, not the record.
   Function tables are arrays of pointer-sized function addresses; sizes are in bytes (members times the
   pointer size); a flags table, when given, has the same size. */
#ifndef QOR_EXTENSION_H
#define QOR_EXTENSION_H

#include <stdint.h>

#include "qor/platform_table.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*qorExtStartFn)(void);
typedef void (*qorExtStopFn)(void);

typedef const char *(*qorExtMainFn)(const qorPlatformFunctionTable *table);
typedef void (*qorExtRegisterExtFn)(void);

/* 642: name (kept, not copied), table, size in bytes, flags table or null, start or null, stop or null,
   globals size in bytes (0: none). The result carries no meaning. */
typedef int32_t (*qorExtRegisterFn)(const char *name, const void *table, int32_t size, const void *flags,
                                    qorExtStartFn start, qorExtStopFn stop, int32_t globalsSize);
/* 446 and 449: copies `length` bytes of the named extension's table; 0 on success. */
typedef int32_t (*qorExtGetFunctionsFn)(const char *name, void *destination, int32_t length);
typedef int32_t (*qorExtGetFunctionsByHashFn)(uint32_t hash, void *destination, int32_t length);
/* 634: the extension's globals block (null before its first lookup or without globals). */
typedef void *(*qorExtGetGlobalsFn)(uint32_t hash);
/* 629: records an error on a device number or an extension's name hash. */
typedef int32_t (*qorExtSetDeviceErrorFn)(uint32_t device, int32_t code, int32_t severity);
/* 643 and 644: calls fn on the front end's UI thread with at most 12 pointer-sized arguments. */
typedef int32_t (*qorExtCallOnUIThreadFn)(void *fn, int32_t argCount, const intptr_t *args);

#ifdef __cplusplus
}
#endif

#endif
