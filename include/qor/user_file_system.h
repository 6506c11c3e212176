/* An application's own file system, handed to qorFileAddUserFileSystem: 16 function slots. The runtime
   copies the table when it mounts it and calls the functions on the calling thread with its lock released;
   they must not use the runtime's file entries themselves. */
#ifndef QOR_USER_FILE_SYSTEM_H
#define QOR_USER_FILE_SYSTEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qorUserFileSystemTable {
    void *(*open)(const char *path, const char *mode);                                    /* required */
    int32_t (*read)(void *buffer, int32_t elementSize, int32_t count, void *file);        /* required */
    void (*unused)(void);                                                                 /* required, never called */
    int32_t (*seek)(void *file, int32_t offset, int32_t origin);                          /* required; 0 on success */
    int32_t (*tell)(void *file);                                                          /* required */
    int32_t (*close)(void *file);                                                         /* required */
    void *(*findFirst)(const char *directory);                                            /* required */
    int32_t (*findNext)(void *search, char *name, int32_t size);                          /* required; 0 per name */
    int32_t (*findClose)(void *search);                                                   /* required */
    int32_t (*write)(const void *buffer, int32_t elementSize, int32_t count, void *file); /* optional */
    int32_t (*remove)(const char *path);                                                  /* optional */
    void *reserved[5];
} qorUserFileSystemTable;

#ifdef __cplusplus
}
#endif

#endif
