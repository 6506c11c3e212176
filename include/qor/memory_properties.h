/* The memory device's properties (device 9) as the application sees them: the numbers that qorMemoryGetInt and
   qorMemorySetInt take, about the calling thread's current heap.

   Written by scripts/gen-property-names.py from core/memory/memory_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_MEMORY_PROPERTIES_H
#define QOR_MEMORY_PROPERTIES_H

/* qorMemoryGetInt properties; qorMemorySetInt sets only QOR_MEMORY_INT_HEAP. */
enum {
    /* The number of the thread's current heap (0-7); set: makes that heap the current one. */
    QOR_MEMORY_INT_HEAP = 0,
    /* The heap's configured size in bytes. */
    QOR_MEMORY_INT_SIZE = 1,
    /* The heap's free bytes. */
    QOR_MEMORY_INT_FREE = 2,
    /* The heap's used bytes (its size minus the free bytes). */
    QOR_MEMORY_INT_USED = 3,
    /* The heap's largest free block in bytes. */
    QOR_MEMORY_INT_LARGEST_FREE = 4,
    /* The heap's flags. */
    QOR_MEMORY_INT_FLAGS = 5
};

#endif /* QOR_MEMORY_PROPERTIES_H */
