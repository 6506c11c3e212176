/* Platform function table indexes by entry name: QOR_INDEX_<name>. The entry list is the runtime's own
   list of all 648 entries; application code sees only the indexes. */
#ifndef QOR_API_INDEX_H
#define QOR_API_INDEX_H

enum qorApiIndex {
#define QOR_API(index, name, flags, returnSize, function) QOR_INDEX_##name = index,
/* The one entry that repeats the entry before it (the millisecond clock twice). */
#define QOR_API_SECOND(index, name, flags, returnSize, function) QOR_INDEX_##name##_Second = index,
#include "../../core/api/api_table_list.h"
    QOR_API_COUNT = 648
};

#endif
