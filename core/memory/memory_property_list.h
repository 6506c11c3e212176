// The memory device's properties, one row each: the numbers qorMemoryGetInt answers and what answers them. From these
// rows come the application's names (include/qor/memory_properties.h, written by scripts/gen-property-names.py), the
// entry's dispatch and the tests' tables.
//   QOR_MEMORY_INT(id, NAME, source)    QOR_MEMORY_INT_<NAME> = id, answered by the expression source
//   QOR_MEMORY_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry, of the thread's current heap: `index` is its number and `h` the heap, its lock
// held. qorMemorySetInt sets QOR_MEMORY_INT_HEAP. Numbers without a row read -1 with error 1. Define the macros you
// need before including this file (the others expand to nothing); it undefines them afterwards.

#ifndef QOR_MEMORY_INT
#define QOR_MEMORY_INT(id, Name, source)
#endif
#ifndef QOR_MEMORY_INT_UNNAMED
#define QOR_MEMORY_INT_UNNAMED(id, source)
#endif

// clang-format off

// The number of the thread's current heap (0-7); set: makes that heap the current one.
QOR_MEMORY_INT(0, HEAP, index)
// The heap's configured size in bytes.
QOR_MEMORY_INT(1, SIZE, h.size)
// The heap's free bytes.
QOR_MEMORY_INT(2, FREE, toInt(heapFreeBytesLocked(h)))
// The heap's used bytes (its size minus the free bytes).
QOR_MEMORY_INT(3, USED, toInt(static_cast<int64_t>(h.size) - heapFreeBytesLocked(h)))
// The heap's largest free block in bytes.
QOR_MEMORY_INT(4, LARGEST_FREE, toInt(heapLargestFreeLocked(h)))
// The heap's flags.
QOR_MEMORY_INT(5, FLAGS, static_cast<int32_t>(h.flags))

// clang-format on

#undef QOR_MEMORY_INT
#undef QOR_MEMORY_INT_UNNAMED
