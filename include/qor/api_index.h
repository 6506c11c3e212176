/* Platform function table indexes by entry name: QOR_INDEX_<name>, from the application side's entry list
   (qor/api_index_list.h). */
#ifndef QOR_API_INDEX_H
#define QOR_API_INDEX_H

enum qorApiIndex {
#define QOR_INDEX_ENTRY(index, name, flags, returnSize) QOR_INDEX_##name = (index),
/* The one entry that repeats the entry before it (the millisecond clock twice). */
#define QOR_INDEX_ENTRY_SECOND(index, name, flags, returnSize) QOR_INDEX_##name##_Second = (index),
#include "qor/api_index_list.h"
    QOR_API_COUNT = 648
};

#endif
