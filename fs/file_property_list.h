// The file device's properties, one row each: the numbers qorFileGetInt answers and what answers them. From these rows
// come the application's names (include/qor/file_properties.h, written by scripts/gen-property-names.py), the entry's
// dispatch and the tests' tables.
//   QOR_FILE_INT(id, NAME, source)    QOR_FILE_INT_<NAME> = id, answered by the expression source
//   QOR_FILE_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry. Numbers without a row read -1 with error 1. Define the macros you need before
// including this file (the others expand to nothing); it undefines them afterwards.

#ifndef QOR_FILE_INT
#define QOR_FILE_INT(id, Name, source)
#endif
#ifndef QOR_FILE_INT_UNNAMED
#define QOR_FILE_INT_UNNAMED(id, source)
#endif

// clang-format off

// 1 when the rom drive has a root, else 0.
QOR_FILE_INT(1, ROM_DRIVE, vfsGetDriveRootPath(kDriveRom) != nullptr ? 1 : 0)
// The total space of the volume that holds the ram drive, in bytes (at most INT32_MAX).
QOR_FILE_INT(2, TOTAL_SPACE, static_cast<int32_t>(volumeSpace(kOpTotalSpace)))
// The free space of the volume that holds the ram drive, in bytes (at most INT32_MAX).
QOR_FILE_INT(3, FREE_SPACE, static_cast<int32_t>(volumeSpace(kOpFreeSpace)))

// clang-format on

#undef QOR_FILE_INT
#undef QOR_FILE_INT_UNNAMED
