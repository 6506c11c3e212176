/* The file device's properties (device 1) as the application sees them: the numbers that qorFileGetInt takes.

   Written by scripts/gen-property-names.py from fs/file_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_FILE_PROPERTIES_H
#define QOR_FILE_PROPERTIES_H

/* qorFileGetInt properties. */
enum {
    /* 1 when the rom drive has a root, else 0. */
    QOR_FILE_INT_ROM_DRIVE = 1,
    /* The total space of the volume that holds the ram drive, in bytes (at most INT32_MAX). */
    QOR_FILE_INT_TOTAL_SPACE = 2,
    /* The free space of the volume that holds the ram drive, in bytes (at most INT32_MAX). */
    QOR_FILE_INT_FREE_SPACE = 3
};

#endif /* QOR_FILE_PROPERTIES_H */
