/* Signatures of platform entries, as function-pointer types for the call glue. */
#ifndef QOR_ENTRY_TYPES_H
#define QOR_ENTRY_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 436 and 435: the call hooks. */
typedef void (*qorDeviceApiEnterFn)(uint8_t lockFlag, void *function);
typedef void (*qorDeviceApiLeaveFn)(uint8_t lockFlag);

/* Every device's GetError (returns and clears the calling thread's code) and GetErrorString (always ""). */
typedef int32_t (*qorGetErrorFn)(void);
typedef const char *(*qorGetErrorStringFn)(void);

/* 627 and 628: the same for a device number or an extension's name hash. */
typedef int32_t (*qorExtGetDeviceErrorFn)(uint32_t device);
typedef const char *(*qorExtGetDeviceErrorStringFn)(uint32_t device);

/* The shared stubs. */
typedef int32_t (*qorReturnsZeroFn)(void);
typedef void (*qorDoesNothingFn)(void);
typedef uint8_t (*qorReturnsTrueFn)(void);

#ifdef __cplusplus
}
#endif

#endif
